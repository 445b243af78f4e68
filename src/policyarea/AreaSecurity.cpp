/*
 * Turns a list of account SIDs, plus the current process's user when asked, into one protected
 * access list and wraps it in a security descriptor. Build must succeed before Attributes is used,
 * because Attributes only hands out a pointer to the descriptor that Build filled in.
 */
#include "policyarea/AreaSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include "policyarea/PolicyArea.h"

namespace {
// The fallback keeps a failed call from being reported as 0, which callers read as success.
uint32_t LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}
}  // namespace

uint32_t AreaSecurity::Build(const PolicyAreaAccounts& accounts) {
  std::vector<PSID> grantees;
  for (const std::wstring& text : accounts.sids) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid)) return LastErrorOr(ERROR_INVALID_SID);
    // Owned at once, so a later early return still frees it; grantees only borrows the pointer.
    sids_.emplace_back(sid);
    grantees.push_back(sid);
  }
  if (accounts.creatingUser) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return LastErrorOr(ERROR_ACCESS_DENIED);
    qud::UniqueHandle token(raw);
    DWORD needed = 0;
    // Sizing call: it is expected to fail and only sets needed, since a SID's length varies.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_USER)) return LastErrorOr(ERROR_INVALID_DATA);
    creatingUser_.resize(needed);
    if (!GetTokenInformation(token.Get(), TokenUser, creatingUser_.data(), needed, &needed))
      return LastErrorOr(ERROR_INVALID_DATA);
    // This SID lies inside the buffer, which must not be resized while grantees is in use.
    grantees.push_back(reinterpret_cast<TOKEN_USER*>(creatingUser_.data())->User.Sid);
  }
  if (grantees.empty()) return ERROR_INVALID_PARAMETER;

  std::vector<EXPLICIT_ACCESS_W> entries(grantees.size());
  for (size_t i = 0; i < grantees.size(); ++i) {
    EXPLICIT_ACCESS_W& e = entries[i];
    e.grfAccessPermissions = GENERIC_ALL;
    e.grfAccessMode = SET_ACCESS;
    e.grfInheritance = NO_INHERITANCE;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    e.Trustee.ptstrName = static_cast<LPWSTR>(grantees[i]);
  }
  PACL acl = nullptr;
  // SetEntriesInAcl reports its error as its result, not through GetLastError.
  const DWORD status = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl);
  if (status != ERROR_SUCCESS) return status;
  acl_.reset(acl);

  // The descriptor stores the list's address, not a copy, so acl_ must live as long as
  // descriptor_.
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, /*bDaclPresent=*/TRUE, acl, /*bDaclDefaulted=*/FALSE) ||
      // Protected: nothing inherited from the namespace's own access list.
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  return 0;
}

SECURITY_ATTRIBUTES AreaSecurity::Attributes(bool inheritable) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = &descriptor_;
  sa.bInheritHandle = inheritable ? TRUE : FALSE;
  return sa;
}
