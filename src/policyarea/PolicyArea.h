// The shared policy area (module MemoryOperate): a 40 MiB named file mapping
// in which the agent's processes publish one policy map per type, guarded by
// one system-wide lock, a named auto-reset event.
//
// Lock rules:
// - Every operation on the area runs between a successful Open and the
//   Close that follows: Open waits at most 1000 ms for the event (a
//   successful wait takes it), Close signals it. Readers and writers take the
//   same exclusive lock, so no reader sees a map half written.
// - The lock belongs to no thread and is not re-entrant: an Open while the
//   same thread already holds the lock waits 1000 ms and fails with
//   MO_E_LOCK_TIMEOUT. Never open the area while holding it.
// - Every failure of Open leaves nothing held and the lock as it was; no path
//   leaves a handle, a view or the lock behind.
// - Who holds the lock: every holder of this library records its process
//   (id and creation time) in the area's spare bytes (PolicyAreaFormat.h)
//   as the first thing after its wait returns, Set and Update add the type
//   they publish, and the release zeroes the record before it signals. The
//   mapping and the view are opened before the wait and closed after the
//   signal, so a hold is recorded from one interlocked store after the wait
//   to the signal: a holder that dies holding the lock leaves its record,
//   but for a death in the few instructions between the wait's return and
//   that store. MoProbeAreaLock and Create record themselves the same way.
// - A lock left taken by a process that died recovers by itself: when the
//   1000 ms wait times out, Open reads the record and, only if it names a
//   process that is certainly dead (no such process, another process with
//   its id, or one that has exited), claims the lock with one
//   compare-and-exchange of the record from the dead holder's word to its
//   own: of many waiters exactly one wins and proceeds as the holder (the
//   event stays taken until its Close). A live holder, one that cannot be
//   checked (access denied) and a zero record (a peer that does not record
//   itself, or a holder that died inside the window above) leave
//   MO_E_LOCK_TIMEOUT; such a lock stays taken until an operator
//   deliberately calls MoReleaseAreaLock (see there).
// - Every release clears the record before it signals, with the same
//   compare-and-exchange, and only a record of its own or of a dead holder:
//   a record that names a live process is never cleared by anyone else, so
//   a takeover is only ever from a dead holder whose lock is still taken.
// - Nothing is logged while the lock is held: a takeover's line is written
//   by Close, once the lock is released.
//
// Address space: every map operation first maps the whole 40 MiB view. A
// 32-bit process whose address space is fragmented may have no free range
// that large (MapViewOfFile fails with ERROR_NOT_ENOUGH_MEMORY) while the
// area is fine; the operation then maps what it needs instead, under the
// same hold of the lock: the first allocation-granularity block (header,
// directory and holder record, validated as the whole view is), and, once
// the slot is found, the slot's data region alone (its offset rounded down
// to the granularity, its end up). Every bound check holds against the view
// that is mapped. The owner's Create and the operator tool's inspection
// (MoReadAreaDirectory) keep the whole view: they run at start-up or by
// hand.
//
// Records hold texts of at most 511 characters (512 code units with the
// terminator); a map with a longer key or value is refused whole (Policy.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuixUserData.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyAreaFormat.h"
#include "surface/AreaSecurity.h"
#include "surface/ObjectNames.h"

constexpr DWORD kPolicyAreaLockTimeoutMs = 1000;

// The header and all 128 slots of the area as they stand (MoReadAreaDirectory).
struct PolicyAreaDirectory {
  qud::policyarea::PolicyAreaHeader header;
  bool headerValid;
  qud::policyarea::PolicyAreaSlot slots[qud::policyarea::kSlotCount];
};

// What a takeover found: the dead holder, the type it was publishing (0:
// none) and that type's count as it left it (a publication stopped part way
// leaves 0).
struct AreaTakeover {
  uint32_t processId;
  uint32_t type;
  uint32_t records;
};

// One process's hold on the area: the lock, the mapping and a view of the
// whole area. A map operation's object goes from empty to holding (Open) and
// back (Close) within one call; the owner's object (Create) keeps its handles
// for as long as it lives and releases them without signalling the lock.
class CPolicyArea {
 public:
  // Holds nothing. Constant-initialised, so the process-wide object exists
  // before any code of the library runs.
  constexpr CPolicyArea() = default;
  // Close(): signals the lock only if this object took it in Open.
  ~CPolicyArea();
  CPolicyArea(const CPolicyArea&) = delete;
  CPolicyArea& operator=(const CPolicyArea&) = delete;

  // Takes the lock (at most 1000 ms), opens and maps the whole area and
  // validates its header. Results: 0 (the object holds lock, mapping and
  // view); the last-error code of OpenEventW (2 when there is no area);
  // MO_E_LOCK_TIMEOUT; the last-error code of OpenFileMappingW or
  // MapViewOfFile; MO_E_BAD_HEADER. On failure the object holds nothing.
  // An object that already holds something is closed first.
  uint32_t Open();
  // Releases the lock if this object took it (clears the record, signals
  // the event), then unmaps the view and closes the mapping and the event;
  // then writes the line of a takeover, if Open made one. Safe on an empty
  // object; always 0.
  uint32_t Close();

  // The first of the 49 defined slots of type; none for 0, for values
  // outside 1 to 65535, and for types only in slots 49 to 127. Valid while
  // the object holds a view.
  std::optional<qud::policyarea::SlotRef> LookupSlot(_ACN_POLICY_TYPE type) const;
  // The start of type's data region in the view; null when there is no slot,
  // when status is not 0, or when the slot's region does not lie wholly
  // inside the view behind the directory.
  uint8_t* SlotData(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status) const;
  // The same for a slot already found: a map operation decodes its slot once
  // and uses that one copy's capacity and offset throughout, even if the
  // shared directory changed meanwhile.
  uint8_t* SlotData(const qud::policyarea::SlotRef& found, _ACN_POLICY_STATUS status) const;
  // The same with a result: 0 and *region the start of the slot's region,
  // which holds RegionSize(found.slot) bytes; MO_E_NO_REGION (status not 0,
  // or a region that does not lie wholly inside the area behind the
  // directory); or, when only the first block is mapped (see above), the
  // last-error code of mapping the region's view. A region outside the
  // mapped view is mapped once per operation and released by Close.
  uint32_t SlotRegion(const qud::policyarea::SlotRef& found, _ACN_POLICY_STATUS status, uint8_t** region) const;

  // The owner's creation of the lock and the area, admitting the default
  // accounts: local system, administrators and the creating user.
  uint32_t Create();
  // The same with the accounts the owner names. Creates (or opens) the event,
  // auto-reset and signalled, then the paging-file mapping (its handle
  // inheritable by the owner's children) and maps it whole; then takes the
  // lock (at most 1000 ms), keeps an area whose header is valid with its
  // content, initialises any other (zero fill, header, 49-row directory),
  // and releases the lock. Results: 0; the last-error code of the failing
  // call; MO_E_LOCK_TIMEOUT (the objects exist and a peer holds the lock);
  // ERROR_INVALID_OWNER or ERROR_INVALID_ACL (below). On failure the object
  // holds nothing. Not for concurrent use of one object by several threads.
  //
  // Anyone may create a named event in the global namespace, so an event (or
  // a mapping) that already exists may have been planted by another account
  // to hold or to signal the lock at will. Each one that existed is checked
  // before it is used (AreaSecurity::CheckExisting): its owner must be one of
  // `accounts` or this process's own account, and its access list must admit
  // no account beyond `accounts`. Otherwise the result is ERROR_INVALID_OWNER
  // (no owner, or a foreign one) or ERROR_INVALID_ACL (no access list, a
  // foreign account, an entry that cannot be vetted), and `refusal`, if not
  // null, says what was found. Objects left by an earlier Create with the
  // same accounts pass.
  //
  // Open makes no such check, and needs none: a mapping can be created in
  // the global namespace only by an account that holds the privilege to
  // create global objects (services and administrators), for the area as
  // for the identity area; and an event planted without the owner's mapping
  // gives a client no area (the mapping's open fails), never a foreign one.
  uint32_t Create(const PolicyAreaAccounts& accounts, PolicyAreaRefusal* refusal = nullptr);

  // Inspection, while the object holds a view (after Open or Create); the
  // bytes change only under the lock, so an owner's object (which does not
  // hold it) is for looking, not for exchanging maps: that goes through Open.
  uint8_t* View() const { return static_cast<uint8_t*>(view_.Get()); }
  // The whole view's size.
  static constexpr size_t kViewSize = qud::policyarea::kAreaSize;
  // The size of the view at View(): kViewSize, or the first block's when the
  // whole area could not be mapped; 0 when nothing is mapped.
  size_t ViewSize() const { return View() != nullptr ? viewSize_ : 0; }
  bool HoldsLock() const { return holdsLock_; }
  // True when the last Open took the lock over from a dead holder.
  bool TookOver() const { return tookOver_; }
  // Records in the holder record that this holder is about to publish type.
  void RecordPublishing(_ACN_POLICY_TYPE type);
  std::optional<qud::policyarea::PolicyAreaHeader> Header() const;
  // Slot index 0 to 127, as it stands.
  std::optional<qud::policyarea::PolicyAreaSlot> Slot(size_t index) const;

 private:
  friend uint32_t MoReadAreaDirectory(PolicyAreaDirectory* directory);
  // Open's steps up to the mapped view, without validating the header; the
  // first block alone only when the whole view cannot be mapped, unless
  // wholeOnly.
  uint32_t OpenUnchecked(bool wholeOnly = false);
  // After a timed-out wait, with the view mapped before it: claims the lock
  // of a dead holder, or MO_E_LOCK_TIMEOUT with nothing held.
  uint32_t TakeOver(qud::UniqueHandle lock, qud::UniqueHandle mapping, qud::UniqueView view, size_t viewSize);

  // In the order of acquisition, so destruction releases in reverse.
  qud::UniqueHandle lock_;
  qud::UniqueHandle mapping_;
  qud::UniqueView view_;
  size_t viewSize_ = 0;
  // The slot's region when only the first block is mapped: mapped on demand
  // by SlotRegion, released by Close before the first block.
  mutable qud::UniqueView regionView_;
  mutable size_t regionViewOffset_ = 0;
  mutable size_t regionViewSize_ = 0;
  bool holdsLock_ = false;
  bool tookOver_ = false;
  uint64_t recorded_ = 0;  // this holder's word in the record; 0: not recorded
  AreaTakeover claimedFrom_{};  // the takeover Close reports; processId 0: none
};

// The one process-wide area object: holds nothing when the library loads; an
// owning process may Create into it. Released at unload as the owner's object
// is, unmapping and closing without signalling.
CPolicyArea& ProcessPolicyArea();


// Reads the header and all 128 slots under the lock, whether or not the
// header is valid (for display). Results: those of Open except
// MO_E_BAD_HEADER; ERROR_INVALID_PARAMETER for a null pointer.
uint32_t MoReadAreaDirectory(PolicyAreaDirectory* directory);

// Waits at most timeoutMs for the lock and, if it is obtained, releases it
// again at once; meanwhile it is recorded as the holder, as Open's holders
// are (the record's block is mapped before the wait). Results: 0 (the lock is free); MO_E_LOCK_TIMEOUT (someone
// holds it, or its holder died); the last-error code of OpenEventW.
uint32_t MoProbeAreaLock(DWORD timeoutMs);

// The holder record as it stands, read without the lock (for display), and
// what can be said of the process it names.
enum class HolderLiveness { kNone, kAlive, kDead, kUnknown };
struct AreaHolder {
  HolderLiveness liveness;  // kNone: no holder recorded
  uint32_t processId;
  uint32_t creationLow;
  uint32_t type;    // the type being published; 0 when not writing
  uint32_t heldMs;  // since the holder took the lock
  uint64_t word;    // the record's holder word, for MoReleaseDeadHolder
};
// Results: 0; the last-error code of OpenFileMappingW or MapViewOfFile;
// MO_E_BAD_HEADER; ERROR_INVALID_PARAMETER for a null pointer.
uint32_t MoReadAreaHolder(AreaHolder* holder);

// Frees the lock of a dead holder the way a waiter takes it over: claims it
// with the same compare-and-exchange on the record (so it never races a
// waiter's takeover), zeroes the record, signals, then logs the takeover.
// Results: 0 (released); MO_E_LOCK_TIMEOUT when the record names no holder
// that is certainly dead, or another process claimed it first; the
// last-error code of the event, mapping or view.
uint32_t MoReleaseDeadHolder();

// Signals the lock of the existing area: frees a lock left taken by a process
// that died holding it. Only an operator's deliberate command may call it,
// after making sure no live process holds the lock (a live holder would then
// share the area with the next Open). A dead holder's record is cleared
// first, by the claim a waiter would make; when a waiter has claimed it
// already, nothing is signalled (that waiter holds the lock and releases
// it). A live or unknown holder's record stays. Signalling a free lock
// changes nothing. Results: 0, or the last-error code of OpenEventW or
// SetEvent.
uint32_t MoReleaseAreaLock();
