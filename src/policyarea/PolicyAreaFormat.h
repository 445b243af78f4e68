// The policy area's bytes: header, directory, data regions and records.
//
// Pure byte code over (pointer, length): no windows.h and no assumption on
// the width of wchar_t, so that it also builds natively for fuzzing. Text is
// 16-bit code units; the Win32 shell (PolicyArea.cpp, Policy.cpp) hands in
// std::wstring maps, whose wchar_t is 16 bits on Windows.
//
//   offset      size      part
//   0           12        header: u32 magic 0x56544D4F | u32 total size
//                         0x2800000 | u16 slot count 128 | u16 defined 49
//   12          1792      directory: 128 slots of 14 bytes, no gaps
//   0x70C       244       zero, but for the holder record while the lock is
//                         held (see below)
//   0x800       ...       data regions at the offsets the directory gives
//
// Slot (14 bytes): u16 type (0 = empty) | u16 slot offset (12 + 14 x index,
// written once, never read) | u32 data offset | u16 capacity (records) |
// u16 count (records of the last map written) | u16 reserved 0.
//
// Record (2048 bytes): key, 512 code units | value, 512 code units. Each text
// is at most 511 units followed by a zero unit; units after the terminator
// are left from earlier writes and carry nothing.
//
// All integers are little-endian. Nothing here trusts the bytes it reads:
// every region is checked to lie wholly inside the given view before use.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "common/LittleEndian.h"

namespace qud::policyarea {

// ---- Area -------------------------------------------------------------------
constexpr uint32_t kMagic = 0x56544D4F;  // "OMTV" in area order
constexpr uint32_t kAreaSize = 0x2800000;
constexpr uint16_t kSlotCount = 128;
constexpr uint16_t kDefinedSlots = 49;

constexpr size_t kHeaderOffset = 0;
constexpr size_t kHeaderSize = 12;
constexpr size_t kDirectoryOffset = kHeaderOffset + kHeaderSize;
constexpr size_t kSlotSize = 14;
constexpr size_t kDirectorySize = kSlotSize * kSlotCount;
constexpr size_t kDirectoryEnd = kDirectoryOffset + kDirectorySize;
constexpr size_t kDataStart = 0x800;

static_assert(kAreaSize == 41943040, "the area is 40 MiB");
static_assert(kDirectorySize == 1792 && kDirectoryEnd == 0x70C, "directory bounds");
static_assert(kDataStart - kDirectoryEnd == 244, "zero gap before the data regions");

// Header field offsets.
constexpr size_t kHeaderMagic = 0;
constexpr size_t kHeaderTotalSize = 4;
constexpr size_t kHeaderSlotCount = 8;
constexpr size_t kHeaderDefinedSlots = 10;
static_assert(kHeaderDefinedSlots + 2 == kHeaderSize, "header fields fill 12 bytes");

// Slot field offsets.
constexpr size_t kSlotType = 0;
constexpr size_t kSlotOwnOffset = 2;
constexpr size_t kSlotDataOffset = 4;
constexpr size_t kSlotCapacity = 8;
constexpr size_t kSlotRecordCount = 10;
constexpr size_t kSlotReserved = 12;
static_assert(kSlotReserved + 2 == kSlotSize, "slot fields fill 14 bytes");

// ---- Holder record ------------------------------------------------------------
// While a process of this library holds the lock it records itself in the
// spare bytes behind the directory, and zeroes them again before it releases
// the lock: whoever reads the area under the lock finds them zero.
//   0x710  u64  holder: low 32 bits the process id, high 32 bits the low 32
//               bits of the process's creation time (a reused id is not the
//               holder); 0 = none recorded
//   0x718  u32  the policy type the holder is publishing; 0 = not writing
//   0x71C  u32  the system tick count (ms) when the holder took the lock
// The holder word is 8-byte aligned for interlocked access.
constexpr size_t kHolderOffset = 0x710;
constexpr size_t kHolderTypeOffset = kHolderOffset + 8;
constexpr size_t kHolderSinceOffset = kHolderTypeOffset + 4;
constexpr size_t kHolderRecordEnd = kHolderSinceOffset + 4;
static_assert(kHolderOffset >= kDirectoryEnd && kHolderRecordEnd <= kDataStart, "record in the spare bytes");
static_assert(kHolderOffset % 8 == 0, "the holder word is 8-byte aligned");

struct HolderRecord {
  uint32_t processId;
  uint32_t creationLow;
  uint32_t type;
  uint32_t sinceTick;
};
static_assert(std::is_trivially_copyable_v<HolderRecord>, "a plain value");

constexpr uint64_t HolderWord(uint32_t processId, uint32_t creationLow) {
  return (uint64_t{creationLow} << 32) | processId;
}
constexpr uint32_t HolderProcessId(uint64_t word) { return static_cast<uint32_t>(word); }
constexpr uint32_t HolderCreationLow(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

// ---- Records ----------------------------------------------------------------
constexpr size_t kFieldUnits = 512;
constexpr size_t kMaxTextUnits = kFieldUnits - 1;  // room for the terminator
constexpr size_t kFieldSize = kFieldUnits * 2;
constexpr size_t kRecordKey = 0;
constexpr size_t kRecordValue = kRecordKey + kFieldSize;
constexpr size_t kRecordSize = kRecordValue + kFieldSize;
constexpr size_t kMaxRecords = 512;  // no slot holds more; a write stops here

static_assert(kFieldSize == 1024 && kRecordSize == 2048, "record layout");

// ---- Decoded forms ------------------------------------------------------------
// Values, never overlaid on the shared bytes: decoded from and encoded to
// them explicitly.
struct PolicyAreaHeader {
  uint32_t magic;
  uint32_t totalSize;
  uint16_t slotCount;
  uint16_t definedSlots;
};

struct PolicyAreaSlot {
  uint16_t type;
  uint16_t slotOffset;
  uint32_t dataOffset;
  uint16_t capacity;
  uint16_t count;
  uint16_t reserved;
};

// A slot found in the directory, with its index (where its count lives).
struct SlotRef {
  size_t index;
  PolicyAreaSlot slot;
};

static_assert(std::is_trivially_copyable_v<PolicyAreaHeader> &&
                  std::is_trivially_copyable_v<PolicyAreaSlot>,
              "decoded forms are plain values");

// ---- Initial directory --------------------------------------------------------
// The 49 defined slots as Create writes them; count and reserved are 0.
// Type 9 stands twice: lookup takes the first match (slot 18), so slot 33's
// region is never used by the map exchange.
struct InitialSlot {
  uint16_t type;
  uint16_t slotOffset;
  uint32_t dataOffset;
  uint16_t capacity;
};

// clang-format off
inline constexpr InitialSlot kInitialDirectory[kDefinedSlots] = {
    // slot: type, slot offset, data offset, capacity
    /*  0 */ {11, 12, 0x800, 4},          /*  1 */ {200, 26, 0x2800, 4},
    /*  2 */ {318, 40, 0x4800, 4},        /*  3 */ {113, 54, 0x6800, 4},
    /*  4 */ {310, 68, 0x8800, 4},        /*  5 */ {315, 82, 0xA800, 4},
    /*  6 */ {316, 96, 0xC800, 4},        /*  7 */ {321, 110, 0xE800, 4},
    /*  8 */ {322, 124, 0x10800, 4},      /*  9 */ {323, 138, 0x12800, 4},
    /* 10 */ {210, 152, 0x14800, 4},      /* 11 */ {215, 166, 0x16800, 4},
    /* 12 */ {115, 180, 0x100000, 512},   /* 13 */ {135, 194, 0x200000, 512},
    /* 14 */ {140, 208, 0x300000, 512},   /* 15 */ {145, 222, 0x400000, 512},
    /* 16 */ {150, 236, 0x500000, 512},   /* 17 */ {160, 250, 0x600000, 512},
    /* 18 */ {9, 264, 0x700000, 512},     /* 19 */ {205, 278, 0x800000, 512},
    /* 20 */ {220, 292, 0x900000, 512},   /* 21 */ {240, 306, 0xA00000, 512},
    /* 22 */ {235, 320, 0xB00000, 512},   /* 23 */ {317, 334, 0xC00000, 512},
    /* 24 */ {319, 348, 0xD00000, 512},   /* 25 */ {110, 362, 0xE00000, 512},
    /* 26 */ {42, 376, 0xF00000, 512},    /* 27 */ {112, 390, 0x1000000, 512},
    /* 28 */ {165, 404, 0x1100000, 512},  /* 29 */ {300, 418, 0x1200000, 512},
    /* 30 */ {105, 432, 0x1300000, 512},  /* 31 */ {111, 446, 0x1400000, 512},
    /* 32 */ {314, 460, 0x1500000, 512},  /* 33 */ {9, 474, 0x1600000, 512},
    /* 34 */ {91, 488, 0x1700000, 512},   /* 35 */ {312, 502, 0x1800000, 512},
    /* 36 */ {313, 516, 0x1900000, 512},  /* 37 */ {311, 530, 0x1A00000, 512},
    /* 38 */ {40, 544, 0x1B00000, 512},   /* 39 */ {29, 558, 0x1C00000, 512},
    /* 40 */ {41, 572, 0x1D00000, 512},   /* 41 */ {320, 586, 0x1E00000, 512},
    /* 42 */ {324, 600, 0x1F00000, 512},  /* 43 */ {325, 614, 0x2000000, 512},
    /* 44 */ {326, 628, 0x2100000, 512},  /* 45 */ {327, 642, 0x2200000, 512},
    /* 46 */ {328, 656, 0x2300000, 512},  /* 47 */ {329, 670, 0x2400000, 512},
    /* 48 */ {330, 684, 0x2500000, 512},
};
// clang-format on

// Every row names its own offset, and the regions lie in ascending order
// between the data start and the end of the area without overlapping.
constexpr bool InitialDirectoryIsConsistent() {
  uint64_t end = kDataStart;
  for (size_t i = 0; i < kDefinedSlots; ++i) {
    const InitialSlot& s = kInitialDirectory[i];
    if (s.type == 0 || s.slotOffset != kDirectoryOffset + kSlotSize * i) return false;
    if (s.capacity == 0 || s.capacity > kMaxRecords || s.dataOffset < end) return false;
    end = uint64_t{s.dataOffset} + uint64_t{s.capacity} * kRecordSize;
  }
  return end <= kAreaSize;
}
static_assert(InitialDirectoryIsConsistent(), "initial directory");
static_assert(kInitialDirectory[11].dataOffset + 4 * kRecordSize == 0x18800 &&
                  kInitialDirectory[48].dataOffset == 0x2500000,
              "region bounds of the small and the large slots");

// ---- Header and directory --------------------------------------------------------
// The header of a view of `size` bytes; none when the view is shorter.
std::optional<PolicyAreaHeader> DecodeHeader(const uint8_t* view, size_t size);
// Writes the header into the first 12 bytes; false when the view is shorter.
bool EncodeHeader(const PolicyAreaHeader& header, uint8_t* view, size_t size);
// All four fields exactly as Create writes them.
bool IsValidHeader(const PolicyAreaHeader& header);
constexpr PolicyAreaHeader ExpectedHeader() {
  return PolicyAreaHeader{kMagic, kAreaSize, kSlotCount, kDefinedSlots};
}

// Slot `index` (0 to 127); none when it lies outside the view.
std::optional<PolicyAreaSlot> DecodeSlot(const uint8_t* view, size_t size, size_t index);
bool EncodeSlot(const PolicyAreaSlot& slot, uint8_t* view, size_t size, size_t index);
// Stores a slot's record count, the one directory field written after Create.
bool StoreSlotCount(uint8_t* view, size_t size, size_t index, uint16_t count);

// The first of the 49 defined slots whose type equals `type`. Empty slots
// and slots 49 to 127 are never matched; a type outside 1 to 65535 matches
// nothing.
std::optional<SlotRef> FindSlot(const uint8_t* view, size_t size, uint32_t type);

// Zero-fills the whole view, then writes the header and the 128-slot
// directory (49 defined rows, 79 zero slots). False when the view is shorter
// than the directory.
bool InitialiseArea(uint8_t* view, size_t size);
// The header and directory only, for a view known to be zero already.
bool WriteHeaderAndDirectory(uint8_t* view, size_t size);

// The slot's data region of `capacity` records, if it lies wholly inside the
// view and behind the directory; its size in bytes is RegionSize(slot).
inline size_t RegionSize(const PolicyAreaSlot& slot) { return size_t{slot.capacity} * kRecordSize; }
bool RegionInView(const PolicyAreaSlot& slot, size_t size);

// The number of records a reader may take from a region: at most count and
// at most capacity.
inline size_t ReadableRecords(const PolicyAreaSlot& slot) {
  return slot.count < slot.capacity ? slot.count : slot.capacity;
}

// ---- Records ----------------------------------------------------------------------
// Writes one text and its terminator into a 512-unit field. False, with
// nothing written, for a text over 511 units.
template <class Unit>
bool EncodeField(uint8_t* field, const Unit* text, size_t units) {
  static_assert(sizeof(Unit) == 2, "text is 16-bit code units");
  if (units > kMaxTextUnits) return false;
  for (size_t i = 0; i < units; ++i) StoreLe16(field + 2 * i, static_cast<uint16_t>(text[i]));
  StoreLe16(field + 2 * units, 0);
  return true;
}

// The text of a 512-unit field, up to its first zero unit or the field's end.
template <class String>
String DecodeField(const uint8_t* field) {
  size_t units = 0;
  while (units < kFieldUnits && LoadLe16(field + 2 * units) != 0) ++units;
  String text(units, typename String::value_type{});
  for (size_t i = 0; i < units; ++i)
    text[i] = static_cast<typename String::value_type>(LoadLe16(field + 2 * i));
  return text;
}

// True when the text of a 512-unit field (up to its first zero unit or the
// field's end) is exactly the `units` code units at text, as a decoded key
// would compare equal. text holds no zero unit.
template <class Unit>
bool FieldEquals(const uint8_t* field, const Unit* text, size_t units) {
  static_assert(sizeof(Unit) == 2, "text is 16-bit code units");
  if (units > kFieldUnits) return false;
  for (size_t i = 0; i < units; ++i)
    if (text[i] == 0 || LoadLe16(field + 2 * i) != static_cast<uint16_t>(text[i])) return false;
  return units == kFieldUnits || LoadLe16(field + 2 * units) == 0;
}

// Copies the text of a 512-unit field into out, cut to capacity - 1 units and
// terminated; returns the number of units copied. capacity is at least 1.
template <class Unit>
size_t CopyFieldText(const uint8_t* field, Unit* out, size_t capacity) {
  static_assert(sizeof(Unit) == 2, "text is 16-bit code units");
  size_t n = 0;
  for (; n + 1 < capacity && n < kFieldUnits; ++n) {
    const uint16_t unit = LoadLe16(field + 2 * n);
    if (unit == 0) break;
    out[n] = static_cast<Unit>(unit);
  }
  out[n] = 0;
  return n;
}

// The index of the first of the first `records` records of a region of
// `regionSize` bytes whose key is the `units` code units at key, or the
// number of records looked at when none is: the record whose value a map
// read of these records keeps under that key (an insert never replaces).
template <class Unit>
size_t FindRecord(const uint8_t* region, size_t regionSize, size_t records, const Unit* key, size_t units) {
  const size_t limit = regionSize / kRecordSize;
  if (records > limit) records = limit;
  for (size_t i = 0; i < records; ++i)
    if (FieldEquals(region + i * kRecordSize + kRecordKey, key, units)) return i;
  return records;
}

// The number of units before the field's first zero unit; kFieldUnits when
// it has none.
size_t FieldLength(const uint8_t* field);

// True when the first `records` records of a region of `regionSize` bytes
// stand as a publication leaves them: every key and every value ends within
// its field (at most 511 units) and the keys ascend strictly by code units.
// Such records are, record for record, the map a read of them gives, and
// publishing that map again writes the bytes they already hold.
bool RecordsArePublished(const uint8_t* region, size_t regionSize, size_t records);

// True when every key and every value of the map fits a record field.
template <class Map>
bool MapFitsRecords(const Map& map) {
  for (const auto& entry : map)
    if (entry.first.size() > kMaxTextUnits || entry.second.size() > kMaxTextUnits) return false;
  return true;
}

// Writes the map's entries, in the map's (ascending key) order, into the
// records of a region of `regionSize` bytes; stops at the region's end and
// after 512 records. Returns the number of records written. The caller has
// checked MapFitsRecords; an entry that does not fit ends the write.
template <class Map>
size_t WriteRecords(uint8_t* region, size_t regionSize, const Map& map) {
  assert(MapFitsRecords(map) && "the caller checks MapFitsRecords");
  size_t written = 0;
  for (const auto& entry : map) {
    if (written == kMaxRecords || regionSize / kRecordSize <= written) break;
    uint8_t* record = region + written * kRecordSize;
    if (!EncodeField(record + kRecordKey, entry.first.data(), entry.first.size()) ||
        !EncodeField(record + kRecordValue, entry.second.data(), entry.second.size()))
      break;
    ++written;
  }
  return written;
}

// Stores a slot's count as one aligned 16-bit store (interlocked, so it is
// also a barrier for the stores before it): another process never sees one
// byte of the new count beside one of the old. The count of every slot lies
// at an even offset of the area, and views start page-aligned.
bool StoreSlotCountWhole(uint8_t* view, size_t size, size_t index, uint16_t count);

// Publishes map into the region of `found` so that a writer that stops at
// any point (killed part way) leaves either the whole new map or count 0,
// never records of two maps under one count: the count goes to 0 before the
// first record is written and to the map's size after the last, and the
// record writes cannot be moved across either store. Readers under the lock
// see no difference. Returns the number of records written and published; 0
// when the region does not lie in the view. The caller has checked the
// capacity and MapFitsRecords.
template <class Map>
size_t PublishRecords(uint8_t* view, size_t size, const SlotRef& found, const Map& map);
// The same with the region in a view of its own: the count is stored in the
// directory of `view` (size bytes), the records go to region, which holds
// RegionSize(found.slot) bytes.
template <class Map>
size_t PublishRecords(uint8_t* view, size_t size, const SlotRef& found, uint8_t* region, const Map& map);

// Inserts the first `records` records of a region of `regionSize` bytes into
// the map, in record order, never replacing a key the map already holds.
// Reads only whole records inside the region. Returns the number read.
template <class Map>
size_t ReadRecords(const uint8_t* region, size_t regionSize, size_t records, Map* map) {
  using String = typename Map::key_type;
  const size_t limit = regionSize / kRecordSize;
  if (records > limit) records = limit;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t* record = region + i * kRecordSize;
    map->try_emplace(DecodeField<String>(record + kRecordKey),
                     DecodeField<typename Map::mapped_type>(record + kRecordValue));
  }
  return records;
}

template <class Map>
size_t PublishRecords(uint8_t* view, size_t size, const SlotRef& found, const Map& map) {
  if (view == nullptr || !RegionInView(found.slot, size)) return 0;
  return PublishRecords(view, size, found, view + found.slot.dataOffset, map);
}

template <class Map>
size_t PublishRecords(uint8_t* view, size_t size, const SlotRef& found, uint8_t* region, const Map& map) {
  if (view == nullptr || region == nullptr) return 0;
  assert(map.size() <= found.slot.capacity && "the caller checks the capacity");
  if (!StoreSlotCountWhole(view, size, found.index, 0)) return 0;
  // No record write may be moved before the count is 0.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const size_t written = WriteRecords(region, RegionSize(found.slot), map);
  StoreSlotCountWhole(view, size, found.index, static_cast<uint16_t>(written));
  return written;
}

}  // namespace qud::policyarea
