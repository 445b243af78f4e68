// Fuzzes the policy area's format code over views of any size, in two modes
// chosen by the first input byte's low bit:
//  - raw: the rest of the input is the whole view (run with -max_len above
//    0x800 plus a few records, as scripts/fuzz.sh does, so that regions
//    inside the view and their records are reached);
//  - laid out: a view of the data start plus 1 to 8 records holding the
//    initial directory, with 1 to 4 defined slots given the input's data
//    offsets (near the data start, so their regions overlap), capacities and
//    counts; the rest of the input fills the records.
// For every type of the initial directory and one taken from the input, the
// lookup must return the first matching defined slot; the records read from
// its region (at most min(count, capacity), only inside the view) are written
// back into a copy of the view and must read back equal; each key found in
// place is the map's entry, and records that stand as a publication leaves
// them are rewritten byte for byte by publishing their map. A fresh view
// initialised from scratch must hold the initial directory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "policyarea/PolicyAreaFormat.h"

namespace pa = qud::policyarea;

namespace {

using Map = std::map<std::u16string, std::u16string>;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckLookup(const std::vector<uint8_t>& view, uint32_t type) {
  const auto found = pa::FindSlot(view.data(), view.size(), type);
  if (!found) {
    for (size_t i = 0; i < pa::kDefinedSlots; ++i) {
      const auto slot = pa::DecodeSlot(view.data(), view.size(), i);
      if (!slot) break;
      Check(type == 0 || slot->type != type);
    }
    return;
  }
  Check(found->index < pa::kDefinedSlots && found->slot.type == type && type != 0);
  for (size_t i = 0; i < found->index; ++i) Check(pa::DecodeSlot(view.data(), view.size(), i)->type != type);
  if (!pa::RegionInView(found->slot, view.size())) return;

  // Read what the region holds, bounded by count, capacity and the view.
  const size_t regionSize = pa::RegionSize(found->slot);
  Check(found->slot.dataOffset >= pa::kDataStart && found->slot.dataOffset + regionSize <= view.size());
  const uint8_t* region = view.data() + found->slot.dataOffset;
  Map read;
  const size_t taken = pa::ReadRecords(region, regionSize, pa::ReadableRecords(found->slot), &read);
  Check(taken <= found->slot.count && taken <= found->slot.capacity && read.size() <= taken);

  // In-place reading: the first record of each key is the map's entry, and a
  // key of no record is found nowhere.
  for (const auto& entry : read) {
    const size_t at = pa::FindRecord(region, regionSize, taken, entry.first.data(), entry.first.size());
    Check(at < taken);
    char16_t copied[pa::kFieldUnits + 1];
    const size_t units = pa::CopyFieldText(region + at * pa::kRecordSize + pa::kRecordValue, copied, sizeof copied / 2);
    Check(std::u16string(copied, units) == entry.second);
  }
  const std::u16string absent = u"\xFFFF absent";
  Check(read.count(absent) == 1 ||
        pa::FindRecord(region, regionSize, taken, absent.data(), absent.size()) == taken);
  // Records that stand as a publication leaves them are the map, record for
  // record, and publishing it again leaves their bytes as they are.
  const bool published = pa::RecordsArePublished(region, regionSize, taken);
  if (published) Check(read.size() == taken);

  // Published back in key order, the map reads back equal.
  if (!pa::MapFitsRecords(read)) return;
  std::vector<uint8_t> copy = view;
  uint8_t* target = copy.data() + found->slot.dataOffset;
  const size_t written = pa::PublishRecords(copy.data(), copy.size(), *found, read);
  Check(written == read.size());
  if (published && taken == found->slot.count)
    Check(std::equal(copy.begin() + found->slot.dataOffset, copy.begin() + found->slot.dataOffset + regionSize,
                     view.begin() + found->slot.dataOffset));
  const auto again = pa::FindSlot(copy.data(), copy.size(), type);
  Check(again && again->slot.count == written);
  Map back;
  pa::ReadRecords(target, regionSize, pa::ReadableRecords(again->slot), &back);
  Check(back == read);
  // Records stand in ascending key order.
  for (size_t i = 1; i < written; ++i)
    Check(pa::DecodeField<std::u16string>(target + (i - 1) * pa::kRecordSize) <
          pa::DecodeField<std::u16string>(target + i * pa::kRecordSize));
}

void CheckInitialised(size_t size) {
  std::vector<uint8_t> view(size, 0xCC);
  const bool ok = pa::InitialiseArea(view.data(), view.size());
  Check(ok == (size >= pa::kDirectoryEnd));
  if (!ok) return;
  const auto header = pa::DecodeHeader(view.data(), view.size());
  Check(header && pa::IsValidHeader(*header));
  for (size_t i = 0; i < pa::kSlotCount; ++i) {
    const auto slot = pa::DecodeSlot(view.data(), view.size(), i);
    Check(slot && slot->count == 0 && slot->reserved == 0);
    Check(i < pa::kDefinedSlots ? slot->type == pa::kInitialDirectory[i].type &&
                                      slot->dataOffset == pa::kInitialDirectory[i].dataOffset &&
                                      slot->capacity == pa::kInitialDirectory[i].capacity
                                : slot->type == 0 && slot->dataOffset == 0);
  }
  for (size_t i = pa::kDirectoryEnd; i < size; ++i) Check(view[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool laidOut = data[0] & 1;
  const uint32_t extraType = qud::LoadLe16(data + 1) | (static_cast<uint32_t>(data[0] & 0x80) << 9);
  data += 3;
  size -= 3;

  std::vector<uint8_t> view;
  if (!laidOut) {
    view.assign(data, data + size);
  } else if (size >= 1 && size >= 1 + 6 * (1 + (data[0] >> 3) % 4)) {
    const size_t records = 1 + data[0] % 8;
    const size_t attacked = 1 + (data[0] >> 3) % 4;
    view.assign(pa::kDataStart + records * pa::kRecordSize, 0);
    Check(pa::WriteHeaderAndDirectory(view.data(), view.size()));
    const uint8_t* p = data + 1;
    for (size_t n = 0; n < attacked; ++n, p += 6) {
      // Each slot: index, capacity, count, data offset in steps of 16 bytes
      // around the data start; several slots may share bytes of one region.
      const size_t index = p[0] % pa::kDefinedSlots;
      pa::PolicyAreaSlot slot = *pa::DecodeSlot(view.data(), view.size(), index);
      slot.capacity = qud::LoadLe16(p + 1);
      slot.count = qud::LoadLe16(p + 3);
      slot.dataOffset = static_cast<uint32_t>(pa::kDataStart + (int{p[5]} - 128) * 16);
      Check(pa::EncodeSlot(slot, view.data(), view.size(), index));
    }
    const size_t used = static_cast<size_t>(p - data);
    const size_t fill = std::min(size - used, view.size() - pa::kDataStart);
    std::memcpy(view.data() + pa::kDataStart, p, fill);
  }

  const auto header = pa::DecodeHeader(view.data(), view.size());
  Check(header.has_value() == (view.size() >= pa::kHeaderSize));
  if (header) {
    std::vector<uint8_t> copy(pa::kHeaderSize);
    Check(pa::EncodeHeader(*header, copy.data(), copy.size()));
    Check(std::memcmp(copy.data(), view.data(), pa::kHeaderSize) == 0);
  }

  for (const pa::InitialSlot& row : pa::kInitialDirectory) CheckLookup(view, row.type);
  CheckLookup(view, extraType);
  CheckLookup(view, 0);
  CheckInitialised(view.size());
  return 0;
}
