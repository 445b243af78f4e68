/*
 * Translates the area's header and directory slots between little-endian bytes and plain structs,
 * and checks data regions and their records. The slot functions find their bytes through
 * SlotPosition, so a short view or a bad index fails before a byte is touched. FindSlot turns a
 * type into an index and a decoded copy of the slot; the copy's offset and capacity are still
 * unchecked, and RegionInView has to accept them before the region is used. No state is kept
 * between calls and no lock is taken here, so exclusion is up to the caller.
 */
#include "policyarea/PolicyAreaFormat.h"

namespace qud::policyarea {

namespace {
// The byte offset of slot `index` if the whole slot lies inside the view.
std::optional<size_t> SlotPosition(size_t size, size_t index) {
  if (index >= kSlotCount) return std::nullopt;
  // Slot 48 starts at 12 + 48 x 14 = 684, so a view needs 698 bytes to hold it. The index is
  // bounded first, which keeps this product small.
  const size_t at = kDirectoryOffset + index * kSlotSize;
  if (size < at + kSlotSize) return std::nullopt;
  return at;
}
}  // namespace

std::optional<PolicyAreaHeader> DecodeHeader(const uint8_t* view, size_t size) {
  if (view == nullptr || size < kHeaderOffset + kHeaderSize) return std::nullopt;
  const uint8_t* p = view + kHeaderOffset;
  return PolicyAreaHeader{LoadLe32(p + kHeaderMagic), LoadLe32(p + kHeaderTotalSize),
                          LoadLe16(p + kHeaderSlotCount), LoadLe16(p + kHeaderDefinedSlots)};
}

bool EncodeHeader(const PolicyAreaHeader& header, uint8_t* view, size_t size) {
  if (view == nullptr || size < kHeaderOffset + kHeaderSize) return false;
  uint8_t* p = view + kHeaderOffset;
  StoreLe32(p + kHeaderMagic, header.magic);
  StoreLe32(p + kHeaderTotalSize, header.totalSize);
  StoreLe16(p + kHeaderSlotCount, header.slotCount);
  StoreLe16(p + kHeaderDefinedSlots, header.definedSlots);
  return true;
}

bool IsValidHeader(const PolicyAreaHeader& header) {
  // Equality matters for the two counts as well: FindSlot scans by the compiled-in kDefinedSlots,
  // not by the number the header gives.
  const PolicyAreaHeader expected = ExpectedHeader();
  return header.magic == expected.magic && header.totalSize == expected.totalSize &&
         header.slotCount == expected.slotCount && header.definedSlots == expected.definedSlots;
}

std::optional<PolicyAreaSlot> DecodeSlot(const uint8_t* view, size_t size, size_t index) {
  const auto at = SlotPosition(size, index);
  if (view == nullptr || !at) return std::nullopt;
  const uint8_t* p = view + *at;
  return PolicyAreaSlot{LoadLe16(p + kSlotType),     LoadLe16(p + kSlotOwnOffset),
                        LoadLe32(p + kSlotDataOffset), LoadLe16(p + kSlotCapacity),
                        LoadLe16(p + kSlotRecordCount), LoadLe16(p + kSlotReserved)};
}

bool EncodeSlot(const PolicyAreaSlot& slot, uint8_t* view, size_t size, size_t index) {
  const auto at = SlotPosition(size, index);
  if (view == nullptr || !at) return false;
  uint8_t* p = view + *at;
  StoreLe16(p + kSlotType, slot.type);
  StoreLe16(p + kSlotOwnOffset, slot.slotOffset);
  StoreLe32(p + kSlotDataOffset, slot.dataOffset);
  StoreLe16(p + kSlotCapacity, slot.capacity);
  StoreLe16(p + kSlotRecordCount, slot.count);
  StoreLe16(p + kSlotReserved, slot.reserved);
  return true;
}

bool StoreSlotCount(uint8_t* view, size_t size, size_t index, uint16_t count) {
  const auto at = SlotPosition(size, index);
  if (view == nullptr || !at) return false;
  StoreLe16(view + *at + kSlotRecordCount, count);
  return true;
}

bool StoreSlotCountWhole(uint8_t* view, size_t size, size_t index, uint16_t count) {
  const auto at = SlotPosition(size, index);
  if (view == nullptr || !at) return false;
  uint8_t* p = view + *at + kSlotRecordCount;
  static_assert((kDirectoryOffset + kSlotRecordCount) % 2 == 0 && kSlotSize % 2 == 0,
                "every slot's count lies at an even offset");
  // The atomic store below needs a naturally aligned address. This branch keeps the ordering
  // through its fence, but does not promise that both bytes appear at once.
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint16_t) != 0) {
    StoreLe16(p, count);  // a view not aligned as the area's always is
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
  }
  // The little-endian bytes as one 16-bit value of this machine.
  const uint8_t bytes[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  // For count 0x0102 the bytes are 02 01; copying them into a native integer makes the single
  // store leave exactly that order in memory on either endianness.
  uint16_t whole;
  std::memcpy(&whole, bytes, sizeof whole);
  __atomic_store_n(reinterpret_cast<uint16_t*>(p), whole, __ATOMIC_SEQ_CST);
  return true;
}

std::optional<SlotRef> FindSlot(const uint8_t* view, size_t size, uint32_t type) {
  // Compared as 32-bit values: 0, -1 or 65536 + 165 never equal a u16 type.
  if (type == 0 || type > 0xFFFF) return std::nullopt;
  for (size_t i = 0; i < kDefinedSlots; ++i) {
    const auto slot = DecodeSlot(view, size, i);
    // A view that ends inside the defined slots stops the search here, though a match in an
    // earlier slot has already been returned.
    if (!slot) return std::nullopt;
    if (slot->type != 0 && slot->type == type) return SlotRef{i, *slot};
  }
  return std::nullopt;
}

bool WriteHeaderAndDirectory(uint8_t* view, size_t size) {
  // This one check covers all 128 slots and the header, which is why the result of EncodeSlot can
  // be ignored in the loop.
  if (view == nullptr || size < kDirectoryEnd) return false;
  for (size_t i = 0; i < kSlotCount; ++i) {
    PolicyAreaSlot slot{};
    if (i < kDefinedSlots) {
      const InitialSlot& row = kInitialDirectory[i];
      slot = PolicyAreaSlot{row.type, row.slotOffset, row.dataOffset, row.capacity, 0, 0};
    }
    EncodeSlot(slot, view, size, i);
  }
  // The header last: a reader that sees it valid sees the whole directory.
  return EncodeHeader(ExpectedHeader(), view, size);
}

bool InitialiseArea(uint8_t* view, size_t size) {
  // Checked here as well as in the callee so that a view too short for the directory is refused
  // before the memset changes it.
  if (view == nullptr || size < kDirectoryEnd) return false;
  std::memset(view, 0, size);
  return WriteHeaderAndDirectory(view, size);
}

size_t FieldLength(const uint8_t* field) {
  size_t units = 0;
  while (units < kFieldUnits && LoadLe16(field + 2 * units) != 0) ++units;
  return units;
}

bool RecordsArePublished(const uint8_t* region, size_t regionSize, size_t records) {
  // Dividing avoids an overflowing product: a region of 0x100000 bytes allows 512 records. Zero
  // records in a non-null region count as published.
  if (region == nullptr || records > regionSize / kRecordSize) return false;
  size_t previousLength = 0;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t* key = region + i * kRecordSize + kRecordKey;
    const size_t keyLength = FieldLength(key);
    if (keyLength > kMaxTextUnits || FieldLength(region + i * kRecordSize + kRecordValue) > kMaxTextUnits)
      return false;
    if (i > 0) {
      // The previous key must sort strictly before this one.
      const uint8_t* previous = key - kRecordSize;
      // Finds the first differing unit. "ab" before "abc" stops at u = 2 and is decided by length;
      // "ab" before "ab" also stops there, but the lengths are equal, so a duplicate key is
      // refused.
      size_t u = 0;
      while (u < previousLength && u < keyLength && LoadLe16(previous + 2 * u) == LoadLe16(key + 2 * u)) ++u;
      const bool less = u < previousLength && u < keyLength ? LoadLe16(previous + 2 * u) < LoadLe16(key + 2 * u)
                                                             : previousLength < keyLength;
      if (!less) return false;
    }
    previousLength = keyLength;
  }
  return true;
}

bool RegionInView(const PolicyAreaSlot& slot, size_t size) {
  // 64-bit sums: a 32-bit offset plus 512 records cannot wrap.
  const uint64_t begin = slot.dataOffset;
  const uint64_t end = begin + uint64_t{slot.capacity} * kRecordSize;
  // The lower bound keeps record writes off the header, the directory and the holder record. Slot
  // 0 of the initial directory spans 0x800 to 0x2800.
  return begin >= kDataStart && end <= size;
}

}  // namespace qud::policyarea
