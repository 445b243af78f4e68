// The area lock's own cost: one Open and Close of the area object against
// the floor [A], which makes the same calls bare in the order before the
// record moved next to the wait (wait, open and map, header, unmap and
// close, signal), and the bare calls in the order Open and Close make them
// now (open and map, wait, record, clear, signal, unmap and close): the
// reorder alone, timed in the same rounds. And Open and Close with the
// lock's mutex against the same without it (the protocol before the mutex,
// through the lock's seam), with the bare calls of the take with the mutex:
// the wait-all, the record, its clearing, the signal and the mutex's
// release.
#include <memory>

#include "BenchGroup.h"
#include "Floors.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"
#include "policyarea/PolicyAreaFormat.h"

namespace qudbench {

namespace {

namespace pa = qud::policyarea;

// The calls of Open and Close in their order, bare: the mapping and the view
// before the wait, the holder word stored right after it and cleared before
// the signal, the view and the handles released after it. With a mutex, the
// wait is the wait-all on mutex and event, and the mutex is released after
// the signal.
bool RecordedAreaSequence(HANDLE mutex = nullptr) {
  qud::UniqueHandle lock(OpenEventW(EVENT_ALL_ACCESS, /*bInheritHandle=*/FALSE, kPolicyAreaLockName));
  if (!lock) return false;
  qud::UniqueHandle mapping(
      OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, /*bInheritHandle=*/FALSE, kPolicyAreaName));
  if (!mapping) return false;
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, pa::kAreaSize));
  if (!view) return false;
  auto* bytes = static_cast<uint8_t*>(view.Get());
  const LONG64 own = static_cast<LONG64>(pa::HolderWord(GetCurrentProcessId(), 1));
  const HANDLE both[2] = {mutex, lock.Get()};
  const DWORD waited = mutex != nullptr
                           ? WaitForMultipleObjects(2, both, /*bWaitAll=*/TRUE, kPolicyAreaLockTimeoutMs)
                           : WaitForSingleObject(lock.Get(), kPolicyAreaLockTimeoutMs);
  if (waited != WAIT_OBJECT_0) return false;
  auto* word = reinterpret_cast<volatile LONG64*>(bytes + pa::kHolderOffset);
  const auto header = pa::DecodeHeader(bytes, pa::kAreaSize);
  const bool ok = header && pa::IsValidHeader(*header);
  InterlockedExchange64(word, own);
  InterlockedCompareExchange64(word, 0, own);
  SetEvent(lock.Get());
  if (mutex != nullptr) ReleaseMutex(mutex);
  return ok;  // then the view is unmapped and both handles closed
}

class AreaLockGroup : public BenchGroup {
 public:
  AreaLockGroup(BenchTable& table, const Floors& floors) : table_(table), floors_(LocalFloors(table, floors)) {
    table.AddSection("the area lock: Open + Close against the calls in the old order [A]");
    openClose_ = table.Add("CPolicyArea Open + Close (linked in)", floors_.area);
    reordered_ = table.Add("  the same calls bare, in Open's and Close's order", floors_.area);
    withoutMutex_ = table.Add("Open + Close without the mutex (as before it)", floors_.area);
    table.AddAgainst("  with the mutex against without (goal 1.10)", openClose_, withoutMutex_);
    mutexBare_ = table.Add("  the calls bare with the mutex", floors_.area);
    probe_ = table.Add("MoProbeAreaLock(0), the lock free (records itself)");
  }
  std::string Name() const override { return "arealock"; }
  bool SetUp() override {
    mutex_.Reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, /*bInheritHandle=*/FALSE, kPolicyAreaLockMutexName));
    return static_cast<bool>(mutex_);
  }
  bool Iterate() override {
    flip_ = !flip_;
    return RunPairs(table_,
                    {{floors_.area, [] { return AreaSequence(); }},
                     {openClose_,
                      [] {
                        CPolicyArea area;
                        return area.Open() == 0 && area.Close() == 0;
                      }},
                     {floors_.area, [] { return AreaSequence(); }},
                     {reordered_, [] { return RecordedAreaSequence(); }},
                     {openClose_,
                      [] {
                        CPolicyArea area;
                        return area.Open() == 0 && area.Close() == 0;
                      }},
                     {withoutMutex_,
                      [] {
                        AreaLockCallTable().withoutMutex = true;
                        CPolicyArea area;
                        const bool ok = area.Open() == 0 && area.Close() == 0;
                        AreaLockCallTable().withoutMutex = false;
                        return ok;
                      }},
                     {floors_.area, [] { return AreaSequence(); }},
                     {mutexBare_, [this] { return RecordedAreaSequence(mutex_.Get()); }}},
                    flip_) &&
           table_.Time(probe_, [] { return MoProbeAreaLock(0) == 0; });
  }

 private:
  BenchTable& table_;
  Floors floors_;
  size_t openClose_, reordered_, withoutMutex_, mutexBare_, probe_;
  qud::UniqueHandle mutex_;
  bool flip_ = false;
};

}  // namespace

void AddAreaLockGroup(BenchTable& table, const Floors& floors, Groups* groups) {
  groups->push_back(std::make_unique<AreaLockGroup>(table, floors));
}

}  // namespace qudbench
