// The area lock's protocol: the take (mutex and event together, the record),
// the takeover after a timed-out wait, the release; every system call of it
// through the seam's table.
#include "policyarea/AreaLock.h"

#include <aclapi.h>

#include "QuixUserData.h"
#include "common/LastError.h"
#include "common/LittleEndian.h"
#include "policyarea/AreaHolderRecord.h"
#include "policyarea/PolicyAreaFormat.h"
#include "surface/UdWriteLog.h"

namespace pa = qud::policyarea;

namespace {

constexpr wchar_t kLogTakeOver[] = L"CPolicyArea::Open  lock of dead process pid:%u taken over";
constexpr wchar_t kLogTakeOverEmpty[] =
    L"CPolicyArea::Open  lock of dead process pid:%u taken over, it was publishing type %u (now an empty map)";
constexpr wchar_t kLogTakeOverRecords[] =
    L"CPolicyArea::Open  lock of dead process pid:%u taken over, it was publishing type %u (%u records remain)";
constexpr wchar_t kLogTakeOverUnrecorded[] =
    L"CPolicyArea::Open  lock of a process that died before recording itself taken over";

// Zero-initialised: every entry starts as "the system's own".
AreaLockCalls g_calls;

template <typename Fn>
Fn Pick(Fn override, Fn system) {
  return override != nullptr ? override : system;
}

DWORD WaitOne(HANDLE object, DWORD ms) { return Pick(g_calls.waitForSingleObject, &::WaitForSingleObject)(object, ms); }

// The process's handle to the mutex, opened on first use and closed when
// the library unloads. Constant-initialised, like the process's area object.
class ProcessMutex {
 public:
  constexpr ProcessMutex() = default;
  ~ProcessMutex() { Reset(); }
  ProcessMutex(const ProcessMutex&) = delete;
  ProcessMutex& operator=(const ProcessMutex&) = delete;

  HANDLE Get() const { return InterlockedCompareExchangePointer(&handle_, nullptr, nullptr); }
  // Keeps `mutex` unless another thread kept one first; returns the one kept.
  HANDLE Keep(HANDLE mutex) {
    HANDLE before = InterlockedCompareExchangePointer(&handle_, mutex, nullptr);
    if (before == nullptr) return mutex;
    CloseHandle(mutex);  // the same object, by its name
    return before;
  }
  void Replace(HANDLE mutex) {
    HANDLE held = InterlockedExchangePointer(&handle_, mutex);
    if (held != nullptr) CloseHandle(held);
  }
  void Reset() { Replace(nullptr); }

 private:
  mutable void* volatile handle_ = nullptr;
};

ProcessMutex g_mutex;

bool Abandoned(DWORD waited, DWORD mutexIndex) { return waited == WAIT_ABANDONED_0 + mutexIndex; }

}  // namespace

AreaLockCalls& AreaLockCallTable() { return g_calls; }
void ResetAreaLockCalls() {
  g_calls = AreaLockCalls{};
  g_mutex.Reset();
}

namespace qud::policyarea {

decltype(&::OpenFileMappingW) OpenFileMappingCall() { return Pick(g_calls.openFileMapping, &::OpenFileMappingW); }
decltype(&::MapViewOfFile) MapViewOfFileCall() { return Pick(g_calls.mapViewOfFile, &::MapViewOfFile); }

HANDLE LockMutex(HANDLE event) {
  if (HANDLE kept = g_mutex.Get(); kept != nullptr) return kept;
  HANDLE mutex = Pick(g_calls.openMutex, &::OpenMutexW)(SYNCHRONIZE | MUTEX_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                                                         kPolicyAreaLockMutexName);
  if (mutex == nullptr && GetLastError() == ERROR_FILE_NOT_FOUND) {
    // Missing: an owner that predates the mutex made the area. Created with
    // the event's own access list, so that it admits exactly the accounts
    // the lock admits; a process that may not create global objects gets
    // none, and takes the event alone.
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        &raw) == ERROR_SUCCESS) {
      const qud::UniqueLocal descriptor(raw);
      SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), /*bInheritHandle=*/FALSE};
      mutex = Pick(g_calls.createMutex, &::CreateMutexW)(&attributes, /*bInitialOwner=*/FALSE,
                                                          kPolicyAreaLockMutexName);
    }
  }
  return mutex != nullptr ? g_mutex.Keep(mutex) : nullptr;
}

uint32_t CreateLockMutex(SECURITY_ATTRIBUTES* attributes, HANDLE* mutex, bool* existed) {
  *mutex = nullptr;
  HANDLE created = Pick(g_calls.createMutex, &::CreateMutexW)(attributes, /*bInitialOwner=*/FALSE,
                                                               kPolicyAreaLockMutexName);
  if (created == nullptr) return qud::LastError();
  *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // Full access (READ_CONTROL for the check of an existing one).
  *mutex = created;
  return 0;
}

// Create's handle, once checked, becomes the process's.
void ReplaceLockMutex(HANDLE mutex) { g_mutex.Replace(mutex); }

void LogTakeover(const AreaTakeover& from) {
  const qud::KeepLastError keep;
  if (from.unrecorded)
    UdWriteLog(kLogTakeOverUnrecorded);
  else if (from.type == 0)
    UdWriteLog(kLogTakeOver, from.processId);
  else if (from.records == 0)
    UdWriteLog(kLogTakeOverEmpty, from.processId, from.type);
  else
    UdWriteLog(kLogTakeOverRecords, from.processId, from.type, from.records);
}

uint32_t AreaLock::Take(HANDLE event, uint8_t* view, size_t viewSize, DWORD timeoutMs) {
  Release();
  takeEvent_ = event;
  view_ = view;
  viewSize_ = viewSize;
  tookOver_ = false;
  claimedFrom_ = AreaTakeover{};
  takeMutex_ = g_calls.withoutMutex ? nullptr : LockMutex(event);
  const uint32_t result = takeMutex_ != nullptr ? TakeWithMutex(timeoutMs) : TakeEventOnly(timeoutMs);
  if (result != 0) view_ = nullptr;
  return result;
}

namespace {
// The record's word, or 0 when the view holds no valid area.
uint64_t RecordIn(uint8_t* view, size_t size) {
  return view != nullptr && HeaderValid(view, size) ? ReadHolderWord(view) : 0;
}
}  // namespace

uint32_t AreaLock::TakeWithMutex(DWORD timeoutMs) {
  // The mutex first: WAIT_ABANDONED_0 + 0 then names it.
  const HANDLE both[2] = {takeMutex_, takeEvent_};
  DWORD waitMs = timeoutMs;
  for (int pass = 0; pass < 2; ++pass) {
    const uint64_t seen = RecordIn(view_, viewSize_);
    const DWORD waited = Pick(g_calls.waitForMultipleObjects, &::WaitForMultipleObjects)(2, both, /*bWaitAll=*/TRUE,
                                                                                        waitMs);
    // Abandoned here: one of ours died between its signal and its mutex
    // release; the event was free, so both are this process's now.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_OBJECT_0 + 1 || Abandoned(waited, 0)) {
      Granted(/*ownsMutex=*/true);
      return 0;
    }
    if (waited != WAIT_TIMEOUT) return MO_E_LOCK_TIMEOUT;
    switch (AfterTimeout(seen, timeoutMs)) {
      case After::kHeld: return 0;
      case After::kTimeout: return MO_E_LOCK_TIMEOUT;
      case After::kAgain: break;
      case After::kAgainLonger: waitMs = 2 * timeoutMs; break;
    }
  }
  return MO_E_LOCK_TIMEOUT;
}

uint32_t AreaLock::TakeEventOnly(DWORD timeoutMs) {
  for (int pass = 0; pass < 2; ++pass) {
    const uint64_t seen = RecordIn(view_, viewSize_);
    const DWORD waited = WaitOne(takeEvent_, timeoutMs);
    if (waited == WAIT_OBJECT_0) {
      Granted(/*ownsMutex=*/false);
      return 0;
    }
    if (waited != WAIT_TIMEOUT) return MO_E_LOCK_TIMEOUT;
    switch (ClaimOrTimeout(seen, /*ownsMutex=*/false)) {
      case After::kHeld: return 0;
      case After::kTimeout: return MO_E_LOCK_TIMEOUT;
      case After::kAgain:
      case After::kAgainLonger: break;
    }
  }
  return MO_E_LOCK_TIMEOUT;
}

AreaLock::After AreaLock::AfterTimeout(uint64_t seenBefore, DWORD timeoutMs) {
  const DWORD mutex = WaitOne(takeMutex_, 0);
  if (mutex == WAIT_TIMEOUT) {
    // One of ours, alive, owns the mutex: it holds the lock, or has just
    // won a takeover (the record changed, or still names the dead holder it
    // is claiming from), or, with no record at all in an area of ours,
    // recovers a death that left none: it takes the lock over at the end of
    // a second full time-out, so this waiter waits up to two more.
    const uint64_t now = RecordIn(view_, viewSize_);
    if (now == 0 && view_ != nullptr && HeaderValid(view_, viewSize_)) return After::kAgainLonger;
    return now != seenBefore || LivenessOf(now) == HolderLiveness::kDead ? After::kAgain : After::kTimeout;
  }
  if (mutex != WAIT_OBJECT_0 && mutex != WAIT_ABANDONED) return After::kTimeout;
  // This process owns the mutex. The event may have been freed meanwhile.
  if (WaitOne(takeEvent_, 0) == WAIT_OBJECT_0) {
    Granted(/*ownsMutex=*/true);
    return After::kHeld;
  }
  if (mutex == WAIT_ABANDONED && RecordIn(view_, viewSize_) == 0) {
    // One of ours died between its grant and its record, or between its
    // clearing and its mutex release while a peer took the event. Only time
    // tells the two apart: a peer's hold ends within a time-out.
    if (WaitOne(takeEvent_, timeoutMs) == WAIT_OBJECT_0) {
      Granted(/*ownsMutex=*/true);
      return After::kHeld;
    }
    if (RecordIn(view_, viewSize_) == 0 && ClaimFrom(0, /*unrecorded=*/true)) {
      Granted(/*ownsMutex=*/true);
      return After::kHeld;
    }
  }
  return ClaimOrTimeout(seenBefore, /*ownsMutex=*/true);
}

AreaLock::After AreaLock::ClaimOrTimeout(uint64_t seenBefore, bool ownsMutex) {
  const uint64_t now = RecordIn(view_, viewSize_);
  if (LivenessOf(now) == HolderLiveness::kDead && ClaimFrom(now, /*unrecorded=*/false)) {
    Granted(ownsMutex);
    return After::kHeld;
  }
  if (ownsMutex) Pick(g_calls.releaseMutex, &::ReleaseMutex)(takeMutex_);
  // Another waiter won the claim, or the lock changed hands during the wait:
  // wait once more rather than fail.
  const uint64_t after = RecordIn(view_, viewSize_);
  return after != seenBefore || LivenessOf(after) == HolderLiveness::kDead ? After::kAgain : After::kTimeout;
}

bool AreaLock::ClaimFrom(uint64_t seen, bool unrecorded) {
  AreaTakeover from{0, 0, 0, unrecorded};
  if (view_ != nullptr && HeaderValid(view_, viewSize_)) {
    if (!ClaimRecord(view_, viewSize_, seen, &from)) return false;
    recorded_ = OwnHolderWord();
  } else if (!unrecorded) {
    return false;
  }
  // The event is still taken, as the dead holder left it, unless someone
  // signalled it meanwhile: then the wait takes it, an ordinary hold, and
  // there is nothing to report.
  tookOver_ = WaitOne(takeEvent_, 0) != WAIT_OBJECT_0;
  if (tookOver_) claimedFrom_ = from;
  return true;
}

void AreaLock::Granted(bool ownsMutex) {
  event_ = takeEvent_;
  mutex_ = ownsMutex ? takeMutex_ : nullptr;
  // The record as the first thing after the wait; a takeover has claimed it.
  if (recorded_ == 0 && StartRecord(view_, viewSize_, OwnHolderWord())) recorded_ = OwnHolderWord();
}

AreaTakeover AreaLock::Release() {
  const AreaTakeover from = claimedFrom_;
  if (event_ != nullptr) {
    const qud::KeepLastError keep;
    if (recorded_ != 0 && view_ != nullptr) ClearHolder(view_, recorded_);
    Pick(g_calls.setEvent, &::SetEvent)(event_);
    if (mutex_ != nullptr) Pick(g_calls.releaseMutex, &::ReleaseMutex)(mutex_);
  }
  event_ = nullptr;
  mutex_ = nullptr;
  takeEvent_ = nullptr;
  takeMutex_ = nullptr;
  view_ = nullptr;
  viewSize_ = 0;
  recorded_ = 0;
  claimedFrom_ = AreaTakeover{};
  return from;
}

void AreaLock::RecordPublishing(uint32_t type) {
  if (recorded_ != 0 && view_ != nullptr) qud::StoreLe32(view_ + kHolderTypeOffset, type);
}

}  // namespace qud::policyarea
