// The security descriptor of the policy area and its lock: a protected
// access list that grants all access to the accounts the owner names and to
// no one else.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

struct PolicyAreaAccounts;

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

 private:
  struct LocalDeleter {
    void operator()(void* p) const { LocalFree(p); }
  };
  using LocalPtr = std::unique_ptr<void, LocalDeleter>;

  std::vector<LocalPtr> sids_;        // from ConvertStringSidToSidW
  std::vector<uint8_t> creatingUser_;  // TOKEN_USER of this process
  LocalPtr acl_;                      // from SetEntriesInAclW
  SECURITY_DESCRIPTOR descriptor_{};
};
