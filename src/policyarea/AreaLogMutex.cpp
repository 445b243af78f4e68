// The log's mutex kept by the area's owner, and its check for the doctor.
#include "policyarea/AreaLogMutex.h"

#include <aclapi.h>

#include "surface/ObjectNames.h"

namespace qud::policyarea {

uint32_t SetAccessList(HANDLE object, const SECURITY_ATTRIBUTES& attributes) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(attributes.lpSecurityDescriptor, &present, &acl, &defaulted) || !present)
    return ERROR_INVALID_ACL;
  return SetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, acl, nullptr);
}

qud::UniqueHandle CreateAreaLogMutex(const AreaSecurity& security, const SECURITY_ATTRIBUTES& attributes) {
  SECURITY_ATTRIBUTES own = attributes;
  // All access: READ_CONTROL and WRITE_DAC for one that exists. A mutex that
  // exists and denies this process gives no handle (ERROR_ACCESS_DENIED).
  qud::UniqueHandle mutex(CreateMutexW(&own, /*bInitialOwner=*/FALSE, kLogMutexName));
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
  // An existing mutex keeps the descriptor it was made with; the attributes
  // above were ignored. One of ours (a writer made it before there was an
  // area, with the default descriptor) gets the area's access list; one of
  // a foreign owner, who may change its access list at will, is not kept.
  switch (security.CheckExisting(mutex.Get(), kLogMutexName, /*refusal=*/nullptr)) {
    case 0: break;
    case ERROR_INVALID_ACL:
      if (SetAccessList(mutex.Get(), attributes) != 0) mutex.Reset();
      break;
    default: mutex.Reset(); break;
  }
  return mutex;
}

}  // namespace qud::policyarea

uint32_t MoReadLogMutex(LogMutexFinding* finding) {
  if (finding == nullptr) return ERROR_INVALID_PARAMETER;
  *finding = LogMutexFinding{};
  const auto absent = [](LogMutexState ifMissing) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? ifMissing : LogMutexState::kUnreadable;
  };
  const qud::UniqueHandle event(OpenEventW(READ_CONTROL, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!event) {
    finding->state = absent(LogMutexState::kNoArea);
    return 0;
  }
  const qud::UniqueHandle mutex(OpenMutexW(READ_CONTROL, /*bInheritHandle=*/FALSE, kLogMutexName));
  if (!mutex) {
    finding->state = absent(LogMutexState::kMissing);
    return 0;
  }
  // Measured as Create measures an object it finds, against the accounts
  // the lock event admits.
  PolicyAreaAccounts accounts;
  AreaSecurity security;
  PolicyAreaRefusal refusal;
  if (AreaSecurity::AccountsOf(event.Get(), &accounts) != 0 || security.Build(accounts) != 0) {
    finding->state = LogMutexState::kUnreadable;
    return 0;
  }
  const uint32_t checked = security.CheckExisting(mutex.Get(), kLogMutexName, &refusal);
  finding->state = checked == 0 ? LogMutexState::kArea
                   : checked == ERROR_INVALID_OWNER || checked == ERROR_INVALID_ACL ? LogMutexState::kForeign
                                                                                     : LogMutexState::kUnreadable;
  finding->owner = std::move(refusal.owner);
  finding->account = std::move(refusal.account);
  return 0;
}
