// The operator's functions of the area lock, through the lock's own take and
// record, without ever making two holders.
#include "policyarea/AreaLockOperator.h"

#include "QuixUserData.h"
#include "common/LastError.h"
#include "common/LittleEndian.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"
#include "policyarea/PolicyAreaFormat.h"

namespace pa = qud::policyarea;
using qud::LastError;

namespace {

// The header and directory of the existing area, mapped without the lock
// for the holder record's readers, and checked to be a valid area.
class DirectoryView {
 public:
  uint32_t Map() {
    mapping_.Reset(pa::OpenFileMappingCall()(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE,
                                             kPolicyAreaName));
    if (!mapping_) return LastError();
    view_.Reset(pa::MapViewOfFileCall()(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kDataStart));
    if (!view_) return LastError();
    if (!pa::HeaderValid(Bytes(), pa::kDataStart)) return MO_E_BAD_HEADER;
    return 0;
  }
  uint8_t* Bytes() const { return static_cast<uint8_t*>(view_.Get()); }

 private:
  qud::UniqueHandle mapping_;
  qud::UniqueView view_;
};

// The mutex owned for a release by hand, released when it goes.
class OwnedMutex {
 public:
  OwnedMutex() = default;
  ~OwnedMutex() { Release(); }
  OwnedMutex(const OwnedMutex&) = delete;
  OwnedMutex& operator=(const OwnedMutex&) = delete;
  // False when a live process owns it past the bound.
  bool Take(HANDLE mutex) {
    const DWORD waited = WaitForSingleObject(mutex, kPolicyAreaLockTimeoutMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
    mutex_ = mutex;
    abandoned_ = waited == WAIT_ABANDONED;
    return true;
  }
  // True when its owner had died: the mark is this process's to act on.
  bool Abandoned() const { return abandoned_; }
  void Release() {
    if (mutex_ != nullptr) ReleaseMutex(mutex_);
    mutex_ = nullptr;
  }

 private:
  HANDLE mutex_ = nullptr;
  bool abandoned_ = false;
};

// The releases by hand. withoutRecord: also a lock taken with no record and
// no live owner of the mutex (a peer's).
uint32_t ReleaseByHand(bool withoutRecord) {
  qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaLockName));
  if (!lock) return LastError();
  DirectoryView directory;
  const uint32_t mapped = directory.Map();
  if (mapped != 0 && !withoutRecord) return mapped;
  uint8_t* bytes = mapped == 0 ? directory.Bytes() : nullptr;
  // Owning the mutex, no holder of ours can take the lock meanwhile; one
  // that owns it is alive and holds the lock.
  OwnedMutex owned;
  if (HANDLE mutex = pa::LockMutex(lock.Get()); mutex != nullptr && !owned.Take(mutex)) return MO_E_LOCK_TIMEOUT;
  const uint64_t seen = bytes != nullptr ? pa::ReadHolderWord(bytes) : 0;
  const HolderLiveness liveness = pa::LivenessOf(seen);
  if (liveness == HolderLiveness::kAlive || liveness == HolderLiveness::kUnknown) return MO_E_LOCK_TIMEOUT;
  if (WaitForSingleObject(lock.Get(), 0) == WAIT_OBJECT_0) {
    // Free: given back as it was, a dead holder's record cleared first (a
    // waiter that timed out would take over from it).
    AreaTakeover from{};
    if (liveness == HolderLiveness::kDead) {
      // A waiter on the event alone (no mutex) claimed the record first and
      // holds as a takeover: the event taken here is its hold now, which its
      // Close frees; a signal here would make two holders.
      if (!pa::ClaimRecord(bytes, pa::kDataStart, seen, &from)) return MO_E_LOCK_TIMEOUT;
      pa::ClearHolder(bytes, pa::OwnHolderWord());
    }
    SetEvent(lock.Get());
    return 0;
  }
  AreaTakeover from{};
  if (liveness == HolderLiveness::kDead) {
    // Claimed first by a waiter: that waiter holds the lock now and
    // releases it with its Close; a signal here would make two holders.
    if (!pa::ClaimRecord(bytes, pa::kDataStart, seen, &from)) return MO_E_LOCK_TIMEOUT;
    pa::ClearHolder(bytes, pa::OwnHolderWord());
  } else if (owned.Abandoned()) {
    // One of ours died between its grant and its record (or after clearing
    // it, while a peer took the event). Taking the mutex has cleared the
    // mark the next waiter would act on, so this release acts as that
    // waiter: the event is waited for one full time-out, and freed if it
    // is still taken.
    if (WaitForSingleObject(lock.Get(), kPolicyAreaLockTimeoutMs) == WAIT_OBJECT_0) {
      SetEvent(lock.Get());
      return 0;
    }
    from.unrecorded = true;
  } else if (!withoutRecord) {
    return MO_E_LOCK_TIMEOUT;
  }
  const uint32_t result = SetEvent(lock.Get()) ? 0 : LastError();
  if (pa::IsTakeover(from)) {
    owned.Release();  // never log while the mutex is owned
    pa::LogTakeover(from);
  }
  return result;
}

}  // namespace

uint32_t MoProbeAreaLock(DWORD timeoutMs) {
  qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaLockName));
  if (!lock) return LastError();
  // The record's block is mapped before the wait, as Open maps its view: a
  // prober is a holder for a moment, and records itself like one. An area
  // that cannot be mapped is probed all the same, unrecorded.
  DirectoryView directory;
  const bool mapped = directory.Map() == 0;
  pa::AreaLock hold;
  if (const uint32_t taken = hold.Take(lock.Get(), mapped ? directory.Bytes() : nullptr, pa::kDataStart, timeoutMs);
      taken != 0)
    return taken;
  const AreaTakeover from = hold.Release();
  if (pa::IsTakeover(from)) pa::LogTakeover(from);
  return 0;
}

uint32_t MoReadAreaHolder(AreaHolder* holder) {
  if (holder == nullptr) return ERROR_INVALID_PARAMETER;
  DirectoryView directory;
  if (const uint32_t mapped = directory.Map(); mapped != 0) return mapped;
  uint8_t* bytes = directory.Bytes();
  AreaHolder read{};
  read.word = pa::ReadHolderWord(bytes);
  read.liveness = pa::LivenessOf(read.word);
  read.processId = pa::HolderProcessId(read.word);
  read.creationLow = pa::HolderCreationLow(read.word);
  read.type = qud::LoadLe32(bytes + pa::kHolderTypeOffset);
  read.heldMs = read.word == 0 ? 0 : GetTickCount() - qud::LoadLe32(bytes + pa::kHolderSinceOffset);
  *holder = read;
  return 0;
}

uint32_t MoReadAreaLockMutex(LockMutexState* state) {
  if (state == nullptr) return ERROR_INVALID_PARAMETER;
  // The mutex's state as the kernel keeps it, asked without a wait: a wait
  // would take an abandoned mutex and clear the mark that tells the next
  // waiter of the death.
  struct MutantBasicInformation {
    LONG currentCount;  // 1: free; 0 or below: owned
    BOOLEAN ownedByCaller;
    BOOLEAN abandonedState;
  };
  using QueryMutant = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  constexpr int kMutantBasicInformation = 0;
  constexpr DWORD kMutantQueryState = 0x0001;
  const qud::UniqueHandle mutex(OpenMutexW(kMutantQueryState, /*bInheritHandle=*/FALSE, kPolicyAreaLockMutexName));
  if (!mutex) {
    *state = GetLastError() == ERROR_FILE_NOT_FOUND ? LockMutexState::kMissing : LockMutexState::kUnknown;
    return 0;
  }
  const auto query = reinterpret_cast<QueryMutant>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryMutant")));
  MutantBasicInformation info{};
  ULONG length = 0;
  if (query == nullptr || query(mutex.Get(), kMutantBasicInformation, &info, sizeof info, &length) < 0) {
    *state = LockMutexState::kUnknown;
    return 0;
  }
  *state = info.abandonedState ? LockMutexState::kAbandoned
           : info.currentCount > 0 ? LockMutexState::kFree
                                   : LockMutexState::kOwned;
  return 0;
}

uint32_t MoReleaseDeadHolder() { return ReleaseByHand(/*withoutRecord=*/false); }

uint32_t MoReleaseAreaLock() { return ReleaseByHand(/*withoutRecord=*/true); }
