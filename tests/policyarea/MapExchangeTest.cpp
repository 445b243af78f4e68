// MoSetPolicy / MoGetPolicy: whole maps through the area, the order of the
// checks, the records' bytes, a corrupted directory, and two processes
// publishing and reading at once.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <cwchar>
#include <string>

#include "AreaTestSupport.h"
#include "ExchangeMaps.h"
#include "policyarea/Policy.h"
#include "ResultCheck.h"

namespace {

using areatest::LockIsFree;
using qud::policyarea::PolicyAreaSlot;
using areatest::MakeMap;
using areatest::OwnedArea;
namespace pa = qud::policyarea;

// The tables hold plain numbers, so a row can name a type such as 166, which has no slot, or a
// status such as 1, which has no region.
_ACN_POLICY_TYPE Type(int value) { return static_cast<_ACN_POLICY_TYPE>(value); }
_ACN_POLICY_STATUS Status(int value) { return static_cast<_ACN_POLICY_STATUS>(value); }

// The region ends at 0x1100000 + 512 * 2048 = 0x1200000. The tests below use these offsets as
// literals, so a change to the area's layout must be carried over here by hand.
constexpr int kUserType = 165;  // slot 28, 512 records at 0x1100000
constexpr int kItemType = 318;  // slot 2, 4 records at 0x4800

// A u16 of the area, little-endian.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The text of a 512-unit record field, read independently of the library.
std::wstring FieldText(const uint8_t* field) {
  std::wstring text;
  // The bound of 512 units keeps the read inside the field when no terminator is found. The text
  // is then all 512 units long.
  for (size_t i = 0; i < 512 && U16(field + 2 * i) != 0; ++i) text.push_back(static_cast<wchar_t>(U16(field + 2 * i)));
  return text;
}

// The slots start at byte 12 of the area and take 14 bytes each, with the count at byte 10 of a
// slot. For slot 28 that is 12 + 392 + 10 = byte 414.
uint16_t SlotCount(const uint8_t* area, size_t slot) { return U16(area + 12 + 14 * slot + 10); }

// ---------------------------------------------------------------------------
// The exchange table

struct MapShape {
  // With -1 the earlier publish is skipped altogether, while 0 stands for an empty map that really
  // is published. Build returns an empty map for both.
  int entries;  // -1: nothing
  size_t keyLen = 0;
  size_t valueLen = 0;
};

struct ExchangeCase {
  const char* name;
  int type;
  int status;
  MapShape before;  // published first under type with status 0
  MapShape map;     // then set with status, and read back
  // The two results are kept apart because a refused Set leaves the earlier map standing, and the
  // Get after it still succeeds with that map.
  uint32_t setResult;
  uint32_t getResult;
};

// The key shares no prefix with the tags "Before" and "Map", so no published entry can collide
// with it and be held back by the insert.
const wchar_t kSentinelKey[] = L"~caller";

// The caller passes a different tag for the earlier and the later map, so a record left over from
// the earlier one shows up as a foreign key and not as an equal entry.
PolicyMap Build(const MapShape& shape, const wchar_t* tag) {
  return shape.entries < 0 ? PolicyMap{} : MakeMap(static_cast<size_t>(shape.entries), tag, shape.keyLen, shape.valueLen);
}

class MapExchange : public OwnedArea, public ::testing::WithParamInterface<ExchangeCase> {};

// Each row publishes an earlier map, tries to publish a second one and reads back. It then checks
// the result codes, the caller's map, the map standing under status 0, the slot's count, the lock
// and the process's handles.
TEST_P(MapExchange, PublishesWholeMapsAndChecksInTheOrderOfTheSteps) {
  const ExchangeCase& c = GetParam();
  const PolicyMap before = Build(c.before, L"Before");
  const PolicyMap map = Build(c.map, L"Map");
  // The earlier map goes in under status 0 even in the rows that test status 1, so those rows can
  // also show that the refused call left status 0 as it was.
  if (c.before.entries >= 0) {
    ASSERT_RESULT(0u, MoSetPolicy(Type(c.type), Status(0), &before));
  }
  // Counted before the calls under test. The equal count at the end shows that failing paths give
  // back their handles just as successful ones do.
  const long handles = qudtest::CountProcessHandles();

  EXPECT_EQ(c.setResult, MoSetPolicy(Type(c.type), Status(c.status), &map));

  // Get adds to what the caller's map holds, and on failure adds nothing.
  PolicyMap read{{kSentinelKey, L"kept"}};
  EXPECT_EQ(c.getResult, MoGetPolicy(Type(c.type), Status(c.status), &read));
  PolicyMap expected{{kSentinelKey, L"kept"}};
  if (c.getResult == 0) {
    // In FiveAreTooManyForTheSmallSlot, Set fails and Get returns 0, so the two "Before" entries
    // are expected beside the sentinel, three in all. When Set succeeds, the new map alone is
    // expected beside it.
    const PolicyMap& published = c.setResult == 0 ? map : before;
    expected.insert(published.begin(), published.end());
  }
  EXPECT_EQ(expected.size(), read.size());
  EXPECT_TRUE(expected == read);

  // What stands published under status 0, and its count in the directory.
  if (const auto slot = owner_.LookupSlot(Type(c.type))) {
    const PolicyMap& published = c.setResult == 0 && c.status == 0 ? map : before;
    PolicyMap standing;
    EXPECT_RESULT(0u, MoGetPolicy(Type(c.type), Status(0), &standing));
    EXPECT_TRUE(published == standing);
    // The count is read from the raw bytes and not through the library, so an error made alike in
    // writing and in reading the directory would still be seen.
    EXPECT_EQ(published.size(), SlotCount(Bytes(), slot->index));
  }
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(handles, qudtest::CountProcessHandles());
}

// The rows with two faults fix the order of the checks. A missing slot wins over status 1
// (Status1WithoutSlot), and too many entries or too long a text win over status 1 as well
// (Status1TooLargeMap, TextTooLongBeforeStatus). The longest text is 511 characters, because the
// terminator takes the last of the field's 512 units.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapExchange,
    ::testing::Values(
        ExchangeCase{"EmptyMapAfterTen", kUserType, 0, {10}, {0}, 0, 0},
        ExchangeCase{"ThreeAfterTen", kUserType, 0, {10}, {3}, 0, 0},
        ExchangeCase{"ShortTextsAfterLongOnes", kUserType, 0, {5, 400, 500}, {5, 2, 3}, 0, 0},
        ExchangeCase{"FourFillTheSmallSlot", kItemType, 0, {2}, {4}, 0, 0},
        ExchangeCase{"FiveAreTooManyForTheSmallSlot", kItemType, 0, {2}, {5}, MO_E_TOO_MANY_ENTRIES, 0},
        ExchangeCase{"FiveHundredTwelveFillTheLargeSlot", kUserType, 0, {3}, {512}, 0, 0},
        ExchangeCase{"FiveHundredThirteenAreTooMany", kUserType, 0, {3}, {513}, MO_E_TOO_MANY_ENTRIES, 0},
        ExchangeCase{"TypeWithoutSlot", 166, 0, {-1}, {2}, MO_E_NO_SLOT, MO_E_NO_SLOT},
        ExchangeCase{"Status1SmallMap", kUserType, 1, {3}, {2}, MO_E_NO_REGION, MO_E_NO_REGION},
        ExchangeCase{"Status1TooLargeMap", kItemType, 1, {2}, {5}, MO_E_TOO_MANY_ENTRIES, MO_E_NO_REGION},
        ExchangeCase{"Status1WithoutSlot", 166, 1, {-1}, {5}, MO_E_NO_SLOT, MO_E_NO_SLOT},
        ExchangeCase{"LongestKeyAndValue", kUserType, 0, {3}, {2, 511, 511}, 0, 0},
        ExchangeCase{"KeyTooLong", kUserType, 0, {3}, {2, 512, 0}, MO_E_TOO_MANY_ENTRIES, 0},
        ExchangeCase{"ValueTooLong", kUserType, 0, {3}, {2, 0, 512}, MO_E_TOO_MANY_ENTRIES, 0},
        ExchangeCase{"TextTooLongBeforeStatus", kUserType, 1, {3}, {1, 0, 600}, MO_E_TOO_MANY_ENTRIES,
                     MO_E_NO_REGION},
        ExchangeCase{"Type9", 9, 0, {1}, {2}, 0, 0}),
    [](const ::testing::TestParamInfo<ExchangeCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Single behaviours

using MapExchangeDetail = OwnedArea;

// Entries are merged in by key. The caller's UserName stays "mine" although the area holds another
// value, and only the two keys the caller lacks are added.
TEST_F(MapExchangeDetail, GetNeverOverwritesWhatTheCallerHolds) {
  const PolicyMap published{{L"UserName", L"from the area"}, {L"UserGUID", L"{G}"}, {L"AuthenMode", L"1"}};
  ASSERT_RESULT(0u, MoSetPolicy(Type(kUserType), Status(0), &published));
  PolicyMap read{{L"UserName", L"mine"}};
  ASSERT_RESULT(0u, MoGetPolicy(Type(kUserType), Status(0), &read));
  EXPECT_EQ((PolicyMap{{L"UserName", L"mine"}, {L"UserGUID", L"{G}"}, {L"AuthenMode", L"1"}}), read);
}

TEST_F(MapExchangeDetail, NullMapIsRefusedAndChangesNothing) {
  const PolicyMap published = MakeMap(2, L"k");
  ASSERT_RESULT(0u, MoSetPolicy(Type(kUserType), Status(0), &published));
  EXPECT_EQ(uint32_t{ERROR_INVALID_PARAMETER}, MoSetPolicy(Type(kUserType), Status(0), nullptr));
  EXPECT_EQ(uint32_t{ERROR_INVALID_PARAMETER}, MoGetPolicy(Type(kUserType), Status(0), nullptr));
  // A fresh map is read, so its content can come only from the area and proves that the two
  // refused calls left the published records alone.
  PolicyMap read;
  EXPECT_RESULT(0u, MoGetPolicy(Type(kUserType), Status(0), &read));
  EXPECT_EQ(published, read);
  EXPECT_TRUE(LockIsFree());
}

// The order is that of the code units: 'A' is 0x41, 'O' 0x4F, 'U' 0x55 and 'a' 0x61. "authenMode"
// therefore comes last, and it is a key of its own beside "AuthenMode".
TEST_F(MapExchangeDetail, RecordsStandInAscendingKeyOrderUpperCaseFirst) {
  const PolicyMap published{
      {L"UserGUID", L"{G}"}, {L"authenMode", L"lower"}, {L"OfflineSpent", L"12"}, {L"AuthenMode", L"2"}};
  ASSERT_RESULT(0u, MoSetPolicy(Type(kUserType), Status(0), &published));
  const uint8_t* region = Bytes() + 0x1100000;
  const wchar_t* keys[] = {L"AuthenMode", L"OfflineSpent", L"UserGUID", L"authenMode"};
  const wchar_t* values[] = {L"2", L"12", L"{G}", L"lower"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Record i starts at 2048 * i, with the key in its first 1024 bytes and the value in the rest.
    // Record 2, for example, has its key at 4096 and its value at 5120 from the region's start.
    EXPECT_EQ(keys[i], FieldText(region + 2048 * i));
    EXPECT_EQ(values[i], FieldText(region + 2048 * i + 1024));
  }
  EXPECT_EQ(4u, SlotCount(Bytes(), 28));
  // Little-endian units with a terminator: "2" is 32 00 00 00.
  EXPECT_EQ(0x32, region[1024]);
  EXPECT_EQ(0x00, region[1025]);
  EXPECT_EQ(0x00, region[1026]);
  EXPECT_EQ(0x00, region[1027]);
}

TEST_F(MapExchangeDetail, Type9UsesSlot18AndNeverSlot33) {
  // A map planted in slot 33's region is never read.
  const PolicyMap planted{{L"slot33", L"x"}};
  // The records and the count are written directly, past MoSetPolicy, so that slot 33 looks
  // properly filled. A lookup that landed there would return "slot33" and fail the comparison at
  // the end.
  pa::WriteRecords(Bytes() + 0x1600000, 2048, planted);
  pa::StoreSlotCount(Bytes(), CPolicyArea::kViewSize, 33, 1);
  const PolicyMap published{{L"slot18", L"y"}};
  ASSERT_RESULT(0u, MoSetPolicy(Type(9), Status(0), &published));
  EXPECT_EQ(L"slot18", FieldText(Bytes() + 0x700000));
  PolicyMap read;
  ASSERT_RESULT(0u, MoGetPolicy(Type(9), Status(0), &read));
  EXPECT_EQ(published, read);
}

// ---------------------------------------------------------------------------
// A corrupted directory is read without overrun and never written through

using CorruptedDirectory = OwnedArea;

// Decodes the slot, replaces three of its fields and encodes it again, so whatever else the slot
// holds keeps its value and only the named fields are corrupted.
void PokeSlot(uint8_t* area, size_t index, uint32_t dataOffset, uint16_t capacity, uint16_t count) {
  const auto slot = pa::DecodeSlot(area, CPolicyArea::kViewSize, index);
  ASSERT_TRUE(slot.has_value());
  pa::PolicyAreaSlot changed = *slot;
  changed.dataOffset = dataOffset;
  changed.capacity = capacity;
  changed.count = count;
  pa::EncodeSlot(changed, area, CPolicyArea::kViewSize, index);
}

TEST_F(CorruptedDirectory, CountAboveCapacityReadsCapacityRecords) {
  const struct {
    const char* name;
    int type;
    size_t slot;
    int entries;
    int neighbour;  // the type whose region follows
  } cases[] = {{"small slot", kItemType, 2, 4, 113}, {"large slot", kUserType, 28, 512, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PolicyMap published = MakeMap(static_cast<size_t>(c.entries), L"own");
    // The neighbour's first record lies directly behind the slot's last one. A read of one record
    // too many would bring in the key "neighbour", and the comparison would fail.
    const PolicyMap neighbour{{L"neighbour", L"n"}};
    ASSERT_RESULT(0u, MoSetPolicy(Type(c.type), Status(0), &published));
    ASSERT_RESULT(0u, MoSetPolicy(Type(c.neighbour), Status(0), &neighbour));
    const auto slot = owner_.Slot(c.slot);
    // Only the count is false here; offset and capacity stay as they were. With 65535 records
    // claimed, the read has to stop at the capacity, 4 or 512.
    PokeSlot(Bytes(), c.slot, slot->dataOffset, slot->capacity, 0xFFFF);
    PolicyMap read;
    EXPECT_RESULT(0u, MoGetPolicy(Type(c.type), Status(0), &read));
    EXPECT_EQ(published, read);
  }
}

TEST_F(CorruptedDirectory, RegionOutsideTheViewOrOverTheDirectoryIsNoRegion) {
  // Each row breaks the region in another way. 0xFFFFF800 + 4 * 2048 is 0x100001800, which cut to
  // 32 bits would be 0x1800 and look like a place inside the view, so the bounds check must not
  // wrap. 0xFFFF records from 0x2300000 would end at 0xA2FF800, far behind 0x2800000. Offset 12 is
  // where the slots themselves begin.
  const struct {
    const char* name;
    size_t slot;
    int type;
    uint32_t dataOffset;
    uint16_t capacity;
  } cases[] = {
      {"past the end", 48, 330, 0x2800000 - 2048, 512},
      {"offset beyond the view", 47, 329, 0xFFFFF800, 4},
      {"capacity beyond the view", 46, 328, 0x2300000, 0xFFFF},
      {"over the directory", 0, 11, 12, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PokeSlot(Bytes(), c.slot, c.dataOffset, c.capacity, 1);
    // The copies are taken after the slot was changed, so any later difference comes from the
    // calls under test.
    const std::vector<uint8_t> directory(Bytes(), Bytes() + 0x800);
    // In the row "past the end", the first record would still fit into these last 2048 bytes. A
    // Set that wrote until it met the end would be seen here.
    const std::vector<uint8_t> tail(Bytes() + 0x2800000 - 2048, Bytes() + 0x2800000);
    const PolicyMap published = MakeMap(1, L"k");
    EXPECT_RESULT(MO_E_NO_REGION, MoSetPolicy(Type(c.type), Status(0), &published));
    PolicyMap read{{kSentinelKey, L"kept"}};
    EXPECT_RESULT(MO_E_NO_REGION, MoGetPolicy(Type(c.type), Status(0), &read));
    EXPECT_EQ(1u, read.size());
    EXPECT_TRUE(directory == std::vector<uint8_t>(Bytes(), Bytes() + 0x800));
    EXPECT_TRUE(tail == std::vector<uint8_t>(Bytes() + 0x2800000 - 2048, Bytes() + 0x2800000));
    EXPECT_TRUE(LockIsFree());
  }
}

// The key fills its field right up to the value, so a read that only looked for a zero would run
// on into the V's. Such a text comes back 512 units long, one more than MoSetPolicy accepts.
TEST_F(CorruptedDirectory, FieldWithoutTerminatorEndsAtTheFieldsEnd) {
  uint8_t* record = Bytes() + 0x1100000;
  for (size_t i = 0; i < 512; ++i) qud::StoreLe16(record + 2 * i, L'K');
  for (size_t i = 0; i < 512; ++i) qud::StoreLe16(record + 1024 + 2 * i, L'V');
  // The records were written by hand, so the count must be set as well, or Get would find no
  // record to read.
  pa::StoreSlotCount(Bytes(), CPolicyArea::kViewSize, 28, 1);
  PolicyMap read;
  ASSERT_RESULT(0u, MoGetPolicy(Type(kUserType), Status(0), &read));
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(std::wstring(512, L'K'), read.begin()->first);
  EXPECT_EQ(std::wstring(512, L'V'), read.begin()->second);
}

// ---------------------------------------------------------------------------
// Two processes at once

using ConcurrentExchange = OwnedArea;

struct ExchangeStats {
  // The -1 stays in each number that ReadStats cannot parse, so a helper that wrote no proper line
  // fails the checks and does not pass with zeros.
  int reads = -1, foreign = -1, bad = -1, failed = -1;
};

ExchangeStats ReadStats(const std::wstring& path) {
  ExchangeStats s;
  const std::vector<uint8_t> bytes = qudtest::ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  std::sscanf(text.c_str(), "reads %d foreign %d bad %d failed %d", &s.reads, &s.foreign, &s.bad, &s.failed);
  return s;
}

// Two helper processes publish and read under the same type while this process reads too. Every
// non-empty map found must be one that a writer published as a whole, never a mixture of two.
TEST_F(ConcurrentExchange, EveryMapReadIsOnePublishedWhole) {
  constexpr int kRounds = 150;
  qudtest::TempDir dir;
  const std::wstring helper = L"\"" + areatest::HelperPath() + L"\" exchange ";
  qudtest::ChildProcess first(helper + L"\"" + (dir / L"1.txt") + L"\" 1 " + std::to_wstring(kRounds));
  qudtest::ChildProcess second(helper + L"\"" + (dir / L"2.txt") + L"\" 2 " + std::to_wstring(kRounds));
  ASSERT_TRUE(first.Started() && second.Started());

  // This process reads too while the two publish.
  int reads = 0, bad = 0;
  // A timeout of 0 only asks whether the process still runs, so the loop reads without pause until
  // both writers have ended.
  while (WaitForSingleObject(first.Handle(), 0) == WAIT_TIMEOUT ||
         WaitForSingleObject(second.Handle(), 0) == WAIT_TIMEOUT) {
    PolicyMap read;
    // A Get that fails here is passed over, since this loop judges only the content of the maps it
    // obtains. Failures in the helpers are counted by themselves and must be 0.
    if (MoGetPolicy(Type(kUserType), Status(0), &read) != 0) continue;
    int writer = 0;
    // An empty map is no torn one: it is found as long as neither writer has published.
    if (!read.empty()) {
      ++reads;
      if (!exchange::IsPublishedMap(read, &writer)) ++bad;
    }
  }
  EXPECT_EQ(0, first.Wait());
  EXPECT_EQ(0, second.Wait());
  const ExchangeStats s1 = ReadStats(dir / L"1.txt");
  const ExchangeStats s2 = ReadStats(dir / L"2.txt");
  EXPECT_EQ(kRounds, s1.reads);
  EXPECT_EQ(kRounds, s2.reads);
  EXPECT_EQ(0, s1.bad + s2.bad);
  EXPECT_EQ(0, s1.failed + s2.failed);
  EXPECT_EQ(0, bad) << "of " << reads << " reads in the test process";
  // The two really interleaved: some reads found the other writer's map.
  EXPECT_GT(s1.foreign + s2.foreign, 0) << s1.foreign << " and " << s2.foreign;
  EXPECT_TRUE(LockIsFree());
}

// ---------------------------------------------------------------------------
// UpdateValue: one value changed in place, or the whole map republished,
// leaves exactly the bytes that Update with the same change leaves.

constexpr size_t kUserSlot = 28;
constexpr size_t kUserRegion = 0x1100000;
// More than the 10 records of the longest map published in these tests, so the snapshot also
// covers the records left over behind a shorter map.
constexpr size_t kKeptRecords = 16;

// Record i's key field set to text (with its terminator).
void PokeKey(uint8_t* area, size_t record, const std::wstring& text) {
  uint8_t* field = area + kUserRegion + record * pa::kRecordSize + pa::kRecordKey;
  pa::EncodeField(field, text.data(), text.size());
}

// One row serves both ways of updating: the same result is expected from MoUpdatePolicyValue and
// from MoUpdatePolicy.
struct ValueUpdateCase {
  const char* name;
  void (*poke)(uint8_t* area);  // applied to the published records
  const wchar_t* key;
  size_t valueLen;
  uint32_t result;
};

// The poked rows start from eight records, Map000 to Map007. Renaming record 5 to Map003 leaves
// two records with that key and none named Map005, so seven entries remain after the update.
// Renaming record 1 to Map006x puts it ahead of Map002, out of order. The count of 600 lies above
// the slot's capacity of 512.
const ValueUpdateCase kValueUpdates[] = {
    {"records as published", [](uint8_t*) {}, L"Map003", 5, 0},
    {"a value of 511 characters", [](uint8_t*) {}, L"Map000", 511, 0},
    {"a value of 512 characters", [](uint8_t*) {}, L"Map007", 512, MO_E_TOO_MANY_ENTRIES},
    {"a key the map lacks", [](uint8_t*) {}, L"Map999", 5, ERROR_NOT_FOUND},
    // A peer's records: the first of a key counts, the map is republished
    // sorted and without the duplicate.
    {"a duplicate key", [](uint8_t* a) { PokeKey(a, 5, L"Map003"); }, L"Map003", 5, 0},
    {"keys out of order", [](uint8_t* a) { PokeKey(a, 1, L"Map006x"); }, L"Map006x", 3, 0},
    {"a value without terminator",
     [](uint8_t* a) {
       // Record 2's value becomes 512 units long, too long to be published again. The update is
       // therefore refused although it names another key, Map004, and a short value.
       uint8_t* value = a + kUserRegion + 2 * pa::kRecordSize + pa::kRecordValue;
       for (size_t u = 0; u < pa::kFieldUnits; ++u) qud::StoreLe16(value + 2 * u, 'v');
     },
     L"Map004", 5, MO_E_TOO_MANY_ENTRIES},
    {"a count above the capacity's records read",
     [](uint8_t* a) { pa::StoreSlotCount(a, CPolicyArea::kViewSize, kUserSlot, 600); }, L"Map001", 5, 0},
};

class ValueUpdate : public OwnedArea, public ::testing::WithParamInterface<ValueUpdateCase> {
 protected:
  // The user slot and the first records of its region.
  std::vector<uint8_t> Snapshot() {
    const uint8_t* slot = Bytes() + 12 + 14 * kUserSlot;
    const uint8_t* region = Bytes() + kUserRegion;
    // The slot's 14 bytes come first and the records behind them, 14 + 16 * 2048 = 32782 bytes.
    // Restore relies on the same layout. With the slot included, a changed count is noticed too.
    std::vector<uint8_t> bytes(14 + kKeptRecords * pa::kRecordSize);
    std::memcpy(bytes.data(), slot, 14);
    std::memcpy(bytes.data() + 14, region, kKeptRecords * pa::kRecordSize);
    return bytes;
  }
  void Restore(const std::vector<uint8_t>& bytes) {
    std::memcpy(Bytes() + 12 + 14 * kUserSlot, bytes.data(), 14);
    std::memcpy(Bytes() + kUserRegion, bytes.data() + 14, kKeptRecords * pa::kRecordSize);
  }
};

TEST_P(ValueUpdate, LeavesTheBytesOfTheWholeChangedMap) {
  const ValueUpdateCase& c = GetParam();
  // Longer texts first, so that units behind the terminators are left over.
  const PolicyMap longer = MakeMap(10, L"Map", 40, 60);
  ASSERT_RESULT(0u, MoSetPolicy(Type(kUserType), Status(0), &longer));
  const PolicyMap map = MakeMap(8, L"Map");
  ASSERT_RESULT(0u, MoSetPolicy(Type(kUserType), Status(0), &map));
  c.poke(Bytes());
  // Taken after the poke, so that both updates start from the same bytes, corrupted ones included.
  const std::vector<uint8_t> before = Snapshot();
  const std::wstring value(c.valueLen, L'n');

  EXPECT_EQ(c.result, MoUpdatePolicyValue(Type(kUserType), Status(0), c.key, value.c_str(),
                                          [](const PolicyRecords&) { return 0u; }));
  const std::vector<uint8_t> inPlace = Snapshot();

  Restore(before);
  const std::wstring key = c.key;
  // The reference run makes the same change on the whole map. The callback itself reports a
  // missing key, while a value of 512 characters passes it and is refused by MoUpdatePolicy when
  // the map is to be written.
  EXPECT_EQ(c.result, MoUpdatePolicy(Type(kUserType), Status(0), [&](PolicyMap* m) -> uint32_t {
              const auto entry = m->find(key);
              if (entry == m->end()) return ERROR_NOT_FOUND;
              entry->second = value;
              return 0;
            }));
  EXPECT_EQ(Snapshot(), inPlace);
  // On success the bytes must differ, since the new value, a run of 'n', is not the one published.
  // On failure not a byte of the slot or the kept records may have changed.
  EXPECT_EQ(c.result == 0, inPlace != before) << "changed exactly when it succeeded";
  EXPECT_TRUE(LockIsFree());
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueUpdate, ::testing::ValuesIn(kValueUpdates),
                         [](const auto& row) {
                           // GoogleTest accepts only letters, digits and underscores in such a
                           // name, so "a duplicate key" becomes "a_duplicate_key". Two rows must
                           // not become equal by this, as the names have to be unique.
                           std::string name = row.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(OwnedArea, UpdateValueHandsBackTheCheckAndChangesNothing) {
  const PolicyMap map = MakeMap(4, L"Map");
  ASSERT_RESULT(0u, MoSetPolicy(Type(kUserType), Status(0), &map));
  // Starts at 0, so the 4 expected below also proves that the check was called, and that it was
  // given the published records.
  size_t seen = 0;
  // Any result of the check other than 0 stops the update and comes back unchanged. 0x1234 is none
  // of the codes expected elsewhere in these tests, so it can be told from an error of the
  // library's own.
  EXPECT_EQ(0x1234u, MoUpdatePolicyValue(Type(kUserType), Status(0), L"Map001", L"new",
                                         [&](const PolicyRecords& records) {
                                           seen = records.Count();
                                           return 0x1234u;
                                         }));
  EXPECT_EQ(4u, seen);
  PolicyMap read;
  ASSERT_RESULT(0u, MoGetPolicy(Type(kUserType), Status(0), &read));
  EXPECT_EQ(map, read);
  // The check would allow the change in both calls, so the errors come from the lookup of the slot
  // and of the region.
  EXPECT_RESULT(MO_E_NO_SLOT, MoUpdatePolicyValue(Type(166), Status(0), L"k", L"v", [](const PolicyRecords&) { return 0u; }));
  EXPECT_RESULT(MO_E_NO_REGION, MoUpdatePolicyValue(Type(kUserType), Status(1), L"k", L"v", [](const PolicyRecords&) { return 0u; }));
  EXPECT_TRUE(LockIsFree());
}

}  // namespace
