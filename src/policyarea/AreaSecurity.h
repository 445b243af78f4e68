// The security descriptor of the policy area and its lock: a protected
// access list that grants all access to the accounts the owner names and to
// no one else; and the check of an object of either name that existed before
// the owner created it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/Win32Owners.h"

struct PolicyAreaAccounts;
struct PolicyAreaRefusal;

class AreaSecurity {
 public:
  AreaSecurity() = default;
  AreaSecurity(const AreaSecurity&) = delete;
  AreaSecurity& operator=(const AreaSecurity&) = delete;

  // Builds the descriptor. Results: 0; ERROR_INVALID_PARAMETER when no
  // account is named; ERROR_INVALID_SID for a text that is no SID; or the
  // last-error code of the failing call.
  uint32_t Build(const PolicyAreaAccounts& accounts);
  // Attributes that point into this object: valid while it lives.
  SECURITY_ATTRIBUTES Attributes(bool inheritable);

  // Checks an object that already existed, through a handle that has
  // READ_CONTROL, against the accounts of the last Build. Its owner must be
  // one of those accounts, or this process's own user or the default owner
  // its token gives the objects it creates (an object owned so was made by
  // this account, not planted by another). Its access list must be present,
  // and each of its allow entries must name one of those accounts; deny
  // entries admit no one and are ignored; an entry of any other kind cannot
  // be vetted and is refused. Results: 0; ERROR_INVALID_OWNER (no owner, or
  // a foreign one); ERROR_INVALID_ACL (no access list, a foreign account, an
  // entry of another kind); or the error of GetSecurityInfo. When refused,
  // `refusal` (if not null) says what was found, named `objectName`.
  uint32_t CheckExisting(HANDLE object, const wchar_t* objectName, PolicyAreaRefusal* refusal) const;

 private:
  bool Admits(PSID sid) const;

  std::vector<qud::UniqueLocal> sids_;       // from ConvertStringSidToSidW
  std::vector<uint8_t> tokenUser_;   // TOKEN_USER of this process
  std::vector<uint8_t> tokenOwner_;  // TOKEN_OWNER of this process
  std::vector<PSID> admitted_;       // the access list's accounts, into sids_ and tokenUser_
  qud::UniqueLocal acl_;             // from SetEntriesInAclW
  SECURITY_DESCRIPTOR descriptor_{};
};
