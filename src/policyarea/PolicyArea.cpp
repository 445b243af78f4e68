// The Win32 shell around the policy area's bytes: the event, the mapping and
// the view, each in its own owner.
#include "policyarea/PolicyArea.h"

#include <algorithm>

#include "common/LastError.h"
#include "surface/UdWriteLog.h"

namespace pa = qud::policyarea;

namespace {

constexpr wchar_t kLogTakeOver[] = L"CPolicyArea::Open  lock of dead process pid:%u taken over";
constexpr wchar_t kLogTakeOverEmpty[] =
    L"CPolicyArea::Open  lock of dead process pid:%u taken over, it was publishing type %u (now an empty map)";
constexpr wchar_t kLogTakeOverRecords[] =
    L"CPolicyArea::Open  lock of dead process pid:%u taken over, it was publishing type %u (%u records remain)";

// The record's holder word in a mapped area, 8-byte aligned (the view is).
// Windows is little-endian, so the native word is the record's u64.
volatile LONG64* HolderWordIn(uint8_t* view) { return reinterpret_cast<volatile LONG64*>(view + pa::kHolderOffset); }

uint64_t ReadHolderWord(uint8_t* view) {
  // A compare-and-exchange with equal operands: an atomic 64-bit read.
  return static_cast<uint64_t>(InterlockedCompareExchange64(HolderWordIn(view), 0, 0));
}

// This process's holder word: its id and the low 32 bits of its creation
// time. Computed once; racing threads compute the same value.
uint64_t OwnHolderWord() {
  static volatile LONG64 cached = 0;
  const LONG64 known = InterlockedCompareExchange64(&cached, 0, 0);
  if (known != 0) return static_cast<uint64_t>(known);
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const uint64_t word = pa::HolderWord(GetCurrentProcessId(), created.dwLowDateTime);
  InterlockedExchange64(&cached, static_cast<LONG64>(word));
  return word;
}

// What can be said of the process a holder word names. Dead only when
// certain: no process has the id, the process with the id was created at
// another time (the id was reused), or it has exited.
HolderLiveness LivenessOf(uint64_t word) {
  if (word == 0) return HolderLiveness::kNone;
  if (word == OwnHolderWord()) return HolderLiveness::kAlive;  // another thread of ours
  const uint32_t processId = pa::HolderProcessId(word);
  if (processId == 0) return HolderLiveness::kUnknown;  // the idle process: no holder of ours
  qud::UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, /*bInheritHandle=*/FALSE, processId));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? HolderLiveness::kDead : HolderLiveness::kUnknown;
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) return HolderLiveness::kUnknown;
  if (created.dwLowDateTime != pa::HolderCreationLow(word)) return HolderLiveness::kDead;
  return WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0 ? HolderLiveness::kDead : HolderLiveness::kAlive;
}

bool HeaderValid(const uint8_t* view, size_t size) {
  const auto header = pa::DecodeHeader(view, size);
  return header && pa::IsValidHeader(*header);
}

// Starts the record of a holder that has just taken the lock: the word
// first, in one interlocked store (a death after it is recoverable), then
// the rest. Only in an area of this format: other bytes are not ours to
// write. False when nothing was recorded.
bool StartRecord(uint8_t* view, size_t size, uint64_t own) {
  if (view == nullptr || !HeaderValid(view, size)) return false;
  InterlockedExchange64(HolderWordIn(view), static_cast<LONG64>(own));
  qud::StoreLe32(view + pa::kHolderSinceOffset, GetTickCount());
  qud::StoreLe32(view + pa::kHolderTypeOffset, 0);
  return true;
}

// Claims the lock of the dead holder `seen` in a mapped valid area: exactly
// one claimer wins, with one compare-and-exchange of the record from the
// dead holder's word to its own, and starts its own record.
bool ClaimFromDeadHolder(uint8_t* view, size_t size, uint64_t seen, AreaTakeover* found) {
  const uint64_t own = OwnHolderWord();
  if (InterlockedCompareExchange64(HolderWordIn(view), static_cast<LONG64>(own), static_cast<LONG64>(seen)) !=
      static_cast<LONG64>(seen))
    return false;
  const uint32_t type = qud::LoadLe32(view + pa::kHolderTypeOffset);
  qud::StoreLe32(view + pa::kHolderTypeOffset, 0);
  qud::StoreLe32(view + pa::kHolderSinceOffset, GetTickCount());
  // A publication stopped part way leaves count 0; one that ended before
  // the holder died leaves its whole map.
  const auto slot = type != 0 ? pa::FindSlot(view, size, type) : std::nullopt;
  *found = AreaTakeover{pa::HolderProcessId(seen), type, slot ? slot->slot.count : 0u};
  return true;
}

void LogTakeover(const AreaTakeover& from) {
  const qud::KeepLastError keep;
  if (from.type == 0)
    UdWriteLog(kLogTakeOver, from.processId);
  else if (from.records == 0)
    UdWriteLog(kLogTakeOverEmpty, from.processId, from.type);
  else
    UdWriteLog(kLogTakeOverRecords, from.processId, from.type, from.records);
}

// Zeroes the record if it still holds `own`, the word last: a record that
// names another holder (a live one, or whoever claimed it) stays.
void ClearHolder(uint8_t* view, uint64_t own) {
  if (ReadHolderWord(view) != own) return;
  qud::StoreLe32(view + pa::kHolderTypeOffset, 0);
  qud::StoreLe32(view + pa::kHolderSinceOffset, 0);
  InterlockedCompareExchange64(HolderWordIn(view), 0, static_cast<LONG64>(own));
}

using qud::LastError;

// The system's allocation granularity: view offsets are multiples of it.
size_t Granularity() {
  static const size_t granularity = [] {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    return info.dwAllocationGranularity != 0 ? static_cast<size_t>(info.dwAllocationGranularity) : size_t{0x10000};
  }();
  return granularity;
}

size_t RoundDown(size_t value, size_t unit) { return value / unit * unit; }
size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// The first block of the area: header, directory and holder record.
size_t HeadViewSize() { return RoundUp(pa::kDataStart, Granularity()); }

// Maps a view of the area for one operation: the whole area, or, when the
// process has no free range that large, the first block alone (unless
// wholeOnly). *size is the mapped view's size. On failure the last-error
// code of the mapping call that decided.
uint32_t MapAreaView(HANDLE mapping, bool wholeOnly, qud::UniqueView* view, size_t* size) {
  view->Reset(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kAreaSize));
  if (*view) {
    *size = pa::kAreaSize;
    return 0;
  }
  const uint32_t error = LastError();
  if (wholeOnly || error != ERROR_NOT_ENOUGH_MEMORY) return error;
  view->Reset(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, HeadViewSize()));
  if (!*view) return LastError();
  *size = HeadViewSize();
  return 0;
}

// The lock as one process takes it: the wait, then this process's record as
// the first thing once the wait returns, and, when the guard goes out of
// scope (unless the lock has been handed on to an area object), the record
// cleared and the event signalled. Declared after the event's owner and the
// view's, so that it releases before either is closed.
class LockGuard {
 public:
  LockGuard() = default;
  ~LockGuard() {
    if (event_ != nullptr) {
      const qud::KeepLastError keep;
      if (recordView_ != nullptr) ClearHolder(recordView_, OwnHolderWord());
      SetEvent(event_);
    }
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

  // Waits at most timeoutMs; a successful wait takes the lock (WAIT_OBJECT_0)
  // and records this process in view when it holds a valid area. The view
  // is mapped before: mapping is the expensive step, and no step stands
  // between the wait's return and the record's interlocked store.
  DWORD Take(HANDLE event, DWORD timeoutMs, uint8_t* view, size_t size) {
    const uint64_t own = OwnHolderWord();
    const DWORD waited = WaitForSingleObject(event, timeoutMs);
    if (waited != WAIT_OBJECT_0) return waited;
    if (StartRecord(view, size, own)) recordView_ = view;
    event_ = event;
    return waited;
  }
  bool Recorded() const { return recordView_ != nullptr; }
  void Dismiss() { event_ = nullptr; }

 private:
  HANDLE event_ = nullptr;
  uint8_t* recordView_ = nullptr;
};

// The one process-wide object. Its constexpr constructor makes this a
// constant initialisation: there is no construction order to get wrong, and
// nothing runs at load. Its destructor runs from the library's exit list when
// the library unloads; in this library it holds nothing and does nothing. In
// an owner process it unmaps and closes (kernel32 only, which stays loaded
// longer than any of its users, so it is safe under the loader lock and at
// process exit) and never signals.
CPolicyArea g_processPolicyArea;

}  // namespace

CPolicyArea& ProcessPolicyArea() { return g_processPolicyArea; }

CPolicyArea::~CPolicyArea() {
  const qud::KeepLastError keep;
  Close();
}

uint32_t CPolicyArea::OpenUnchecked(bool wholeOnly) {
  Close();
  qud::UniqueHandle lock(OpenEventW(EVENT_ALL_ACCESS, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return LastError();
  // The mapping and its view come before the wait, so that a hold starts
  // with its record: a holder that dies at any moment after the record's
  // store is taken over. Their failure is the result only once the lock has
  // been obtained; a lock that times out gives MO_E_LOCK_TIMEOUT as before.
  qud::UniqueHandle mapping(
      OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE, kPolicyAreaName));
  uint32_t mapped = mapping ? 0 : LastError();
  qud::UniqueView view;
  size_t viewSize = 0;
  if (mapped == 0) mapped = MapAreaView(mapping.Get(), wholeOnly, &view, &viewSize);

  LockGuard guard;
  const DWORD waited = guard.Take(lock.Get(), kPolicyAreaLockTimeoutMs, static_cast<uint8_t*>(view.Get()), viewSize);
  // A time-out leaves the event to its holder (the handle closes
  // unsignalled), unless that holder is certainly dead.
  if (waited == WAIT_TIMEOUT) {
    if (mapped != 0) return MO_E_LOCK_TIMEOUT;
    return TakeOver(std::move(lock), std::move(mapping), std::move(view), viewSize);
  }
  if (waited != WAIT_OBJECT_0) return MO_E_LOCK_TIMEOUT;
  if (mapped != 0) return mapped;  // the guard releases the lock

  recorded_ = guard.Recorded() ? OwnHolderWord() : 0;
  guard.Dismiss();
  lock_ = std::move(lock);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  viewSize_ = viewSize;
  holdsLock_ = true;
  return 0;
}

void CPolicyArea::RecordPublishing(_ACN_POLICY_TYPE type) {
  if (recorded_ != 0 && View() != nullptr) qud::StoreLe32(View() + pa::kHolderTypeOffset, static_cast<uint32_t>(type));
}

uint32_t CPolicyArea::TakeOver(qud::UniqueHandle lock, qud::UniqueHandle mapping, qud::UniqueView view,
                               size_t viewSize) {
  uint8_t* bytes = static_cast<uint8_t*>(view.Get());
  if (!HeaderValid(bytes, viewSize)) return MO_E_LOCK_TIMEOUT;
  const uint64_t seen = ReadHolderWord(bytes);
  if (LivenessOf(seen) != HolderLiveness::kDead) return MO_E_LOCK_TIMEOUT;
  AreaTakeover from{};
  if (!ClaimFromDeadHolder(bytes, viewSize, seen, &from)) return MO_E_LOCK_TIMEOUT;
  // The record is this process's now. The event is still taken, as the
  // dead holder left it, unless someone signalled it meanwhile: then the
  // wait takes it, an ordinary hold, and there is nothing to report.
  const bool wasFree = WaitForSingleObject(lock.Get(), 0) == WAIT_OBJECT_0;
  // This object is the holder; the event stays taken until Close.
  lock_ = std::move(lock);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  viewSize_ = viewSize;
  holdsLock_ = true;
  tookOver_ = !wasFree;
  if (tookOver_) claimedFrom_ = from;
  recorded_ = OwnHolderWord();
  return 0;
}

uint32_t CPolicyArea::Open() {
  tookOver_ = false;
  const uint32_t result = OpenUnchecked();
  if (result != 0) return result;
  const auto header = Header();
  if (!header || !pa::IsValidHeader(*header)) {
    Close();
    return MO_E_BAD_HEADER;
  }
  return 0;
}

uint32_t CPolicyArea::Close() {
  // The lock is released first, the record zeroed before the signal: the
  // unmapping and the closing that follow are no part of the hold.
  if (holdsLock_) {
    if (recorded_ != 0 && View() != nullptr) ClearHolder(View(), recorded_);
    SetEvent(lock_.Get());
    holdsLock_ = false;
  }
  recorded_ = 0;
  regionView_.Reset();
  regionViewOffset_ = 0;
  regionViewSize_ = 0;
  view_.Reset();
  viewSize_ = 0;
  mapping_.Reset();
  lock_.Reset();
  // Nothing is logged while the lock is held: a log that stalls would hold
  // the whole area with it.
  if (claimedFrom_.processId != 0) {
    LogTakeover(claimedFrom_);
    claimedFrom_ = AreaTakeover{};
  }
  return 0;
}

std::optional<pa::SlotRef> CPolicyArea::LookupSlot(_ACN_POLICY_TYPE type) const {
  return pa::FindSlot(View(), ViewSize(), static_cast<uint32_t>(type));
}

uint8_t* CPolicyArea::SlotData(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status) const {
  const auto found = LookupSlot(type);
  if (!found) return nullptr;
  return SlotData(*found, status);
}

uint8_t* CPolicyArea::SlotData(const pa::SlotRef& found, _ACN_POLICY_STATUS status) const {
  uint8_t* region = nullptr;
  return SlotRegion(found, status, &region) == 0 ? region : nullptr;
}

uint32_t CPolicyArea::SlotRegion(const pa::SlotRef& found, _ACN_POLICY_STATUS status, uint8_t** region) const {
  *region = nullptr;
  if (View() == nullptr || status != 0) return MO_E_NO_REGION;
  // The directory is shared memory: a region that would reach past the area
  // or into the directory is treated as no region at all.
  if (!pa::RegionInView(found.slot, kViewSize)) return MO_E_NO_REGION;
  const size_t begin = found.slot.dataOffset;
  const size_t end = begin + pa::RegionSize(found.slot);
  if (end <= ViewSize()) {
    *region = View() + begin;
    return 0;
  }
  // Only the first block is mapped: the region gets a view of its own, from
  // its offset rounded down to the granularity to its end rounded up (the
  // area's size is a multiple of it).
  const size_t from = RoundDown(begin, Granularity());
  const size_t to = std::min(RoundUp(end, Granularity()), size_t{kViewSize});
  if (!regionView_ || regionViewOffset_ != from || regionViewSize_ < end - from) {
    regionView_.Reset();
    qud::UniqueView view(MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, /*dwFileOffsetHigh=*/0,
                                       static_cast<DWORD>(from), to - from));
    if (!view) return LastError();
    regionView_ = std::move(view);
    regionViewOffset_ = from;
    regionViewSize_ = to - from;
  }
  *region = static_cast<uint8_t*>(regionView_.Get()) + (begin - from);
  return 0;
}

std::optional<pa::PolicyAreaHeader> CPolicyArea::Header() const {
  return pa::DecodeHeader(View(), ViewSize());
}

std::optional<pa::PolicyAreaSlot> CPolicyArea::Slot(size_t index) const {
  return pa::DecodeSlot(View(), ViewSize(), index);
}

uint32_t CPolicyArea::Create() { return Create(PolicyAreaAccounts{}); }

uint32_t CPolicyArea::Create(const PolicyAreaAccounts& accounts, PolicyAreaRefusal* refusal) {
  Close();
  AreaSecurity security;
  if (const uint32_t built = security.Build(accounts); built != 0) return built;

  SECURITY_ATTRIBUTES eventAttributes = security.Attributes(/*inheritable=*/false);
  qud::UniqueHandle lock(CreateEventW(&eventAttributes, /*bManualReset=*/FALSE,
                                      /*bInitialState=*/TRUE, kPolicyAreaLockName));
  if (!lock) return LastError();
  // An existing event keeps the security it was made with, whoever made it;
  // the handle (all access) can read it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (const uint32_t refused = security.CheckExisting(lock.Get(), kPolicyAreaLockName, refusal);
        refused != 0)
      return refused;
  }

  SECURITY_ATTRIBUTES mappingAttributes = security.Attributes(/*inheritable=*/true);
  qud::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, &mappingAttributes, PAGE_READWRITE,
                                               0, kViewSize, kPolicyAreaName));
  if (!mapping) return LastError();
  // Read before any other call: a fresh paging-file section is all zero.
  const bool mappingExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  if (mappingExisted) {
    if (const uint32_t refused = security.CheckExisting(mapping.Get(), kPolicyAreaName, refusal); refused != 0)
      return refused;
  }

  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kViewSize));
  if (!view) return LastError();

  // Peers can open both objects as soon as they exist (other processes may
  // still hold them from an earlier owner), so the area is inspected and
  // initialised only under the lock.
  uint8_t* bytes = static_cast<uint8_t*>(view.Get());
  {
    // A valid area records this process as the holder from the wait on; an
    // area that is not valid yet has no record until it is initialised.
    LockGuard guard;
    if (guard.Take(lock.Get(), kPolicyAreaLockTimeoutMs, bytes, kViewSize) != WAIT_OBJECT_0) return MO_E_LOCK_TIMEOUT;
    if (!guard.Recorded()) {
      // A valid area keeps its content; any other is reset whole. A new
      // section needs no zero fill, which would only commit 40 MiB of pages.
      if (mappingExisted)
        pa::InitialiseArea(bytes, kViewSize);
      else
        pa::WriteHeaderAndDirectory(bytes, kViewSize);
    }
  }

  lock_ = std::move(lock);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  viewSize_ = kViewSize;
  holdsLock_ = false;  // the owner keeps the event handle, not the lock
  return 0;
}

uint32_t MoReadAreaDirectory(PolicyAreaDirectory* directory) {
  if (directory == nullptr) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  // Without the header check: an invalid header is worth displaying.
  if (const uint32_t opened = area.OpenUnchecked(/*wholeOnly=*/true); opened != 0) return opened;
  PolicyAreaDirectory read{};
  read.header = *area.Header();  // the view is whole: both always decode
  read.headerValid = pa::IsValidHeader(read.header);
  for (size_t i = 0; i < pa::kSlotCount; ++i) read.slots[i] = *area.Slot(i);
  *directory = read;
  return area.Close();
}

namespace {

// The header and directory of the existing area, mapped without the lock
// for the holder record's readers, and checked to be a valid area.
class DirectoryView {
 public:
  uint32_t Map() {
    mapping_.Reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaName));
    if (!mapping_) return LastError();
    view_.Reset(MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kDataStart));
    if (!view_) return LastError();
    const auto header = pa::DecodeHeader(Bytes(), pa::kDataStart);
    if (!header || !pa::IsValidHeader(*header)) return MO_E_BAD_HEADER;
    return 0;
  }
  uint8_t* Bytes() const { return static_cast<uint8_t*>(view_.Get()); }

 private:
  qud::UniqueHandle mapping_;
  qud::UniqueView view_;
};

}  // namespace

uint32_t MoProbeAreaLock(DWORD timeoutMs) {
  qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaLockName));
  if (!lock) return LastError();
  // The record's block is mapped before the wait, as Open maps its view: a
  // prober is a holder for a moment, and records itself like one. An area
  // that cannot be mapped is probed all the same, unrecorded.
  DirectoryView directory;
  const bool mapped = directory.Map() == 0;
  LockGuard guard;
  if (guard.Take(lock.Get(), timeoutMs, mapped ? directory.Bytes() : nullptr, pa::kDataStart) != WAIT_OBJECT_0)
    return MO_E_LOCK_TIMEOUT;
  return 0;  // the guard clears the record and gives the lock back
}

uint32_t MoReadAreaHolder(AreaHolder* holder) {
  if (holder == nullptr) return ERROR_INVALID_PARAMETER;
  DirectoryView directory;
  if (const uint32_t mapped = directory.Map(); mapped != 0) return mapped;
  uint8_t* bytes = directory.Bytes();
  AreaHolder read{};
  read.word = ReadHolderWord(bytes);
  read.liveness = LivenessOf(read.word);
  read.processId = pa::HolderProcessId(read.word);
  read.creationLow = pa::HolderCreationLow(read.word);
  read.type = qud::LoadLe32(bytes + pa::kHolderTypeOffset);
  read.heldMs = read.word == 0 ? 0 : GetTickCount() - qud::LoadLe32(bytes + pa::kHolderSinceOffset);
  *holder = read;
  return 0;
}

uint32_t MoReleaseDeadHolder() {
  qud::UniqueHandle lock(OpenEventW(EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return LastError();
  DirectoryView directory;
  if (const uint32_t mapped = directory.Map(); mapped != 0) return mapped;
  uint8_t* bytes = directory.Bytes();
  const uint64_t seen = ReadHolderWord(bytes);
  if (LivenessOf(seen) != HolderLiveness::kDead) return MO_E_LOCK_TIMEOUT;
  AreaTakeover from{};
  if (!ClaimFromDeadHolder(bytes, pa::kDataStart, seen, &from)) return MO_E_LOCK_TIMEOUT;
  ClearHolder(bytes, OwnHolderWord());
  const bool signalled = SetEvent(lock.Get()) != FALSE;
  const uint32_t result = signalled ? 0 : LastError();
  LogTakeover(from);  // once the lock is free
  return result;
}

uint32_t MoReleaseAreaLock() {
  qud::UniqueHandle lock(OpenEventW(EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return LastError();
  // A dead holder's record is cleared before the signal, through the claim
  // a waiter would make: left in place, it would let the next waiter that
  // times out take over from whoever holds the lock by then, unrecorded
  // (two holders). A live holder's record, and an area that cannot be
  // mapped, are left as they are.
  DirectoryView directory;
  if (directory.Map() == 0) {
    uint8_t* bytes = directory.Bytes();
    const uint64_t seen = ReadHolderWord(bytes);
    if (LivenessOf(seen) == HolderLiveness::kDead) {
      AreaTakeover from{};
      // Claimed first by a waiter: that waiter holds the lock now and
      // releases it with its Close; a signal here would make two holders.
      if (!ClaimFromDeadHolder(bytes, pa::kDataStart, seen, &from)) return 0;
      ClearHolder(bytes, OwnHolderWord());
    }
  }
  if (!SetEvent(lock.Get())) return LastError();
  return 0;
}
