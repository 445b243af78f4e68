// The shared policy area (module MemoryOperate): a 40 MiB named file mapping
// in which the agent's processes publish one policy map per type, guarded by
// one system-wide lock, a named auto-reset event.
//
// Lock: every operation on the area runs between a successful Open and the
// Close that follows, under the area lock (AreaLock.h: the event, the mutex
// beside it and the holder record; who may take over from whom; the longest
// wait after a death). Readers and writers take the same exclusive lock, so
// no reader sees a map half written. The lock is not re-entrant: an Open
// while the same thread already holds it waits and fails with
// MO_E_LOCK_TIMEOUT. An object is closed on the thread that opened it (the
// mutex has a thread owner). Every failure of Open leaves nothing held and
// the lock as it was. Nothing is logged while the lock is held: a takeover's
// line is written by Close, once the lock is released.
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
#include "policyarea/AreaLock.h"
#include "policyarea/AreaLockOperator.h"
#include "policyarea/AreaLogMutex.h"
#include "policyarea/PolicyAreaFormat.h"
#include "surface/AreaSecurity.h"
#include "surface/ObjectNames.h"

// The header and all 128 slots of the area as they stand (MoReadAreaDirectory).
struct PolicyAreaDirectory {
  qud::policyarea::PolicyAreaHeader header;
  bool headerValid;
  qud::policyarea::PolicyAreaSlot slots[qud::policyarea::kSlotCount];
};

// One process's hold on the area: the lock, the mapping and a view of the
// whole area. A map operation's object goes from empty to holding (Open) and
// back (Close) within one call; the owner's object (Create) keeps its handles
// (the event, the log's mutex, the mapping and the view) for as long as it
// lives and releases them (Close) without signalling the lock.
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
  // auto-reset and signalled, and the lock's mutex beside it (the same
  // access list; a process that may not create it goes on without), and the
  // diagnostic log's mutex with the same access list, kept by this object
  // (AreaLogMutex.h), then the paging-file mapping (its handle inheritable by the owner's children)
  // and maps it whole; then takes the lock as Open does (taking over a dead
  // holder's), keeps an area whose header is valid with its content,
  // initialises any other (zero fill, header, 49-row directory), and
  // releases the lock. Results: 0; the last-error code of the failing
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
  // same accounts pass. The mutex is checked the same way, but one whose
  // owner passes gets this Create's access list instead of being refused:
  // every process of ours keeps its handle, so it outlives its creator.
  // The log's mutex is checked the same way and never refused: one whose
  // owner passes gets this Create's access list; a foreign one (or one this
  // process may not open) is left as it is and not kept, the result stays
  // what the area gives, and `quixud doctor` names its owner.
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
  bool HoldsLock() const { return hold_.Held(); }
  // True when the last Open took the lock over from a dead holder.
  bool TookOver() const { return hold_.TookOver(); }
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

  // In the order of acquisition, so destruction releases in reverse.
  qud::UniqueHandle lock_;
  qud::UniqueHandle logMutex_;  // the owner's object only (Create)
  qud::UniqueHandle mapping_;
  qud::UniqueView view_;
  size_t viewSize_ = 0;
  // The slot's region when only the first block is mapped: mapped on demand
  // by SlotRegion, released by Close before the first block.
  mutable qud::UniqueView regionView_;
  mutable size_t regionViewOffset_ = 0;
  mutable size_t regionViewSize_ = 0;
  // The held lock: borrows lock_ and view_, declared after them so that it
  // is released first.
  qud::policyarea::AreaLock hold_;
};

// The one process-wide area object: holds nothing when the library loads; an
// owning process may Create into it. Released at unload as the owner's object
// is, unmapping and closing without signalling.
CPolicyArea& ProcessPolicyArea();


// Reads the header and all 128 slots under the lock, whether or not the
// header is valid (for display). Results: those of Open except
// MO_E_BAD_HEADER; ERROR_INVALID_PARAMETER for a null pointer.
uint32_t MoReadAreaDirectory(PolicyAreaDirectory* directory);

// The lock's operator functions (MoProbeAreaLock, MoReadAreaHolder,
// MoReadAreaLockMutex, MoRelease*): AreaLockOperator.h.
