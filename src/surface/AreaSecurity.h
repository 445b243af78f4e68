// The security descriptor of the policy area and its lock: a protected
// access list that grants all access to the accounts the owner names and to
// no one else; and the check of an object of either name that existed before
// the owner created it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Win32Owners.h"

// The accounts that the area's and the lock's access lists admit, and no one
// else: SID strings ("S-1-5-18") or SID aliases ("SY", "BA"), and, when
// creatingUser is set, the user of the creating process.
struct PolicyAreaAccounts {
  std::vector<std::wstring> sids{L"SY", L"BA"};  // local system, administrators
  bool creatingUser = true;
};

// What Create found in an object of the area's names that existed before it
// and that it refused (ERROR_INVALID_OWNER, ERROR_INVALID_ACL).
struct PolicyAreaRefusal {
  enum class Reason {
    kNone,
    kForeignOwner,    // no owner, or one that is not among the area's accounts
    kNoAccessList,    // none at all, or a null one: everyone is admitted
    kForeignAccount,  // an allow entry for an account beyond the area's
    kOtherEntry,      // an entry that is neither an allow nor a deny entry
  };
  const wchar_t* object = nullptr;  // kPolicyAreaLockName or kPolicyAreaName
  Reason reason = Reason::kNone;
  std::vector<uint8_t> owner;    // the owner's SID; empty when the object has none
  std::vector<uint8_t> account;  // kForeignAccount: the first such account's SID
};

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

  // The accounts an existing object admits, through a handle that has
  // READ_CONTROL: those of its allow entries and its owner (creatingUser
  // off), for checking another object against it. Results: 0;
  // ERROR_INVALID_ACL (no access list, or an entry of another kind); or the
  // error of GetSecurityInfo.
  static uint32_t AccountsOf(HANDLE object, PolicyAreaAccounts* accounts);

 private:
  bool Admits(PSID sid) const;

  std::vector<qud::UniqueLocal> sids_;       // from ConvertStringSidToSidW
  std::vector<uint8_t> tokenUser_;   // TOKEN_USER of this process
  std::vector<uint8_t> tokenOwner_;  // TOKEN_OWNER of this process
  std::vector<PSID> admitted_;       // the access list's accounts, into sids_ and tokenUser_
  qud::UniqueLocal acl_;             // from SetEntriesInAclW
  SECURITY_DESCRIPTOR descriptor_{};
};
