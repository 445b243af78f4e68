// CPolicyArea: opening under the lock, header validation, the directory
// after Create, slot lookup, the owner's creation and the lock release.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "AccessListText.h"
#include "AreaTestSupport.h"
#include "ResultCheck.h"

void PrintTo(LogMutexState state, std::ostream* os) {
  static const char* const kNames[] = {"kNoArea", "kMissing", "kArea", "kForeign", "kUnreadable"};
  *os << kNames[static_cast<int>(state)];
}

namespace {

using areatest::AreaExists;
using areatest::LockHolder;
using areatest::LockIsFree;
using areatest::MakeMap;
using areatest::NowMs;
using areatest::OwnedArea;
namespace pa = qud::policyarea;

// Type 165 sits in slot 28 of the directory, whose region starts at 0x100000 * (28 - 11) =
// 0x1100000. Tests below that look at raw bytes of published records rely on that offset.
constexpr auto kUserType = static_cast<_ACN_POLICY_TYPE>(165);
constexpr auto kStatus0 = ACN_POLICY_STATUS_NORMAL;

// The value is narrowed to int only, not to the 16 bits of a directory entry. 65536 + 165
// therefore arrives at the lookup as 65701 and shows whether the lookup compares the whole value.
_ACN_POLICY_TYPE Type(int64_t value) { return static_cast<_ACN_POLICY_TYPE>(static_cast<int>(value)); }

// The range is half open, and an empty range counts as zero.
bool AllZero(const uint8_t* begin, const uint8_t* end) {
  return std::find_if(begin, end, [](uint8_t b) { return b != 0; }) == end;
}

// ---------------------------------------------------------------------------
// Without an area

TEST(PolicyAreaAbsent, EveryOperationReturnsFileNotFoundAndHoldsNothing) {
  ASSERT_FALSE(AreaExists()) << "an area is left over from another program";
  CPolicyArea area;
  const PolicyMap published = MakeMap(2, L"k");
  // The map starts with an entry of its own, so that a failing read which cleared or partly filled
  // its output would be noticed after the loop.
  PolicyMap read{{L"mine", L"kept"}};
  PolicyAreaDirectory directory{};
  const struct {
    const char* name;
    std::function<uint32_t()> run;
  } cases[] = {
      {"Open", [&] { return area.Open(); }},
      {"MoSetPolicy", [&] { return MoSetPolicy(kUserType, kStatus0, &published); }},
      {"MoGetPolicy", [&] { return MoGetPolicy(kUserType, kStatus0, &read); }},
      {"MoReadAreaDirectory", [&] { return MoReadAreaDirectory(&directory); }},
      {"MoProbeAreaLock", [&] { return MoProbeAreaLock(0); }},
      {"MoReleaseAreaLock", [&] { return MoReleaseAreaLock(); }},
  };
  // One area object serves all cases, so a handle, view or lock that a failed call leaves behind
  // shows in the checks right after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted inside the trace: a thread's first trace makes GoogleTest
    // start a watcher thread, with handles of its own.
    const long handles = qudtest::CountProcessHandles();
    EXPECT_EQ(uint32_t{ERROR_FILE_NOT_FOUND}, c.run());
    EXPECT_EQ(nullptr, area.View());
    EXPECT_FALSE(area.HoldsLock());
    EXPECT_EQ(handles, qudtest::CountProcessHandles());
  }
  EXPECT_EQ((PolicyMap{{L"mine", L"kept"}}), read);
  EXPECT_FALSE(AreaExists());
}

// Asking for the process-wide object must not open or create anything. It gets a view only through
// an explicit Create, as the helper's "own" command does, and nothing in these tests calls that on
// it.
TEST(PolicyAreaAbsent, ProcessWideObjectHoldsNothing) {
  EXPECT_EQ(nullptr, ProcessPolicyArea().View());
  EXPECT_FALSE(ProcessPolicyArea().HoldsLock());
}

// ---------------------------------------------------------------------------
// The lock

using PolicyAreaLock = OwnedArea;

TEST_F(PolicyAreaLock, OpenHoldsLockMappingAndViewUntilClose) {
  // The baseline is taken after the fixture has created its area, so the owner's handles are
  // already counted. Open then adds exactly two, the lock event and the mapping; a mapped view is
  // not a handle.
  const long handles = qudtest::CountProcessHandles();
  CPolicyArea area;
  ASSERT_RESULT(0u, area.Open());
  EXPECT_TRUE(area.HoldsLock());
  EXPECT_NE(nullptr, area.View());
  EXPECT_EQ(handles + 2, qudtest::CountProcessHandles());
  EXPECT_FALSE(LockIsFree());
  EXPECT_EQ(0u, area.Close());
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(nullptr, area.View());
  EXPECT_EQ(handles, qudtest::CountProcessHandles());
}

TEST_F(PolicyAreaLock, AnotherProcessHoldingTheLockMakesOpenTimeOut) {
  // The hold has to outlast three timed-out calls in a row (Open, set and get) and the check after
  // them that the lock is still taken. A shorter hold would let one of those calls succeed.
  LockHolder holder(6000);
  ASSERT_TRUE(holder.WaitHeld());
  const long handles = qudtest::CountProcessHandles();

  CPolicyArea area;
  const ULONGLONG start = NowMs();
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, area.Open());
  const ULONGLONG waited = NowMs() - start;
  // The lower bound shows that Open waited for the lock instead of giving up at once.
  EXPECT_GE(waited, 900u);
  EXPECT_LT(waited, qudtest::kWatchdogMs) << "the wait ends";
  EXPECT_EQ(nullptr, area.View());
  EXPECT_FALSE(area.HoldsLock());
  EXPECT_EQ(handles, qudtest::CountProcessHandles());

  // The map operations report the same, and change nothing.
  const PolicyMap published = MakeMap(1, L"k");
  PolicyMap read{{L"mine", L"kept"}};
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, MoSetPolicy(kUserType, kStatus0, &published));
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, MoGetPolicy(kUserType, kStatus0, &read));
  EXPECT_EQ((PolicyMap{{L"mine", L"kept"}}), read);
  EXPECT_EQ(handles, qudtest::CountProcessHandles());

  // The failed waits did not signal the holder's lock.
  EXPECT_FALSE(LockIsFree());
  // Waiting for the helper's exit comes first, because the lock is free only once its Close has
  // run. Exit code 0 also means that its hold ended in the regular way.
  EXPECT_EQ(0, holder.Wait());
  EXPECT_TRUE(LockIsFree());
}

// The lock is an event, which has no owning thread. Unlike with a mutex, a second Open on the same
// thread is not let through but waits until it times out, so code that holds an area must not call
// an operation that opens one itself.
TEST_F(PolicyAreaLock, IsNotReentrant) {
  CPolicyArea first, second;
  ASSERT_RESULT(0u, first.Open());
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, second.Open());
  EXPECT_TRUE(first.HoldsLock());
  EXPECT_FALSE(LockIsFree());
  first.Close();
  EXPECT_TRUE(LockIsFree());
}

// Anyone with a handle can signal an event, so Close has to remember whether this object still
// holds the lock. If the second Close signalled again, it would free the lock that `second` holds
// by then. With nothing to close it still returns 0.
TEST_F(PolicyAreaLock, SecondCloseDoesNotReleaseAnotherHoldersLock) {
  CPolicyArea first, second;
  ASSERT_RESULT(0u, first.Open());
  EXPECT_EQ(0u, first.Close());
  ASSERT_RESULT(0u, second.Open());
  EXPECT_EQ(0u, first.Close());
  EXPECT_FALSE(LockIsFree());
  second.Close();
  EXPECT_TRUE(LockIsFree());
}

TEST_F(PolicyAreaLock, DestroyingAnOpenObjectReleasesTheLock) {
  {
    CPolicyArea area;
    ASSERT_RESULT(0u, area.Open());
  }
  EXPECT_TRUE(LockIsFree());
}

// ---------------------------------------------------------------------------
// Objects that exist only in part, or under the wrong kind

// The last-error code that mapping the whole area from `mapping` gives.
DWORD MapViewError(HANDLE mapping) {
  const qud::UniqueView view(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, CPolicyArea::kViewSize));
  return view ? 0 : GetLastError();
}

TEST(PolicyAreaPartial, OpenReportsTheFailingCallsErrorAndReleasesTheLock) {
  // An auto-reset event created signalled is a free lock. It lets Open get past the lock, so that
  // the failure comes from the mapping, and it must be signalled again afterwards.
  qud::UniqueHandle lock(CreateEventW(nullptr, FALSE, TRUE, kPolicyAreaLockName));
  ASSERT_TRUE(lock);
  const struct {
    const char* name;
    DWORD mappingSize;  // 0: no mapping
  } cases[] = {{"lock without area", 0}, {"area too small to map whole", 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that the handle closes at the end of each case and the area's
    // name is unused again for the next one.
    qud::UniqueHandle mapping;
    DWORD expected = ERROR_FILE_NOT_FOUND;
    if (c.mappingSize != 0) {
      mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, c.mappingSize,
                                       kPolicyAreaName));
      ASSERT_TRUE(mapping);
      // The expected code is measured with the same mapping call rather than written down, so the
      // test demands that Open passes on whatever the system reports for a mapping that is too
      // small.
      expected = MapViewError(mapping.Get());
      ASSERT_NE(0u, expected);
    }
    const long handles = qudtest::CountProcessHandles();
    CPolicyArea area;
    EXPECT_EQ(expected, area.Open());
    EXPECT_EQ(nullptr, area.View());
    EXPECT_EQ(handles, qudtest::CountProcessHandles());
    EXPECT_TRUE(LockIsFree());
  }
}

TEST(PolicyAreaPartial, CreateReportsANameTakenByAnotherKindOfObject) {
  const struct {
    const char* name;
    const wchar_t* squatted;
  } cases[] = {{"lock name is a mutex", kPolicyAreaLockName}, {"area name is a mutex", kPolicyAreaName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Events, mutexes and mappings share one namespace. Creating an event or a mapping under a
    // name that a mutex has taken fails with ERROR_INVALID_HANDLE instead of returning the
    // existing object.
    qud::UniqueHandle squatter(CreateMutexW(nullptr, FALSE, c.squatted));
    ASSERT_TRUE(squatter);
    const long handles = qudtest::CountProcessHandles();
    CPolicyArea owner;
    EXPECT_EQ(uint32_t{ERROR_INVALID_HANDLE}, owner.Create());
    EXPECT_EQ(nullptr, owner.View());
    EXPECT_EQ(handles, qudtest::CountProcessHandles());
    EXPECT_FALSE(AreaExists()) << "an event created on the way was left behind";
  }
}

// ---------------------------------------------------------------------------
// Header validation

using PolicyAreaHeaderCheck = OwnedArea;

// Each case changes one field to a value close to the valid one, stored low byte first: the last
// magic byte 0x57 for 0x56, total size 0x2700000 for 0x2800000, 127 slots for 128, and 48 defined
// slots for 49. A check by range instead of equality would let some of them pass.
TEST_F(PolicyAreaHeaderCheck, AnyFieldDifferingIsRefusedAndTheLockIsFreeAfterwards) {
  const struct {
    const char* field;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"magic", 0, {0x4F, 0x4D, 0x54, 0x57}},
      {"total size", 4, {0x00, 0x00, 0x70, 0x02}},
      {"slot count", 8, {0x7F, 0x00}},
      {"defined slots", 10, {0x30, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const long handles = qudtest::CountProcessHandles();
    // The original bytes are put back at the end of the case, so that the next case meets a header
    // with just one wrong field.
    std::vector<uint8_t> saved(Bytes() + c.offset, Bytes() + c.offset + c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), Bytes() + c.offset);

    CPolicyArea area;
    EXPECT_RESULT(MO_E_BAD_HEADER, area.Open());
    EXPECT_EQ(nullptr, area.View());
    EXPECT_TRUE(LockIsFree());
    const PolicyMap published = MakeMap(1, L"k");
    PolicyMap read;
    EXPECT_RESULT(MO_E_BAD_HEADER, MoSetPolicy(kUserType, kStatus0, &published));
    EXPECT_RESULT(MO_E_BAD_HEADER, MoGetPolicy(kUserType, kStatus0, &read));
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(LockIsFree());
    EXPECT_EQ(handles, qudtest::CountProcessHandles());

    std::copy(saved.begin(), saved.end(), Bytes() + c.offset);
    // With the bytes restored the same object opens, which proves that the changed field alone
    // caused the refusal. The lock is released when `area` is destroyed at the end of the
    // iteration.
    EXPECT_RESULT(0u, area.Open());
  }
}

// ---------------------------------------------------------------------------
// The area right after Create

// The defined slots' types in slot order. Slots 0 to 11 hold 4 records in
// 8 KiB regions from 0x800, slots 12 to 48 hold 512 in 1 MiB regions from
// 0x100000.
constexpr uint16_t kTypes[49] = {11,  200, 318, 113, 310, 315, 316, 321, 322, 323, 210, 215, 115,
                                 135, 140, 145, 150, 160, 9,   205, 220, 240, 235, 317, 319, 110,
                                 42,  112, 165, 300, 105, 111, 314, 9,   91,  312, 313, 311, 40,
                                 29,  41,  320, 324, 325, 326, 327, 328, 329, 330};

// Builds the 14 bytes of a directory entry, low byte first: type (2), the entry's own offset (2),
// data offset (4), capacity (2) and 4 zero bytes, which include the record count. Slot 28 gives A5
// 00, 94 01, 00 00 10 01, 00 02 and four zeros, from type 165, offset 12 + 14 * 28 = 404, data
// 0x1100000 and capacity 512.
std::vector<uint8_t> ExpectedSlotBytes(size_t i) {
  // The directory follows the 12-byte header. All 128 entries end at 12 + 14 * 128 = 1804, below
  // the first region at 0x800 = 2048, and every entry offset fits in 16 bits.
  const uint32_t own = static_cast<uint32_t>(12 + 14 * i);
  // Slot 11 starts at 0x800 + 0x2000 * 11 = 0x16800 and ends at 0x18800, which is why tests use
  // that address as a byte outside every region. Slot 12 starts at 0x100000, and slot 48 at
  // 0x100000 * 37 = 0x2500000.
  const uint32_t data = i < 12 ? 0x800 + 0x2000 * static_cast<uint32_t>(i) : 0x100000 * static_cast<uint32_t>(i - 11);
  const uint32_t capacity = i < 12 ? 4 : 512;
  auto b = [](uint32_t v, int n) { return static_cast<uint8_t>(v >> (8 * n)); };
  return {b(kTypes[i], 0), b(kTypes[i], 1), b(own, 0),      b(own, 1),      b(data, 0), b(data, 1), b(data, 2),
          b(data, 3),      b(capacity, 0),  b(capacity, 1), 0, 0, 0, 0};
}

using PolicyAreaCreate = OwnedArea;

TEST_F(PolicyAreaCreate, WritesTheHeaderTheDirectoryAndZeroElsewhere) {
  const uint8_t* area = Bytes();
  ASSERT_NE(nullptr, area);
  // Read low byte first, these are the magic 0x56544D4F, the total size 0x2800000, 128 slots and
  // 49 defined slots.
  const std::vector<uint8_t> header = {0x4F, 0x4D, 0x54, 0x56, 0x00, 0x00, 0x80, 0x02, 0x80, 0x00, 0x31, 0x00};
  EXPECT_EQ(header, std::vector<uint8_t>(area, area + 12));
  for (size_t i = 0; i < 49; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    const uint8_t* slot = area + 12 + 14 * i;
    EXPECT_EQ(ExpectedSlotBytes(i), std::vector<uint8_t>(slot, slot + 14));
  }
  EXPECT_TRUE(AllZero(area + 12 + 14 * 49, area + 0x800)) << "slots 49 to 127 and the gap";
  EXPECT_TRUE(AllZero(area + 0x800, area + 0x2800000)) << "data regions and the bytes between them";
  // Create must leave the lock free and the owner without it, or every later Open would time out.
  EXPECT_TRUE(LockIsFree());
  EXPECT_FALSE(owner_.HoldsLock());
}

TEST_F(PolicyAreaCreate, DirectoryReadsBackUnderTheLock) {
  PolicyAreaDirectory directory{};
  ASSERT_RESULT(0u, MoReadAreaDirectory(&directory));
  EXPECT_TRUE(directory.headerValid);
  EXPECT_EQ(0x56544D4Fu, directory.header.magic);
  EXPECT_EQ(0x2800000u, directory.header.totalSize);
  EXPECT_EQ(128u, directory.header.slotCount);
  EXPECT_EQ(49u, directory.header.definedSlots);
  for (size_t i = 0; i < 128; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    // An entry past the defined ones is all zero, so type 0 marks an unused slot.
    EXPECT_EQ(i < 49 ? kTypes[i] : 0, directory.slots[i].type);
    EXPECT_EQ(0u, directory.slots[i].count);
  }
  EXPECT_EQ(0x1100000u, directory.slots[28].dataOffset);

  // Counts show what was published; an invalid header is still shown.
  const PolicyMap published = MakeMap(3, L"k");
  ASSERT_RESULT(0u, MoSetPolicy(kUserType, kStatus0, &published));
  // Turns 49 defined slots into 48. Open refuses such a header with MO_E_BAD_HEADER, but the
  // directory read still succeeds and only reports it as invalid, so a damaged area can be
  // inspected.
  Bytes()[10] = 0x30;
  ASSERT_RESULT(0u, MoReadAreaDirectory(&directory));
  EXPECT_FALSE(directory.headerValid);
  EXPECT_EQ(48u, directory.header.definedSlots);
  EXPECT_EQ(3u, directory.slots[28].count);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(PolicyAreaCreate, OnExistingValidAreaKeepsItsContent) {
  const PolicyMap published = MakeMap(3, L"kept");
  ASSERT_RESULT(0u, MoSetPolicy(kUserType, kStatus0, &published));
  CPolicyArea second;
  ASSERT_RESULT(0u, second.Create());
  // The second object maps the same memory, so its view shows the first byte of slot 28's region
  // just as the fixture's view does.
  EXPECT_EQ(Bytes()[0x1100000], second.View()[0x1100000]);
  PolicyMap read;
  EXPECT_RESULT(0u, MoGetPolicy(kUserType, kStatus0, &read));
  EXPECT_EQ(published, read);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(PolicyAreaCreate, OnExistingInvalidAreaResetsItWhole) {
  const PolicyMap published = MakeMap(3, L"gone");
  ASSERT_RESULT(0u, MoSetPolicy(kUserType, kStatus0, &published));
  // Any invalid header makes Create reset the area. The two writes after it change bytes that
  // neither the header nor a defined entry covers, so they vanish only if the whole area is
  // cleared and not just the parts that Create fills in.
  Bytes()[0] = 0;           // magic
  Bytes()[0x18800] = 0x5A;  // between the regions
  Bytes()[12 + 14 * 60] = 7;  // an undefined slot
  CPolicyArea second;
  ASSERT_RESULT(0u, second.Create());
  EXPECT_EQ(0x4F, Bytes()[0]);
  EXPECT_EQ(0, Bytes()[0x18800]);
  EXPECT_EQ(0, Bytes()[12 + 14 * 60]);
  // Publishing had set the record count in this entry to 3. Equality with the fresh entry shows
  // that the count went back to zero, which is also why the read below returns an empty map
  // without an error.
  EXPECT_EQ(ExpectedSlotBytes(28), std::vector<uint8_t>(Bytes() + 12 + 14 * 28, Bytes() + 12 + 14 * 29));
  EXPECT_TRUE(AllZero(Bytes() + 0x1100000, Bytes() + 0x1200000));
  PolicyMap read;
  EXPECT_RESULT(0u, MoGetPolicy(kUserType, kStatus0, &read));
  EXPECT_TRUE(read.empty());
}

TEST_F(PolicyAreaCreate, OnExistingAreaWaitsForTheLockBeforeResetting) {
  // The holder marks bytes that a reset clears and checks them just before
  // it closes: a reset while it holds the lock would make it exit with 3.
  LockHolder holder(700, /*marker=*/true);
  ASSERT_TRUE(holder.WaitHeld());
  // This has to come after WaitHeld. The helper's own Open checks the header too and would be
  // refused if the slot count were already wrong.
  Bytes()[8] = 0x7F;  // slot count: the area is invalid, so Create resets it
  const ULONGLONG start = NowMs();
  CPolicyArea second;
  EXPECT_RESULT(0u, second.Create());
  // The bound is well below the 700 ms hold because that time starts running when the helper
  // signals, before `start` is taken here.
  EXPECT_GE(NowMs() - start, 300u);
  EXPECT_EQ(0, holder.Wait());
  EXPECT_EQ(0x80, Bytes()[8]);
  // The helper leaves its marker bytes in place when it closes, so a zero here shows that the
  // reset ran, and the helper's exit code 0 shows that it ran only after the release.
  EXPECT_EQ(0, Bytes()[0x18800]);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(PolicyAreaCreate, OnExistingAreaWithLockHeldTooLongFailsAndHoldsNothing) {
  // The hold must outlast the wait inside Create and still be going on at the LockIsFree check
  // below.
  LockHolder holder(4000);
  ASSERT_TRUE(holder.WaitHeld());
  const long handles = qudtest::CountProcessHandles();
  CPolicyArea second;
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, second.Create());
  EXPECT_EQ(nullptr, second.View());
  EXPECT_EQ(handles, qudtest::CountProcessHandles());
  EXPECT_FALSE(LockIsFree());
  EXPECT_EQ(0, holder.Wait());
}

TEST(PolicyAreaOwner, ReleasesWithoutSignallingTheLock) {
  auto owner = std::make_unique<CPolicyArea>();
  ASSERT_RESULT(0u, owner->Create());
  CPolicyArea user;
  ASSERT_RESULT(0u, user.Open());
  // The owner goes away while `user` holds the lock. Its release may only drop its own handles;
  // signalling the event here would let a second holder in beside `user`.
  owner.reset();
  EXPECT_FALSE(LockIsFree());
  EXPECT_NE(nullptr, user.View());  // the user's handles keep the area
  user.Close();
  EXPECT_FALSE(AreaExists());  // the last handle is gone, and the area with it
}

TEST(PolicyAreaOwner, AnotherProcessOwnsTheAreaAndItsUnloadDoesNotSignal) {
  // The process id keeps the event names of test programs running at the same time apart.
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
  const std::wstring readyName = L"Local\\qud-policyarea-own-ready-" + suffix;
  const std::wstring goName = L"Local\\qud-policyarea-own-go-" + suffix;
  // Both events must exist before the helper starts, because it opens them by name and exits with
  // 2 if one is absent. They are manual-reset, so a signal stays set however late the other side
  // begins to wait.
  qud::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  qud::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
  qudtest::ChildProcess owner(L"\"" + areatest::HelperPath() + L"\" own " + readyName + L" " + goName);
  ASSERT_TRUE(owner.Started());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.Get(), 20000));

  CPolicyArea user;
  // Opened before the helper is told to go on: the area lives only as long as some process has a
  // handle to it, and the helper's exit drops the owner's.
  ASSERT_RESULT(0u, user.Open());
  SetEvent(go.Get());
  EXPECT_EQ(0, owner.Wait());
  EXPECT_FALSE(LockIsFree());
  PolicyMap read;
  // Reads through the area that is already open. MoGetPolicy would try to take the lock that
  // `user` holds and time out.
  areatest::ReadRecordsOf(user, kUserType, &read);
  EXPECT_EQ((PolicyMap{{L"owner", L"helper"}}), read);
  user.Close();
  EXPECT_FALSE(AreaExists());
}

// ---------------------------------------------------------------------------
// Slot lookup

using PolicyAreaLookup = OwnedArea;

TEST_F(PolicyAreaLookup, FindsTheFirstDefinedSlotOfAType) {
  // A type placed in slot 49 is never found; the same type in slot 48 is.
  pa::EncodeSlot({777, 12 + 14 * 49, 0x2600000, 512, 0, 0}, Bytes(), CPolicyArea::kViewSize, 49);
  // Slot 48 held type 330, so this write also removes 330 from the directory, and its case below
  // expects no slot. Slot 49 lies just past the 49 defined entries, so the search must end before
  // it.
  pa::EncodeSlot({778, 12 + 14 * 48, 0x2500000, 512, 0, 0}, Bytes(), CPolicyArea::kViewSize, 48);
  // Type 9 stands in slots 18 and 33, and the first one wins: 0x100000 * (18 - 11) = 0x700000.
  // Type 0 must not match the zeroed unused entries, and 65536 + 165 must not match 165, which is
  // what its low 16 bits are.
  const struct {
    int64_t type;
    int slot;  // -1: none
    uint32_t dataOffset;
    uint16_t capacity;
  } cases[] = {
      {9, 18, 0x700000, 512},     {165, 28, 0x1100000, 512}, {318, 2, 0x4800, 4},
      {11, 0, 0x800, 4},          {778, 48, 0x2500000, 512}, {0, -1, 0, 0},
      {-1, -1, 0, 0},             {65536 + 165, -1, 0, 0},   {166, -1, 0, 0},
      {777, -1, 0, 0},            {330, -1, 0, 0},
  };
  CPolicyArea area;
  ASSERT_RESULT(0u, area.Open());
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const auto found = area.LookupSlot(Type(c.type));
    if (c.slot < 0) {
      EXPECT_FALSE(found.has_value());
      EXPECT_EQ(nullptr, area.SlotData(Type(c.type), kStatus0));
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(static_cast<size_t>(c.slot), found->index);
    EXPECT_EQ(c.dataOffset, found->slot.dataOffset);
    EXPECT_EQ(c.capacity, found->slot.capacity);
    EXPECT_EQ(area.View() + c.dataOffset, area.SlotData(Type(c.type), kStatus0));
    // Status 1 gives no data pointer even for a type that has a slot.
    EXPECT_EQ(nullptr, area.SlotData(Type(c.type), static_cast<_ACN_POLICY_STATUS>(1)));
  }
}

// ---------------------------------------------------------------------------
// Access list

using qudtest::CurrentUserSid;
using qudtest::DaclSids;

TEST(PolicyAreaSecurity, DefaultAdmitsSystemAdministratorsAndTheCreatingUser) {
  CPolicyArea owner;
  ASSERT_RESULT(0u, owner.Create());
  const std::set<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544", CurrentUserSid()};
  qud::UniqueHandle lock(OpenEventW(READ_CONTROL, FALSE, kPolicyAreaLockName));
  qud::UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, kPolicyAreaName));
  ASSERT_TRUE(lock && mapping);
  EXPECT_EQ(expected, DaclSids(lock.Get()));
  EXPECT_EQ(expected, DaclSids(mapping.Get()));
  qud::UniqueHandle mutex(OpenMutexW(READ_CONTROL, FALSE, kPolicyAreaLockMutexName));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(expected, DaclSids(mutex.Get()));
}

TEST(PolicyAreaSecurity, AdmitsOnlyTheNamedAccounts) {
  CPolicyArea owner;
  ASSERT_RESULT(0u, owner.Create(PolicyAreaAccounts{{L"SY"}, /*creatingUser=*/false}));
  qud::UniqueHandle lock(OpenEventW(READ_CONTROL, FALSE, kPolicyAreaLockName));
  ASSERT_TRUE(lock);
  EXPECT_EQ((std::set<std::wstring>{L"S-1-5-18"}), DaclSids(lock.Get()));
  // The mutex beside the event admits the same accounts, also when an
  // earlier Create of this process made it with others.
  qud::UniqueHandle mutex(OpenMutexW(READ_CONTROL, FALSE, kPolicyAreaLockMutexName));
  ASSERT_TRUE(mutex);
  EXPECT_EQ((std::set<std::wstring>{L"S-1-5-18"}), DaclSids(mutex.Get()));
  // This process's user is not among them: the area's users cannot open it.
  CPolicyArea user;
  EXPECT_EQ(uint32_t{ERROR_ACCESS_DENIED}, user.Open());
  EXPECT_EQ(nullptr, user.View());
}

// The accounts are checked before any object is made. An empty list without the creating user is
// an error too, since nobody could open an area made with it.
TEST(PolicyAreaSecurity, RefusesAccountsThatAreNoSidsAndCreatesNothing) {
  const struct {
    const char* name;
    PolicyAreaAccounts accounts;
    uint32_t result;
  } cases[] = {
      {"not a SID", {{L"SY", L"S-1-x"}, true}, ERROR_INVALID_SID},
      {"no account at all", {{}, false}, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPolicyArea owner;
    EXPECT_EQ(c.result, owner.Create(c.accounts));
    EXPECT_EQ(nullptr, owner.View());
    EXPECT_FALSE(AreaExists());
  }
}

// ---------------------------------------------------------------------------
// Objects of the area's names that existed before Create

std::wstring SidText(const std::vector<uint8_t>& sid) {
  // An empty SID stands for "none reported" and becomes an empty string, which is how the expected
  // owner and account are written in the table of planted objects.
  if (sid.empty()) return L"";
  qud::UniqueLocal text;
  if (!ConvertSidToStringSidW(const_cast<uint8_t*>(sid.data()), reinterpret_cast<wchar_t**>(text.put())))
    return L"(not a SID)";
  return static_cast<const wchar_t*>(text.Get());
}

// The owner that this process's new objects get from its token.
std::wstring DefaultOwnerSid() {
  qud::UniqueHandle token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
  uint8_t buffer[256] = {};
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenOwner, buffer, sizeof buffer, &size);
  // The pointer leads into the local buffer, so the SID's bytes are copied before the function
  // returns. For an elevated administrator this owner can be the Administrators group rather than
  // the user, so it is read separately from CurrentUserSid.
  const PSID owner = reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
  return SidText(std::vector<uint8_t>(static_cast<uint8_t*>(owner),
                                      static_cast<uint8_t*>(owner) + GetLengthSid(owner)));
}

// Which of the area's two named objects a test makes, or looks for, ahead of Create.
enum class Planted { kLock, kArea };

// An object of one of the area's names, made as another account would make
// it: with the descriptor given in the system's string form, or with a null
// access list (everyone admitted) when sddl is null.
qud::UniqueHandle Plant(Planted what, const wchar_t* sddl) {
  qud::UniqueLocal parsed;
  // Both descriptors are declared out here because the security attributes only point to them, and
  // they are needed until the create call below.
  SECURITY_DESCRIPTOR nullDacl;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  if (sddl != nullptr) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, parsed.put(), nullptr))
      return qud::UniqueHandle();
    sa.lpSecurityDescriptor = parsed.Get();
  } else {
    InitializeSecurityDescriptor(&nullDacl, SECURITY_DESCRIPTOR_REVISION);
    // A list that is present but null admits everyone. Leaving it out would give the object the
    // default list of the token, and an empty list would admit no one.
    SetSecurityDescriptorDacl(&nullDacl, /*bDaclPresent=*/TRUE, nullptr, /*bDaclDefaulted=*/FALSE);
    sa.lpSecurityDescriptor = &nullDacl;
  }
  qud::UniqueHandle object(what == Planted::kLock
                               ? CreateEventW(&sa, FALSE, TRUE, kPolicyAreaLockName)
                               : CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0,
                                                    CPolicyArea::kViewSize, kPolicyAreaName));
  if (object && GetLastError() == ERROR_ALREADY_EXISTS) object.Reset();  // not planted by us
  return object;
}

// Whether an object of the name exists, also one that this process may not
// open.
bool Exists(Planted what) {
  qud::UniqueHandle object(what == Planted::kLock ? OpenEventW(SYNCHRONIZE, FALSE, kPolicyAreaLockName)
                                                  : OpenFileMappingW(FILE_MAP_READ, FALSE, kPolicyAreaName));
  return object || GetLastError() == ERROR_ACCESS_DENIED;
}
bool MappingExists() { return Exists(Planted::kArea); }

using Reason = PolicyAreaRefusal::Reason;

// One descriptor to plant, the accounts given to Create, and the outcome expected. Each row is run
// once with the lock and once with the area planted, so its expectations must hold for both.
struct PlantedCase {
  const char* name;
  std::wstring sddl;  // empty: a null access list
  PolicyAreaAccounts accounts;
  uint32_t result;
  Reason reason;
  std::wstring owner;    // the refused object's owner as reported ("" when accepted)
  std::wstring account;  // the foreign account reported
};

std::vector<PlantedCase> PlantedCases() {
  const std::wstring me = CurrentUserSid();
  const std::wstring mine = DefaultOwnerSid();
  const PolicyAreaAccounts systemAndAdmins{{L"SY", L"BA"}, /*creatingUser=*/false};
  // The refusal names the first account that does not belong. In the row with BA and
  // S-1-5-21-7-7-7-1001 the first entry is one of the area's accounts and passes, so the second is
  // reported. The row owned by S-1-5-18 has a faultless access list and fails on its owner alone.
  return {
      {"access list admits everyone", L"D:P(A;;GA;;;WD)", {}, ERROR_INVALID_ACL, Reason::kForeignAccount,
       mine, L"S-1-1-0"},
      {"null access list", L"", {}, ERROR_INVALID_ACL, Reason::kNoAccessList, mine, L""},
      // The planter admits only itself: here this process's user, whom the
      // area's accounts do not include.
      {"access list admits only the planting account", L"D:P(A;;GA;;;" + me + L")", systemAndAdmins,
       ERROR_INVALID_ACL, Reason::kForeignAccount, mine, me},
      {"one foreign account among the area's", L"D:P(A;;GA;;;BA)(A;;GA;;;S-1-5-21-7-7-7-1001)", {},
       ERROR_INVALID_ACL, Reason::kForeignAccount, mine, L"S-1-5-21-7-7-7-1001"},
      {"owned by an account the area does not admit", L"O:SYD:P(A;;GA;;;BA)",
       PolicyAreaAccounts{{L"BA"}, true}, ERROR_INVALID_OWNER, Reason::kForeignOwner, L"S-1-5-18", L""},
      // So strict that the owner cannot open it: refused before any check.
      {"admits only an account that is not this one", L"D:P(A;;GA;;;SY)", {}, ERROR_ACCESS_DENIED,
       Reason::kNone, L"", L""},
      // Deny entries admit no one; the area's accounts alone are admitted.
      {"the area's accounts and a deny entry", L"D:P(A;;GA;;;BA)(D;;GA;;;AN)(A;;GA;;;SY)", {}, 0,
       Reason::kNone, L"", L""},
  };
}

TEST(PolicyAreaPlanted, ForeignLockOrAreaIsRefusedAndNothingIsHeld) {
  for (const Planted what : {Planted::kLock, Planted::kArea}) {
    for (const PlantedCase& c : PlantedCases()) {
      SCOPED_TRACE(std::string(what == Planted::kLock ? "lock: " : "area: ") + c.name);
      qud::UniqueHandle planted = Plant(what, c.sddl.empty() ? nullptr : c.sddl.c_str());
      // Making an object that S-1-5-18 owns takes a token that is allowed to assign that owner.
      // Without it the planting itself fails and the test stops here.
      ASSERT_TRUE(planted) << GetLastError();
      // Counted with the planted object already open, so a refused Create must come back to
      // exactly this number.
      const long handles = qudtest::CountProcessHandles();
      PolicyAreaRefusal refusal;
      {
        CPolicyArea owner;
        EXPECT_EQ(c.result, owner.Create(c.accounts, &refusal));
        if (c.result != 0) {
          EXPECT_EQ(nullptr, owner.View());
          EXPECT_EQ(handles, qudtest::CountProcessHandles());
          // The object made on the way (the lock when the area was planted,
          // nothing when the lock was) is gone with its handle.
          EXPECT_EQ(what == Planted::kArea, Exists(Planted::kArea));
          EXPECT_EQ(what == Planted::kLock, Exists(Planted::kLock));
        } else {
          EXPECT_NE(nullptr, owner.View());
        }
      }
      if (what == Planted::kLock) {
        // Never waited on: the planted lock is as free as it was made.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(planted.Get(), 0));
      }
      EXPECT_EQ(c.reason, refusal.reason);
      if (c.reason != Reason::kNone) {
        EXPECT_EQ(std::wstring(what == Planted::kLock ? kPolicyAreaLockName : kPolicyAreaName),
                  refusal.object ? refusal.object : L"(none)");
        EXPECT_EQ(c.owner, SidText(refusal.owner));
        EXPECT_EQ(c.account, SidText(refusal.account));
      } else {
        // An access-denied failure comes from opening the object, before there is a descriptor to
        // judge, so it leaves the refusal as empty as a success does.
        EXPECT_EQ(nullptr, refusal.object);
      }
    }
  }
}

// An object that an earlier Create left behind (its owner gone, a peer still
// holding a handle) is taken up again, also with accounts that leave out the
// creating user, who owns it; an area of valid content keeps it.
TEST(PolicyAreaPlanted, ObjectsLeftByAnEarlierCreateAreAccepted) {
  // The second configuration leaves out the creating user. The list then admits administrators
  // only, so reopening the objects and publishing need a process that runs as one.
  const PolicyAreaAccounts configurations[] = {{}, {{L"BA"}, /*creatingUser=*/false}};
  for (const PolicyAreaAccounts& accounts : configurations) {
    SCOPED_TRACE(accounts.creatingUser ? "default accounts" : "administrators only");
    for (const Planted left : {Planted::kLock, Planted::kArea}) {
      SCOPED_TRACE(left == Planted::kLock ? "lock left" : "area left");
      // Outlives `earlier` and holds a handle to one object only. When the earlier owner goes, the
      // other object disappears, and the next Create meets just the lock or just the area.
      qud::UniqueHandle kept;
      {
        CPolicyArea earlier;
        ASSERT_RESULT(0u, earlier.Create(accounts));
        const PolicyMap published = MakeMap(2, L"left");
        ASSERT_RESULT(0u, MoSetPolicy(kUserType, kStatus0, &published));
        kept.Reset(left == Planted::kLock ? OpenEventW(SYNCHRONIZE, FALSE, kPolicyAreaLockName)
                                          : OpenFileMappingW(FILE_MAP_READ, FALSE, kPolicyAreaName));
        ASSERT_TRUE(kept);
      }
      EXPECT_EQ(left == Planted::kArea, MappingExists());
      CPolicyArea owner;
      PolicyAreaRefusal refusal;
      ASSERT_RESULT(0u, owner.Create(accounts, &refusal));
      EXPECT_EQ(Reason::kNone, refusal.reason);
      PolicyMap read;
      EXPECT_RESULT(0u, MoGetPolicy(kUserType, kStatus0, &read));
      // With the area left, its header is still valid and the two records survive. With only the
      // lock left, Create makes a new, zeroed area, and the read gives an empty map.
      EXPECT_EQ(left == Planted::kArea ? MakeMap(2, L"left") : PolicyMap{}, read);
      EXPECT_TRUE(LockIsFree());
    }
  }
}

// ---------------------------------------------------------------------------
// The log's mutex, kept by the area's owner

// A log mutex made before the owner's, with the descriptor in the system's
// string form, and owned by this thread as a planter would hold it. Null
// when one existed already.
qud::UniqueHandle PlantLogMutex(const wchar_t* sddl) {
  qud::UniqueLocal parsed;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, parsed.put(), nullptr))
    return qud::UniqueHandle();
  SECURITY_ATTRIBUTES sa{sizeof sa, parsed.Get(), FALSE};
  qud::UniqueHandle mutex(CreateMutexW(&sa, /*bInitialOwner=*/TRUE, kLogMutexName));
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) mutex.Reset();
  return mutex;
}

std::wstring OwnerSid(HANDLE object) {
  PSID owner = nullptr;
  qud::UniqueLocal descriptor;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      descriptor.put()) != ERROR_SUCCESS || owner == nullptr)
    return L"";
  return SidText(std::vector<uint8_t>(static_cast<uint8_t*>(owner),
                                      static_cast<uint8_t*>(owner) + GetLengthSid(owner)));
}

bool LogMutexExists() {
  const qud::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kLogMutexName));
  return mutex || GetLastError() != ERROR_FILE_NOT_FOUND;
}

LogMutexState ReadLogMutex() {
  LogMutexFinding finding;
  EXPECT_EQ(0u, MoReadLogMutex(&finding));
  return finding.state;
}

// No process of ours keeps the log mutex open between lines, so without the
// owner's handle it would not exist, and whoever made it first would choose
// its descriptor.
TEST(PolicyAreaLogMutex, CreateMakesItWithTheAreasAccessListAndKeepsItWhileTheAreaIsHeld) {
  ASSERT_FALSE(LogMutexExists()) << "a log mutex is left over from another program";
  EXPECT_EQ(LogMutexState::kNoArea, ReadLogMutex());
  const std::set<std::wstring> area = {L"S-1-5-18", L"S-1-5-32-544", CurrentUserSid()};
  {
    CPolicyArea owner;
    ASSERT_RESULT(0u, owner.Create());
    const qud::UniqueHandle seen(OpenMutexW(READ_CONTROL, FALSE, kLogMutexName));
    ASSERT_TRUE(seen) << GetLastError();
    EXPECT_EQ(area, DaclSids(seen.Get()));
    EXPECT_EQ(LogMutexState::kArea, ReadLogMutex());
    // A second creator, whatever it asks for, gets the owner's mutex.
    SECURITY_DESCRIPTOR everyone;
    InitializeSecurityDescriptor(&everyone, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&everyone, /*bDaclPresent=*/TRUE, nullptr, /*bDaclDefaulted=*/FALSE);
    SECURITY_ATTRIBUTES sa{sizeof sa, &everyone, FALSE};
    const qud::UniqueHandle second(CreateMutexW(&sa, /*bInitialOwner=*/TRUE, kLogMutexName));
    ASSERT_TRUE(second);
    EXPECT_EQ(uint32_t{ERROR_ALREADY_EXISTS}, GetLastError());
    EXPECT_EQ(area, DaclSids(second.Get()));
  }
  // Released with the owner's object.
  EXPECT_FALSE(LogMutexExists());

  // An account the area does not admit (here this process, with an area of
  // local system alone) can neither open it as a writer does nor make one of
  // its own. (As the mutex's owner this process keeps the rights an owner
  // has, READ_CONTROL and WRITE_DAC, and under Wine SYNCHRONIZE.)
  CPolicyArea owner;
  ASSERT_RESULT(0u, owner.Create(PolicyAreaAccounts{{L"SY"}, /*creatingUser=*/false}));
  EXPECT_FALSE(qud::UniqueHandle(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kLogMutexName)));
  EXPECT_EQ(uint32_t{ERROR_ACCESS_DENIED}, GetLastError());
  EXPECT_FALSE(qud::UniqueHandle(CreateMutexW(nullptr, /*bInitialOwner=*/TRUE, kLogMutexName)));
  EXPECT_EQ(uint32_t{ERROR_ACCESS_DENIED}, GetLastError());
}

// Create's result never depends on the log: one of ours gets the area's
// access list and is kept; a foreign one stays as it was, is not kept (it
// goes with its planter), and the doctor's reading names it.
TEST(PolicyAreaLogMutex, OneFoundBeforeCreateNeverStopsIt) {
  const std::set<std::wstring> area = {L"S-1-5-32-544", CurrentUserSid()};
  const PolicyAreaAccounts accounts{{L"BA"}, /*creatingUser=*/true};
  const struct {
    const char* name;
    const wchar_t* sddl;
    LogMutexState state;
    std::set<std::wstring> daclAfter;  // as the planter's handle reads it
    std::wstring ownerAfter;           // empty: this process's default owner
    bool kept;
  } cases[] = {
      {"made by a writer of ours before the area, admitting everyone", L"D:P(A;;GA;;;WD)", LogMutexState::kArea,
       area, L"", true},
      {"owned by local system, admitting administrators", L"O:SYD:P(A;;GA;;;BA)", LogMutexState::kForeign,
       {L"S-1-5-32-544"}, L"S-1-5-18", false},
      {"owned by local system, admitting only it", L"O:SYD:P(A;;GA;;;SY)", LogMutexState::kUnreadable,
       {L"S-1-5-18"}, L"S-1-5-18", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qud::UniqueHandle planted = PlantLogMutex(c.sddl);
    ASSERT_TRUE(planted) << GetLastError();
    CPolicyArea owner;
    PolicyAreaRefusal refusal;
    EXPECT_RESULT(0u, owner.Create(accounts, &refusal));
    EXPECT_EQ(Reason::kNone, refusal.reason);
    EXPECT_NE(nullptr, owner.View());
    EXPECT_EQ(c.state, ReadLogMutex());
    EXPECT_EQ(c.daclAfter, DaclSids(planted.Get()));
    EXPECT_EQ(c.ownerAfter.empty() ? DefaultOwnerSid() : c.ownerAfter, OwnerSid(planted.Get()));
    ReleaseMutex(planted.Get());
    planted.Reset();
    EXPECT_EQ(c.kept, LogMutexExists());
  }
}

// ---------------------------------------------------------------------------
// Releasing a lock whose holder died

using PolicyAreaDeadHolder = OwnedArea;

TEST_F(PolicyAreaDeadHolder, LockOfAHolderWithoutRecordStaysTakenUntilReleasedDeliberately) {
  {
    // A peer that takes the event alone, without the mutex or a record (a
    // holder of ours that dies is taken over: KillTest.cpp).
    areatest::PeerHolder peer;
    ASSERT_TRUE(peer.WaitHeld());
    peer.Kill();
  }
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, MoProbeAreaLock(100));
  CPolicyArea area;
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, area.Open());

  EXPECT_EQ(0u, MoReleaseAreaLock());
  EXPECT_EQ(0u, MoProbeAreaLock(100));
  EXPECT_TRUE(LockIsFree());  // the probe gave it back
  EXPECT_RESULT(0u, area.Open());
  area.Close();
}

// An auto-reset event remembers one signal, not a number of them. Two releases in a row leave the
// lock free once, so the first Open takes it and the second times out; a counting lock would let
// both in.
TEST_F(PolicyAreaDeadHolder, ReleasingAFreeLockLetsInOneHolderOnly) {
  EXPECT_EQ(0u, MoReleaseAreaLock());
  EXPECT_EQ(0u, MoReleaseAreaLock());
  CPolicyArea first, second;
  ASSERT_RESULT(0u, first.Open());
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, second.Open());
  first.Close();
  EXPECT_TRUE(LockIsFree());
}

}  // namespace
