// The Win32 shell around the policy area's bytes: the event, the mapping and
// the view, each in its own owner.
#include "policyarea/PolicyArea.h"

#include <algorithm>

#include "common/LastError.h"
#include "policyarea/AreaLogMutex.h"
#include "surface/AreaSecurity.h"

namespace pa = qud::policyarea;

namespace {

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
  view->Reset(pa::MapViewOfFileCall()(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kAreaSize));
  if (*view) {
    *size = pa::kAreaSize;
    return 0;
  }
  const uint32_t error = LastError();
  if (wholeOnly || error != ERROR_NOT_ENOUGH_MEMORY) return error;
  view->Reset(pa::MapViewOfFileCall()(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, HeadViewSize()));
  if (!*view) return LastError();
  *size = HeadViewSize();
  return 0;
}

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
  // with its record. An area that cannot be opened or mapped gives its
  // result without the lock ever being taken.
  qud::UniqueHandle mapping(
      pa::OpenFileMappingCall()(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE, kPolicyAreaName));
  if (!mapping) return LastError();
  qud::UniqueView view;
  size_t viewSize = 0;
  if (const uint32_t mapped = MapAreaView(mapping.Get(), wholeOnly, &view, &viewSize); mapped != 0) return mapped;
  if (hold_.Take(lock.Get(), static_cast<uint8_t*>(view.Get()), viewSize, kPolicyAreaLockTimeoutMs) != 0)
    return MO_E_LOCK_TIMEOUT;
  lock_ = std::move(lock);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  viewSize_ = viewSize;
  return 0;
}

void CPolicyArea::RecordPublishing(_ACN_POLICY_TYPE type) { hold_.RecordPublishing(static_cast<uint32_t>(type)); }

uint32_t CPolicyArea::Open() {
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
  // The lock is released first: the unmapping and the closing that follow
  // are no part of the hold.
  const AreaTakeover from = hold_.Release();
  regionView_.Reset();
  regionViewOffset_ = 0;
  regionViewSize_ = 0;
  view_.Reset();
  viewSize_ = 0;
  mapping_.Reset();
  logMutex_.Reset();
  lock_.Reset();
  // Nothing is logged while the lock is held: a log that stalls would hold
  // the whole area with it.
  if (pa::IsTakeover(from)) pa::LogTakeover(from);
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
  // The mutex beside the event, with the same access list and the same
  // check when it existed; it becomes the process's handle once everything
  // else is in place (the handle kept before is closed then, so that a later
  // Create with other accounts makes it anew unless other processes keep
  // it). A process that may not create
  // global objects gets none: its area is locked by the event and the
  // record alone.
  qud::UniqueHandle mutex;
  {
    HANDLE raw = nullptr;
    bool existed = false;
    if (pa::CreateLockMutex(&eventAttributes, &raw, &existed) == 0) {
      mutex.Reset(raw);
      // Unlike the event, the mutex outlives the owner in every process of
      // ours that used the area (each keeps its handle), so one made by an
      // earlier owner with other accounts is usual: when its owner is ours,
      // it gets this Create's access list instead of being refused.
      if (existed) {
        PolicyAreaRefusal found;
        if (security.CheckExisting(mutex.Get(), kPolicyAreaLockMutexName, &found) != 0) {
          const uint32_t refused = found.reason == PolicyAreaRefusal::Reason::kForeignOwner
                                       ? uint32_t{ERROR_INVALID_OWNER}
                                       : pa::SetAccessList(mutex.Get(), eventAttributes);
          if (refused != 0) {
            if (refusal != nullptr) *refusal = found;
            return refused;
          }
        }
      }
    }
  }

  // The log's mutex, with the same access list, kept while this object holds
  // the area so that no outsider can make it first and hold it
  // (AreaLogMutex.h). The log is no reason to fail: without it the area
  // works as before.
  qud::UniqueHandle logMutex = pa::CreateAreaLogMutex(security, eventAttributes);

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
  if (mutex) pa::ReplaceLockMutex(mutex.Release());

  // Peers can open both objects as soon as they exist (other processes may
  // still hold them from an earlier owner), so the area is inspected and
  // initialised only under the lock.
  uint8_t* bytes = static_cast<uint8_t*>(view.Get());
  AreaTakeover from{};
  {
    // The same take as Open's, taking over a dead holder's lock: a valid
    // area records this process as the holder from the wait on; an area
    // that is not valid yet has no record until it is initialised.
    pa::AreaLock hold;
    if (hold.Take(lock.Get(), bytes, kViewSize, kPolicyAreaLockTimeoutMs) != 0) return MO_E_LOCK_TIMEOUT;
    if (!hold.Recorded()) {
      // A valid area keeps its content; any other is reset whole. A new
      // section needs no zero fill, which would only commit 40 MiB of pages.
      if (mappingExisted)
        pa::InitialiseArea(bytes, kViewSize);
      else
        pa::WriteHeaderAndDirectory(bytes, kViewSize);
    }
    from = hold.Release();
  }
  if (pa::IsTakeover(from)) pa::LogTakeover(from);

  lock_ = std::move(lock);
  logMutex_ = std::move(logMutex);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  viewSize_ = kViewSize;  // the owner keeps the event handle, not the lock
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

