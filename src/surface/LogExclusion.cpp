#include "surface/LogExclusion.h"

#include <aclapi.h>

#include "common/Win32Owners.h"
#include "surface/AreaSecurity.h"
#include "surface/ObjectNames.h"
#include "surface/UdLogLine.h"

namespace qud::log {

namespace {

LogCalls g_calls{};

// Ownership of a mutex taken by a wait: released, never closed.
using MutexHold = qud::UniqueAny<HANDLE, &::ReleaseMutex>;

constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// The fallback's lock: one byte at 2^62, which no log reaches, so the lock
// never covers a byte anyone reads or writes.
constexpr DWORD kLockOffsetLow = 0;
constexpr DWORD kLockOffsetHigh = 0x40000000;
constexpr DWORD kLockBytes = 1;

// The descriptor a new log mutex gets: the area lock's access list, or the
// area's default one when there is no area. Build fails when an area exists
// whose lock this account may not read: such an account is not one of the
// agent's, and makes no mutex.
class LogMutexSecurity {
 public:
  bool Build() {
    const qud::UniqueHandle lock(OpenEventW(READ_CONTROL, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
    if (!lock) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
      if (area_.Build(PolicyAreaAccounts{}) != 0) return false;
      attributes_ = area_.Attributes(/*inheritable=*/false);
      return true;
    }
    PSECURITY_DESCRIPTOR raw = nullptr;
    // Reports its error as its result. Only the access list is copied: the
    // creator owns what it creates.
    if (GetSecurityInfo(lock.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        nullptr, &raw) != ERROR_SUCCESS)
      return false;
    copied_.Reset(raw);
    // Protected, as the lock's own: nothing inherited from the namespace.
    SetSecurityDescriptorControl(raw, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = raw;
    attributes_.bInheritHandle = FALSE;
    return true;
  }
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  qud::UniqueLocal copied_;  // from GetSecurityInfo
  AreaSecurity area_;
  SECURITY_ATTRIBUTES attributes_{};
};

// The log mutex, opened, or created when no process has it open; null when
// it can be neither.
qud::UniqueHandle LogMutex() {
  const auto open = g_calls.openMutex != nullptr ? g_calls.openMutex : &::OpenMutexW;
  qud::UniqueHandle mutex(open(kMutexAccess, /*bInheritHandle=*/FALSE, kLogMutexName));
  if (mutex || GetLastError() != ERROR_FILE_NOT_FOUND) return mutex;
  LogMutexSecurity security;
  if (!security.Build()) return mutex;
  // Opens the mutex instead when another writer created it meanwhile.
  const auto create = g_calls.createMutex != nullptr ? g_calls.createMutex : &::CreateMutexExW;
  mutex.Reset(create(security.Attributes(), kLogMutexName, /*dwFlags=*/0, kMutexAccess));
  return mutex;
}

void Holding(LogHeld held) {
  if (g_calls.holding != nullptr) g_calls.holding(held);
}

// The fallback: an exclusive lock of the byte above, which needs a handle
// that may read. A blocking LockFileEx
// cannot be bounded (Wine waits on it without a limit and has no
// asynchronous lock), so it is tried again, yielding in between, until the
// bound: once a millisecond would miss every release among busy writers.
bool AppendUnderByteLock(const char* bytes, size_t count) {
  const qud::UniqueFile file(CreateFileA(kLogPath, GENERIC_READ | FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         /*lpSecurityAttributes=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                         /*hTemplateFile=*/nullptr));
  if (!file) return false;
  OVERLAPPED range = {};
  range.Offset = kLockOffsetLow;
  range.OffsetHigh = kLockOffsetHigh;
  const ULONGLONG start = GetTickCount64();
  while (LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, /*dwReserved=*/0, kLockBytes,
                    0, &range) == FALSE) {
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() - start >= kLogWaitMs) return false;
    Sleep(0);
  }
  Holding(LogHeld::kByteLock);
  DWORD written = 0;
  WriteFile(file.Get(), bytes, static_cast<DWORD>(count), &written, /*lpOverlapped=*/nullptr);
  UnlockFileEx(file.Get(), /*dwReserved=*/0, kLockBytes, 0, &range);
  return true;
}

}  // namespace

LogCalls& LogCallTable() { return g_calls; }
void ResetLogCalls() { g_calls = LogCalls{}; }

HANDLE OpenLogFile() {
  // Appending only: a process that may write the log but not read it logs
  // all the same. Every write goes to the end of the file.
  return CreateFileA(kLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     /*lpSecurityAttributes=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     /*hTemplateFile=*/nullptr);
}

bool AppendUnderExclusion(HANDLE file, const char* bytes, size_t count) {
  const qud::UniqueHandle mutex = LogMutex();
  if (!mutex) return AppendUnderByteLock(bytes, count);
  const DWORD waited = WaitForSingleObject(mutex.Get(), kLogWaitMs);
  // Abandoned: its holder died; the mutex is this writer's now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
  const MutexHold hold(mutex.Get());
  Holding(waited == WAIT_ABANDONED ? LogHeld::kAbandonedMutex : LogHeld::kMutex);
  DWORD written = 0;
  WriteFile(file, bytes, static_cast<DWORD>(count), &written, /*lpOverlapped=*/nullptr);
  return true;
}

}  // namespace qud::log
