// Policy map exchange: whole maps into and out of the policy area, each
// under the area's lock from Open to Close.
#include "policyarea/Policy.h"

#include <atomic>
#include <cassert>
#include <new>
#include <string>

#include "policyarea/PolicyArea.h"

namespace pa = qud::policyarea;

namespace {

// The checks of a publication after the slot is found, in the order of Set.
uint32_t CheckFits(const pa::SlotRef& found, const PolicyMap& map) {
  // Unsigned: the entry count against the slot's 16-bit capacity.
  if (map.size() > found.slot.capacity) return MO_E_TOO_MANY_ENTRIES;
  // A text longer than 511 characters has no room in its record: the map is
  // refused whole before anything is written, rather than cut.
  if (!pa::MapFitsRecords(map)) return MO_E_TOO_MANY_ENTRIES;
  return 0;
}

// Writes the map into the slot found; the count published is the number of
// records written, which for every slot of a valid directory is the map's
// size. A writer that stops part way leaves count 0 (PublishRecords).
void Publish(const CPolicyArea& area, const pa::SlotRef& found, uint8_t* region, const PolicyMap& map) {
  pa::PublishRecords(area.View(), area.ViewSize(), found, region, map);
}

// Reads the records of the slot found into a map of its own.
uint32_t ReadInto(const uint8_t* region, const pa::SlotRef& found, PolicyMap* read) {
  try {
    pa::ReadRecords(region, pa::RegionSize(found.slot), pa::ReadableRecords(found.slot), read);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

// Opens the area and finds type's slot and its mapped region: the first
// steps of every operation that reads before it may write.
uint32_t OpenSlot(CPolicyArea* area, _ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                  pa::SlotRef* found, uint8_t** region) {
  if (const uint32_t opened = area->Open(); opened != 0) return opened;
  const auto slot = area->LookupSlot(type);
  if (!slot) return MO_E_NO_SLOT;
  *found = *slot;
  return area->SlotRegion(*found, status, region);
}

// The records a reader may look at in place: those ReadRecords would insert,
// min(count, capacity), whole records of the region only.
PolicyRecords RecordsOf(uint8_t* region, const pa::SlotRef& found) {
  const size_t regionSize = pa::RegionSize(found.slot);
  size_t count = pa::ReadableRecords(found.slot);
  if (count > regionSize / pa::kRecordSize) count = regionSize / pa::kRecordSize;
  return PolicyRecords(region, regionSize, count);
}

}  // namespace

uint32_t CPolicy::Set(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map) {
  if (map == nullptr) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  if (const uint32_t opened = area.Open(); opened != 0) return opened;

  // The slot is decoded once: its capacity and its offset come from one copy.
  const auto found = area.LookupSlot(type);
  if (!found) return MO_E_NO_SLOT;
  if (const uint32_t fits = CheckFits(*found, *map); fits != 0) return fits;
  uint8_t* region = nullptr;
  if (const uint32_t mapped = area.SlotRegion(*found, status, &region); mapped != 0) return mapped;

  area.RecordPublishing(type);
  Publish(area, *found, region, *map);
  return area.Close();
}

uint32_t CPolicy::Get(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map) {
  if (map == nullptr) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  pa::SlotRef found{};
  uint8_t* region = nullptr;
  if (const uint32_t opened = OpenSlot(&area, type, status, &found, &region); opened != 0) return opened;

  // Read into a map of our own, then move its nodes over: a failure part way
  // inserts nothing into the caller's map, and the merge neither allocates
  // nor replaces a key the caller's map already holds.
  PolicyMap read;
  if (const uint32_t readResult = ReadInto(region, found, &read); readResult != 0) return readResult;
  area.Close();
  map->merge(read);
  return 0;
}

size_t PolicyRecords::Find(const wchar_t* key) const {
  return pa::FindRecord(region_, regionSize_, count_, key, std::char_traits<wchar_t>::length(key));
}

size_t PolicyRecords::CopyValue(size_t i, wchar_t* out, size_t capacity) const {
  assert(i < count_ && "a record that was read");
  return pa::CopyFieldText(region_ + i * pa::kRecordSize + pa::kRecordValue, out, capacity);
}

uint32_t CPolicy::Read(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                       const std::function<void(const PolicyRecords& records)>& read) {
  if (!read) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  pa::SlotRef found{};
  uint8_t* region = nullptr;
  if (const uint32_t opened = OpenSlot(&area, type, status, &found, &region); opened != 0) return opened;

  read(RecordsOf(region, found));
  return area.Close();
}

uint32_t CPolicy::Update(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                         const std::function<uint32_t(PolicyMap* map)>& change) {
  if (!change) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  pa::SlotRef found{};
  uint8_t* region = nullptr;
  if (const uint32_t opened = OpenSlot(&area, type, status, &found, &region); opened != 0) return opened;

  PolicyMap map;
  if (const uint32_t readResult = ReadInto(region, found, &map); readResult != 0) return readResult;
  uint32_t changed = 0;
  try {
    changed = change(&map);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (changed != 0) return changed;
  if (const uint32_t fits = CheckFits(found, map); fits != 0) return fits;
  area.RecordPublishing(type);
  Publish(area, found, region, map);
  return area.Close();
}

uint32_t CPolicy::UpdateValue(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const wchar_t* key,
                              const wchar_t* value,
                              const std::function<uint32_t(const PolicyRecords& records)>& check) {
  if (key == nullptr || value == nullptr || !check) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  pa::SlotRef found{};
  uint8_t* region = nullptr;
  if (const uint32_t opened = OpenSlot(&area, type, status, &found, &region); opened != 0) return opened;

  const PolicyRecords records = RecordsOf(region, found);
  const size_t count = records.Count();
  if (const uint32_t checked = check(records); checked != 0) return checked;
  const size_t index = records.Find(key);
  if (index == records.Count()) return ERROR_NOT_FOUND;  // a key is never added
  const size_t valueUnits = std::char_traits<wchar_t>::length(value);

  // Records as a publication leaves them, under a count that is their
  // number: the changed map is these records with one value changed.
  if (found.slot.count == count &&
      pa::RecordsArePublished(region, pa::RegionSize(found.slot), count)) {
    if (valueUnits > pa::kMaxTextUnits) return MO_E_TOO_MANY_ENTRIES;
    area.RecordPublishing(type);
    // As PublishRecords: count 0 while the record is written, then back.
    pa::StoreSlotCountWhole(area.View(), area.ViewSize(), found.index, 0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    pa::EncodeField(region + index * pa::kRecordSize + pa::kRecordValue, value, valueUnits);
    pa::StoreSlotCountWhole(area.View(), area.ViewSize(), found.index, static_cast<uint16_t>(count));
    return area.Close();
  }

  PolicyMap map;
  if (const uint32_t readResult = ReadInto(region, found, &map); readResult != 0) return readResult;
  try {
    map.find(key)->second = value;  // the first record of the key is the map's entry
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (const uint32_t fits = CheckFits(found, map); fits != 0) return fits;
  area.RecordPublishing(type);
  Publish(area, found, region, map);
  return area.Close();
}

uint32_t MoSetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map) {
  return CPolicy().Set(type, status, map);
}

uint32_t MoGetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map) {
  return CPolicy().Get(type, status, map);
}

uint32_t MoReadPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                      const std::function<void(const PolicyRecords& records)>& read) {
  return CPolicy().Read(type, status, read);
}

uint32_t MoUpdatePolicyValue(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const wchar_t* key,
                             const wchar_t* value,
                             const std::function<uint32_t(const PolicyRecords& records)>& check) {
  return CPolicy().UpdateValue(type, status, key, value, check);
}

uint32_t MoUpdatePolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                        const std::function<uint32_t(PolicyMap* map)>& change) {
  return CPolicy().Update(type, status, change);
}
