// The area lock: one system-wide lock over the policy area, kept by two
// kernel objects together and a holder record in the area's spare bytes.
//
// The objects:
// - The event (kPolicyAreaLockName), auto-reset: the lock that every agent
//   process uses. Taken is unsignalled, free is signalled.
// - The mutex (kPolicyAreaLockMutexName), this library's own mark beside the
//   event: created by Create with the area's access list, or, when missing,
//   by the first caller that may create global objects, with the event's own
//   access list. The system keeps it: a process that dies owning it leaves
//   it abandoned, which the next owner is told atomically.
// - The holder record (PolicyAreaFormat.h): the holding process's id and
//   creation time, the type it publishes and since when it holds. Written by
//   the holder itself, so it can tell who holds, never whether a wait was
//   granted.
//
// A take is one wait on the mutex and the event together (wait-all), which
// the server grants atomically: a process killed while waiting owns neither,
// and one killed anywhere between the grant and its release leaves the mutex
// abandoned. Then the record is written. A release clears the record,
// signals the event, then releases the mutex. A held lock belongs to the
// thread that took it (the mutex has a thread owner): release it on the same
// thread.
//
// After a timed-out wait the mutex alone is tried with a zero wait:
// - owned by a live process: one of ours holds the lock; time out, unless the
//   lock changed hands during the wait or the record names a dead process (a
//   takeover is under way), when the waiter waits once more;
// - free and not abandoned: a peer that never records (or one of ours that
//   has no mutex, see below) holds the event; while owning the mutex, the
//   record decides as before: a certainly dead holder is taken over with one
//   compare-and-exchange of the record;
// - abandoned: one of ours died between its grant and its release. A record
//   that names a dead process is taken over at once. A zero record means a
//   death before the record was written, or after it was cleared: the event
//   is waited for once more for the full time-out, holding the mutex, and
//   taken over if it is still taken.
// So every waiter of a death recovers, the first and those that lose the
// takeover to it: the longest wait after a death is two time-outs
// (kPolicyAreaLockTimeoutMs each). Two cases wait longer: a waiter that finds
// another of ours recovering a death that left no record (owning the mutex,
// the record zero) waits for it up to two more time-outs, three in all,
// since that one takes over only at the end of its own second time-out; and
// a second death during a wait can add one more.
//
// The one case that can still give two holders: one of ours is killed
// between its signal of the event and its release of the mutex, a peer that
// never records takes the event in that moment and keeps it past the next
// waiter's second full time-out; that waiter takes over beside the peer. It
// is the smallest window this design leaves: the event is the lock the
// peers use and must be signalled by its holder before the mutex is
// released (the other order would free the mutex while the event is still
// taken, a hold no kernel object marks), and a peer leaves no trace the
// library could read, so two full time-outs of waiting is all that can tell
// a peer's hold from our dead holder's.
//
// Without the mutex (an area whose owner predates it and a process that may
// not create global objects), a take is the event alone and the record, as
// before: a death is recovered only when its record was written. The event
// stays the lock, so processes with and without the mutex exclude each
// other.
//
// A peer that frees the event by hand (an operator's tool of its own) must
// clear the holder record first: a stale record of a dead holder would let
// one of ours take over from the peer's next hold.
//
// Handles: the mutex handle is opened on first use and kept for the
// process's life (closed when the library unloads): it is the one handle of
// this library that outlives a call. The event, the mapping and the views
// live for one call. The area's owner alone keeps more, in its area object
// (PolicyArea.h): the event, the log's mutex, the mapping and the view.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/Win32Owners.h"
#include "surface/ObjectNames.h"

// The longest single wait for the lock.
constexpr DWORD kPolicyAreaLockTimeoutMs = 1000;

// What a takeover found: the dead holder (processId 0 with unrecorded: a
// holder of ours that died before its record, seen through the abandoned
// mutex), the type it was publishing (0: none) and that type's count as it
// left it (a publication stopped part way leaves 0).
struct AreaTakeover {
  uint32_t processId;
  uint32_t type;
  uint32_t records;
  bool unrecorded;
};

// Test seam: the lock's system calls. A null entry means the system's own.
// Tests set entries to stop or fail a call and call ResetAreaLockCalls()
// when done (which also closes the process's mutex handle, so that the
// next take opens it again through the table). Not for use while other
// threads take the lock.
struct AreaLockCalls {
  decltype(&::WaitForSingleObject) waitForSingleObject;
  decltype(&::WaitForMultipleObjects) waitForMultipleObjects;
  decltype(&::SetEvent) setEvent;
  decltype(&::ReleaseMutex) releaseMutex;
  decltype(&::OpenMutexW) openMutex;
  decltype(&::CreateMutexW) createMutex;
  decltype(&::OpenFileMappingW) openFileMapping;
  decltype(&::MapViewOfFile) mapViewOfFile;
  // Takes as a process that finds no mutex, keeping the process's handle
  // (for timing the protocol without it beside the one with it).
  bool withoutMutex;
};
AreaLockCalls& AreaLockCallTable();
void ResetAreaLockCalls();

namespace qud::policyarea {

// The seam's calls, for the area's own mapping.
decltype(&::OpenFileMappingW) OpenFileMappingCall();
decltype(&::MapViewOfFile) MapViewOfFileCall();

// The process's handle to the mutex: opened, or created with the event's
// access list (event needs READ_CONTROL), on first use; null when it neither
// exists nor can be created (the take then uses the event alone).
HANDLE LockMutex(HANDLE event);
// Create's mutex: created with the owner's attributes, or the existing one
// (all access), for the caller to check and then keep (ReplaceLockMutex).
// Results: 0, or the last-error code. *existed tells an object that was
// there before.
uint32_t CreateLockMutex(SECURITY_ATTRIBUTES* attributes, HANDLE* mutex, bool* existed);
// Makes Create's checked mutex handle the process's (the handle is taken),
// closing the one kept before: not while another thread of the process
// holds the lock.
void ReplaceLockMutex(HANDLE mutex);

// A hold of the lock: the one owner of a held lock's state. It borrows the
// event handle and the view that holds the record (both owned by the caller
// and declared before it, so that the hold is released first).
class AreaLock {
 public:
  constexpr AreaLock() = default;
  ~AreaLock() { Release(); }
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;

  // Takes the lock within timeoutMs (twice that after a death, see above)
  // and records this process in view when it holds a valid area (view may be
  // null: the hold is then unrecorded). Results: 0 (held), MO_E_LOCK_TIMEOUT
  // (nothing held). With a hold already, releases it first.
  uint32_t Take(HANDLE event, uint8_t* view, size_t viewSize, DWORD timeoutMs);
  // Clears the record, signals the event, releases the mutex; nothing when
  // nothing is held. Returns the takeover of this hold, for the caller to
  // log once it has released everything else (processId 0 and not
  // unrecorded: none).
  AreaTakeover Release();

  bool Held() const { return event_ != nullptr; }
  bool Recorded() const { return recorded_ != 0; }
  // True when this hold was taken over from a dead holder.
  bool TookOver() const { return tookOver_; }
  // True when the take used the mutex.
  bool WithMutex() const { return mutex_ != nullptr; }
  // Records that this holder is about to publish type.
  void RecordPublishing(uint32_t type);

 private:
  // kAgainLonger: another of ours recovers a death that left no record and
  // waits its second time-out meanwhile; waiting one more would end just
  // before it is done.
  enum class After { kHeld, kTimeout, kAgain, kAgainLonger };
  uint32_t TakeWithMutex(DWORD timeoutMs);
  uint32_t TakeEventOnly(DWORD timeoutMs);
  After AfterTimeout(uint64_t seenBefore, DWORD timeoutMs);
  After ClaimOrTimeout(uint64_t seenBefore, bool ownsMutex);
  void Granted(bool ownsMutex);
  bool ClaimFrom(uint64_t seen, bool unrecorded);

  HANDLE event_ = nullptr;  // while held
  HANDLE mutex_ = nullptr;  // while held with the mutex
  HANDLE takeEvent_ = nullptr;  // during Take
  HANDLE takeMutex_ = nullptr;
  uint8_t* view_ = nullptr;
  size_t viewSize_ = 0;
  uint64_t recorded_ = 0;  // this holder's word in the record; 0: not recorded
  bool tookOver_ = false;
  AreaTakeover claimedFrom_{};
};

// Writes the takeover's line to the log (never while the lock is held).
void LogTakeover(const AreaTakeover& from);
// True when the takeover is one to log.
inline bool IsTakeover(const AreaTakeover& from) { return from.processId != 0 || from.unrecorded; }

}  // namespace qud::policyarea
