// The operator's functions of the area lock: a probe, the holder record and
// the mutex as they stand, and the releases by hand. None of them ever makes
// two holders: a release by hand first takes the mutex (at most
// kPolicyAreaLockTimeoutMs) and signals nothing while a live process of ours
// owns it or the record names a live process.
#pragma once

#include <windows.h>

#include <cstdint>

#include "policyarea/AreaHolderRecord.h"
#include "policyarea/AreaLock.h"

// Takes the lock as Open does (the same take, recorded when the area can be
// mapped, taking over a dead holder's lock), within timeoutMs (twice that
// after a death), and gives it back at once. Results: 0 (the lock was
// obtained); MO_E_LOCK_TIMEOUT; the last-error code of OpenEventW.
uint32_t MoProbeAreaLock(DWORD timeoutMs);

// The holder record as it stands, read without the lock (for display), and
// what can be said of the process it names.
struct AreaHolder {
  HolderLiveness liveness;  // kNone: no holder recorded
  uint32_t processId;
  uint32_t creationLow;
  uint32_t type;    // the type being published; 0 when not writing
  uint32_t heldMs;  // since the holder took the lock
  uint64_t word;    // the record's holder word
};
// Results: 0; the last-error code of OpenFileMappingW or MapViewOfFile;
// MO_E_BAD_HEADER; ERROR_INVALID_PARAMETER for a null pointer.
uint32_t MoReadAreaHolder(AreaHolder* holder);

// The lock's mutex as the system keeps it, read without changing it.
enum class LockMutexState {
  kMissing,    // no mutex: the lock is the event and the record alone
  kFree,       // no one owns it
  kOwned,      // a live thread of a process of ours owns it (holds the lock)
  kAbandoned,  // its owner died: the next waiter recovers the lock
  kUnknown,    // it exists but its state cannot be read (access denied)
};
// Results: 0, or ERROR_INVALID_PARAMETER for a null pointer.
uint32_t MoReadAreaLockMutex(LockMutexState* state);

// Frees the lock of a dead holder the way a waiter takes it over: owning
// the mutex, claims the record with the same compare-and-exchange (so it
// never races a waiter's takeover), zeroes it, signals, then logs the
// takeover. Results: 0 (released, or the lock was free); MO_E_LOCK_TIMEOUT
// when a live process of ours owns the mutex, when the record names no
// holder that is certainly dead, or another process claimed it first
// (nothing is signalled); the last-error code of the event, mapping or view.
uint32_t MoReleaseDeadHolder();

// An operator's release by hand: as MoReleaseDeadHolder, and besides it
// signals a lock taken with no holder recorded and no live owner of the
// mutex: a peer that never records left it taken (the only case it is
// for). A live process of ours that owns the mutex, or a record of a live
// (or unknown) process, is never released: MO_E_LOCK_TIMEOUT, nothing
// signalled. Results: 0 (released, or free), MO_E_LOCK_TIMEOUT, or the
// last-error code of OpenEventW or SetEvent.
uint32_t MoReleaseAreaLock();
