// Policy map exchange: whole maps into and out of the policy area, each
// under the area's lock from Open to Close.
#include "policyarea/Policy.h"

#include <new>

#include "policyarea/PolicyArea.h"

namespace pa = qud::policyarea;

uint32_t CPolicy::Set(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map) {
  if (map == nullptr) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  if (const uint32_t opened = area.Open(); opened != 0) return opened;

  const auto found = area.LookupSlot(type);
  if (!found) return MO_E_NO_SLOT;
  // Unsigned: the entry count against the slot's 16-bit capacity.
  if (map->size() > found->slot.capacity) return MO_E_TOO_MANY_ENTRIES;
  // A text longer than 511 characters has no room in its record: the map is
  // refused whole before anything is written, rather than cut.
  if (!pa::MapFitsRecords(*map)) return MO_E_TOO_MANY_ENTRIES;
  uint8_t* region = area.SlotData(type, status);
  if (region == nullptr) return MO_E_NO_REGION;

  const size_t written = pa::WriteRecords(region, pa::RegionSize(found->slot), *map);
  // The count published is the number of records written; for every slot of
  // a valid directory that is the map's size.
  pa::StoreSlotCount(area.View(), CPolicyArea::kViewSize, found->index, static_cast<uint16_t>(written));
  return area.Close();
}

uint32_t CPolicy::Get(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map) {
  if (map == nullptr) return ERROR_INVALID_PARAMETER;
  CPolicyArea area;
  if (const uint32_t opened = area.Open(); opened != 0) return opened;

  const auto found = area.LookupSlot(type);
  if (!found) return MO_E_NO_SLOT;
  const uint8_t* region = area.SlotData(type, status);
  if (region == nullptr) return MO_E_NO_REGION;

  // Read into a map of our own, then move its nodes over: a failure part way
  // inserts nothing into the caller's map, and the merge neither allocates
  // nor replaces a key the caller's map already holds.
  PolicyMap read;
  try {
    pa::ReadRecords(region, pa::RegionSize(found->slot), pa::ReadableRecords(found->slot), &read);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  area.Close();
  map->merge(read);
  return 0;
}

uint32_t MoSetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map) {
  return CPolicy().Set(type, status, map);
}

uint32_t MoGetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map) {
  return CPolicy().Get(type, status, map);
}
