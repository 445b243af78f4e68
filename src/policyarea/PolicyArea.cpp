// The Win32 shell around the policy area's bytes: the event, the mapping and
// the view, each in its own owner.
#include "policyarea/PolicyArea.h"

#include "policyarea/AreaSecurity.h"

namespace pa = qud::policyarea;

namespace {

// A failing call's last-error code, read right after it. Never 0, so that a
// failure cannot read as success.
uint32_t LastError() {
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// Signals the lock event when it goes out of scope, unless the lock has been
// handed on to an area object. Declared after the event's owner, so that it
// signals before the handle is closed.
class LockGuard {
 public:
  explicit LockGuard(HANDLE event) : event_(event) {}
  ~LockGuard() {
    if (event_ != nullptr) {
      const DWORD saved = GetLastError();
      SetEvent(event_);
      SetLastError(saved);
    }
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  void Dismiss() { event_ = nullptr; }

 private:
  HANDLE event_;
};

// A successful wait takes the lock; a time-out or a failed wait does not.
bool TakeLock(HANDLE event) {
  return WaitForSingleObject(event, kPolicyAreaLockTimeoutMs) == WAIT_OBJECT_0;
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

CPolicyArea::~CPolicyArea() { Close(); }

uint32_t CPolicyArea::OpenUnchecked() {
  Close();
  qud::UniqueHandle lock(OpenEventW(EVENT_ALL_ACCESS, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return LastError();
  // A time-out leaves the event to its holder: the handle closes unsignalled.
  if (!TakeLock(lock.Get())) return MO_E_LOCK_TIMEOUT;
  LockGuard guard(lock.Get());

  qud::UniqueHandle mapping(
      OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE, kPolicyAreaName));
  if (!mapping) return LastError();
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kViewSize));
  if (!view) return LastError();

  guard.Dismiss();
  lock_ = std::move(lock);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  holdsLock_ = true;
  return 0;
}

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
  view_.Reset();
  mapping_.Reset();
  if (holdsLock_) {
    SetEvent(lock_.Get());
    holdsLock_ = false;
  }
  lock_.Reset();
  return 0;
}

std::optional<pa::SlotRef> CPolicyArea::LookupSlot(_ACN_POLICY_TYPE type) const {
  return pa::FindSlot(View(), View() ? kViewSize : 0, static_cast<uint32_t>(type));
}

uint8_t* CPolicyArea::SlotData(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status) const {
  const auto found = LookupSlot(type);
  if (!found) return nullptr;
  return SlotData(*found, status);
}

uint8_t* CPolicyArea::SlotData(const pa::SlotRef& found, _ACN_POLICY_STATUS status) const {
  if (View() == nullptr || status != 0) return nullptr;
  // The directory is shared memory: a region that would reach past the view
  // or into the directory is treated as no region at all.
  if (!pa::RegionInView(found.slot, kViewSize)) return nullptr;
  return View() + found.slot.dataOffset;
}

std::optional<PolicyAreaHeader> CPolicyArea::Header() const {
  return pa::DecodeHeader(View(), View() ? kViewSize : 0);
}

std::optional<PolicyAreaSlot> CPolicyArea::Slot(size_t index) const {
  return pa::DecodeSlot(View(), View() ? kViewSize : 0, index);
}

uint32_t CPolicyArea::Create() { return Create(PolicyAreaAccounts{}); }

uint32_t CPolicyArea::Create(const PolicyAreaAccounts& accounts) {
  Close();
  AreaSecurity security;
  if (const uint32_t built = security.Build(accounts); built != 0) return built;

  SECURITY_ATTRIBUTES eventAttributes = security.Attributes(/*inheritable=*/false);
  qud::UniqueHandle lock(CreateEventW(&eventAttributes, /*bManualReset=*/FALSE,
                                      /*bInitialState=*/TRUE, kPolicyAreaLockName));
  if (!lock) return LastError();

  SECURITY_ATTRIBUTES mappingAttributes = security.Attributes(/*inheritable=*/true);
  qud::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, &mappingAttributes, PAGE_READWRITE,
                                               0, kViewSize, kPolicyAreaName));
  if (!mapping) return LastError();
  // Read before any other call: a fresh paging-file section is all zero.
  const bool mappingExisted = GetLastError() == ERROR_ALREADY_EXISTS;

  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kViewSize));
  if (!view) return LastError();

  // Peers can open both objects as soon as they exist (other processes may
  // still hold them from an earlier owner), so the area is inspected and
  // initialised only under the lock.
  if (!TakeLock(lock.Get())) return MO_E_LOCK_TIMEOUT;
  {
    LockGuard guard(lock.Get());
    uint8_t* bytes = static_cast<uint8_t*>(view.Get());
    const auto header = pa::DecodeHeader(bytes, kViewSize);
    if (!header || !pa::IsValidHeader(*header)) {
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
  holdsLock_ = false;  // the owner keeps the event handle, not the lock
  return 0;
}

uint32_t MoReadAreaDirectory(PolicyAreaDirectory* directory) {
  if (directory == nullptr) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  // Without the header check: an invalid header is worth displaying.
  if (const uint32_t opened = area.OpenUnchecked(); opened != 0) return opened;
  PolicyAreaDirectory read{};
  read.header = *area.Header();  // the view is whole: both always decode
  read.headerValid = pa::IsValidHeader(read.header);
  for (size_t i = 0; i < pa::kSlotCount; ++i) read.slots[i] = *area.Slot(i);
  *directory = read;
  return area.Close();
}

uint32_t MoProbeAreaLock(DWORD timeoutMs) {
  qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaLockName));
  if (!lock) return LastError();
  if (WaitForSingleObject(lock.Get(), timeoutMs) != WAIT_OBJECT_0) return MO_E_LOCK_TIMEOUT;
  SetEvent(lock.Get());
  return 0;
}

uint32_t MoReleaseAreaLock() {
  qud::UniqueHandle lock(OpenEventW(EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return LastError();
  if (!SetEvent(lock.Get())) return LastError();
  return 0;
}
