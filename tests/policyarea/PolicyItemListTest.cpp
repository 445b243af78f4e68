// CUserData::GetPolicyItemList: the item map of the policy area (type 318),
// or the store when the area has nothing for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "QuixUserData.h"
#include "UserDataFixture.h"
#include "lodestore/StoreJournal.h"
#include "policyarea/Policy.h"
#include "ResultCheck.h"

namespace {

using lodestore::journal::Int;
using lodestore::journal::Pointer;
using lodestore::journal::Text;
using qudtest::Narrow;

constexpr wchar_t kGuid[] = L"{6F1C0A2B-1D3E-4F50-8A9B-0C1D2E3F4A5B}";

using ItemList = std::list<std::wstring>;

class ItemListTest : public qudtest::UserDataTest {
 protected:
  void Publish(const PolicyMap& items) {
    ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_POLICY_ITEM, ACN_POLICY_STATUS_NORMAL, &items));
  }

  // The store's own items of (kGuid, type), in this order.
  void SeedStore(int type, const std::vector<std::wstring>& names) {
    CreateDirectoryW(StoreDir().c_str(), nullptr);
    const std::wstring file = StoreDir() + L"\\PolicyItems.ini";
    const std::wstring section = std::wstring(kGuid) + L":" + std::to_wstring(type);
    int i = 0;
    for (const std::wstring& name : names) {
      const std::wstring key = L"Item" + std::to_wstring(++i);
      ASSERT_TRUE(WritePrivateProfileStringW(section.c_str(), key.c_str(), name.c_str(), file.c_str()));
    }
  }

  // What the store fallback leaves: one journal line with the caller's own
  // list, one log line.
  void ExpectStoreAnswered(const wchar_t* guid, int type, const ItemList& list, int result) {
    EXPECT_EQ(StoreCalls(),
              std::vector<std::string>{Call(53, "LsGetPolicyItemList", {Text(guid), Int(type), Pointer(&list)})});
    EXPECT_EQ(qudtest::LogMessages(),
              std::vector<std::string>{" CUserData::GetPolicyItemList Enter GUID:" + Narrow(guid) +
                                       ",nType:" + std::to_string(type) +
                                       ",blRet:" + std::to_string(result)});
  }
};

struct ItemCase {
  const char* name;
  bool area;
  bool publish;
  PolicyMap items;                   // published under 318
  std::vector<std::wstring> stored;  // the store's items of (kGuid, nType)
  const char* script;
  int nType;
  int result;
  std::vector<std::wstring> added;   // behind the list's earlier content
  bool fromStore;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class ItemListCase : public ItemListTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemListCase, AppendsFromAreaOrStore) {
  const ItemCase& c = GetParam();
  if (c.area) CreateArea();
  if (c.publish) Publish(c.items);
  SeedStore(c.nType, c.stored);
  Script(c.script);
  ClearJournal();

  ItemList list = {L"held"};
  EXPECT_EQ(CUserData::GetPolicyItemList(kGuid, c.nType, list), c.result);

  ItemList expected = {L"held"};
  expected.insert(expected.end(), c.added.begin(), c.added.end());
  EXPECT_EQ(list, expected);
  if (c.fromStore) {
    ExpectStoreAnswered(kGuid, c.nType, list, c.result);
  } else {
    EXPECT_TRUE(StoreCalls().empty());
    EXPECT_TRUE(qudtest::LogText().empty()) << "the area path logs nothing";
  }
}

const PolicyMap kAbc = {{L"C", L"3"}, {L"A", L"3"}, {L"B", L"5"}};
const PolicyMap kOddValues = {{L"X", L" 12x"}, {L"Y", L"abc"}, {L"Z", L"12"}, {L"W", L"-4"}};

INSTANTIATE_TEST_SUITE_P(
    Rows, ItemListCase,
    ::testing::Values(
        // The store holds items too; the area answers alone.
        ItemCase{"MatchesAppendedInKeyOrder", true, true, kAbc, {L"S1"}, "", 3, 1, {L"A", L"C"}, false},
        ItemCase{"NoMatchIsStillAnAnswer", true, true, kAbc, {L"S1"}, "", 7, 1, {}, false},
        ItemCase{"LeadingBlankAndTrailingLetter", true, true, kOddValues, {}, "", 12, 1,
                 {L"X", L"Z"}, false},
        ItemCase{"NoDigitsCountAsZero", true, true, kOddValues, {}, "", 0, 1, {L"Y"}, false},
        ItemCase{"NegativeType", true, true, kOddValues, {}, "", -4, 1, {L"W"}, false},
        ItemCase{"NothingPublished", true, false, {}, {L"S1", L"S2"}, "", 3, 1, {L"S1", L"S2"}, true},
        ItemCase{"EmptyMapPublished", true, true, {}, {L"S1"}, "", 3, 1, {L"S1"}, true},
        // The store's result comes back as it is.
        ItemCase{"StoreResultUnchanged", true, false, {}, {}, "53=9", 3, 9, {}, true},
        ItemCase{"NoArea", false, false, {}, {L"S1"}, "", 5, 1, {L"S1"}, true},
        ItemCase{"NoAreaStoreHasNone", false, false, {}, {}, "", 5, 0, {}, true}),
    [](const ::testing::TestParamInfo<ItemCase>& row) { return std::string(row.param.name); });

// The item map is the machine's: no GUID is needed to read it.
TEST_F(ItemListTest, TheAreaPathIgnoresTheGuid) {
  CreateArea();
  Publish(kAbc);
  ItemList list;
  EXPECT_EQ(CUserData::GetPolicyItemList(nullptr, 5, list), 1);
  EXPECT_EQ(list, ItemList{L"B"});
  EXPECT_TRUE(StoreCalls().empty());
}

// Both paths release everything they took: handles, view and lock.
TEST_F(ItemListTest, LeavesNoHandleBehindOnEitherPath) {
  ItemList list;
  CUserData::GetPolicyItemList(kGuid, 3, list);  // warm-up: first use of the store
  const long before = qudtest::CountProcessHandles();
  ASSERT_GT(before, 0);
  CUserData::GetPolicyItemList(kGuid, 3, list);  // no area: the store
  EXPECT_EQ(qudtest::CountProcessHandles(), before);
  CreateArea();
  const long withArea = qudtest::CountProcessHandles();
  Publish(kAbc);
  CUserData::GetPolicyItemList(kGuid, 3, list);  // the area
  Publish({});
  CUserData::GetPolicyItemList(kGuid, 3, list);  // empty map: the store
  EXPECT_EQ(qudtest::CountProcessHandles(), withArea);
  EXPECT_EQ(list, (ItemList{L"A", L"C"}));
}

// Another process holds the area's lock past the 1000 ms wait.
TEST_F(ItemListTest, ABusyLockFallsBackToTheStore) {
  CreateArea();
  Publish(kAbc);
  SeedStore(3, {L"S1"});
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring heldName = L"Local\\qudtest-held-" + tag;
  const std::wstring releaseName = L"Local\\qudtest-release-" + tag;
  qud::UniqueHandle held(CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, heldName.c_str()));
  qud::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
  ASSERT_TRUE(held && release);
  qudtest::ChildProcess holder(L"\"" + qudtest::BinDir() + L"\\policyarea_helper.exe\" take " +
                               heldName + L" " + releaseName);
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(WaitForSingleObject(held.Get(), 30000), WAIT_OBJECT_0);
  ClearJournal();

  ItemList list = {L"held"};
  const DWORD start = GetTickCount();
  const int result = CUserData::GetPolicyItemList(kGuid, 3, list);
  const DWORD waited = GetTickCount() - start;
  SetEvent(release.Get());
  EXPECT_EQ(holder.Wait(), 0);

  EXPECT_EQ(result, 1);
  EXPECT_EQ(list, (ItemList{L"held", L"S1"}));
  EXPECT_GE(waited, 900u) << "the area's lock is waited for about 1000 ms";
  EXPECT_LT(waited, qudtest::kWatchdogMs) << "the wait ends";
  ExpectStoreAnswered(kGuid, 3, list, 1);

  // Once released, the area answers again.
  ItemList again;
  EXPECT_EQ(CUserData::GetPolicyItemList(kGuid, 3, again), 1);
  EXPECT_EQ(again, (ItemList{L"A", L"C"}));
}

}  // namespace
