// CUserData::UpdateUserInfo and CUserData::GetUserInfo against a private
// store (the stand-in with its journal) and the real policy area owned by
// the test process; and the field table's two copies on their own.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "Lodestore.h"
#include "QuixUserData.h"
#include "UserDataFixture.h"
#include "lodestore/StoreJournal.h"
#include "policyarea/Policy.h"
#include "userdata/UserInfoFields.h"
#include "ResultCheck.h"

namespace {

using lodestore::journal::Pointer;
using lodestore::journal::Text;
using qudtest::Narrow;

// kGuid and kGuidLower differ in nothing but the case of their hex letters, so a lookup with one
// that finds the other shows that case is ignored. kOtherGuid differs in its digits and stands for
// a second user.
constexpr wchar_t kGuid[] = L"{6F1C0A2B-1D3E-4F50-8A9B-0C1D2E3F4A5B}";
constexpr wchar_t kGuidLower[] = L"{6f1c0a2b-1d3e-4f50-8a9b-0c1d2e3f4a5b}";
constexpr wchar_t kOtherGuid[] = L"{00000000-1111-2222-3333-444444444444}";

// N comes from the array itself, so a text that would not fit with its terminator fails the test
// before anything is copied. ASSERT_LT returns from this function only; the caller goes on with
// the field as it was.
template <size_t N>
void SetText(wchar_t (&field)[N], const std::wstring& text) {
  ASSERT_LT(text.size(), N);
  std::wmemcpy(field, text.c_str(), text.size() + 1);
}

// The record that the tests save and publish.
_LS_USER_INFO Saved() {
  // Starts from zeros, so the units behind each text's terminator are zero too.
  _LS_USER_INFO r = {};
  SetText(r.UserGUID, kGuid);
  SetText(r.UserName, L"Ann Example");
  // The blanks at both ends must survive the way to the store and to the map; any trimming would
  // show here.
  SetText(r.UserPwd, L" pass word ");
  r.AuthenMode = -5;
  r.UserLogonStatus = 1;
  SetText(r.ScanPos, L"C:\\Scan\\Pos");
  r.ScanFinished = 0;
  r.OfflineSys = 2;
  r.OfflineTime = 3600;
  // INT_MIN here and INT_MAX in SecurityTime are the ends of the int range, so both the longest
  // number text and the sign are exercised.
  r.OfflineSpent = INT_MIN;
  r.TrayMenuLog = 1;
  r.Smartcard = 0;
  // A text made of digits: treated as a number anywhere on the way, it would lose its leading
  // zeros and come back as 42.
  SetText(r.QuixPin, L"0042");
  r.RoleSecurity = 7;
  r.SecurityTime = INT_MAX;
  SetText(r.LogonTime, L"2024-01-05 13:07:09");
  return r;
}

// The caller's record before a read: a distinct value in every field.
_LS_USER_INFO Caller() {
  // No value here equals its counterpart in Saved(), so a field that the read left alone can be
  // told from one that it filled.
  _LS_USER_INFO r = {};
  SetText(r.UserGUID, L"caller guid");
  SetText(r.UserName, L"caller name");
  SetText(r.UserPwd, L"caller pwd");
  r.AuthenMode = 1001;
  r.UserLogonStatus = 1002;
  SetText(r.ScanPos, L"caller scan");
  r.ScanFinished = 1003;
  r.OfflineSys = 1004;
  r.OfflineTime = 1005;
  r.OfflineSpent = 1006;
  r.TrayMenuLog = 1007;
  r.Smartcard = 1008;
  SetText(r.QuixPin, L"caller pin");
  r.RoleSecurity = 1009;
  r.SecurityTime = 1010;
  SetText(r.LogonTime, L"caller logon time");
  return r;
}

// Every field of a record as (name, text up to its terminator or number),
// read through the members themselves.
std::vector<std::pair<std::string, std::string>> Fields(const _LS_USER_INFO& r) {
  // wcsnlen stops at the field's width, so a text without a terminator is read in full and its
  // neighbour is not touched. The widths below are literals on purpose of independence from the
  // field table: a wrong width there cannot hide itself here.
  auto text = [](const wchar_t* f, size_t n) { return Narrow(std::wstring(f, wcsnlen(f, n))); };
  auto num = [](int v) { return std::to_string(v); };
  return {{"UserGUID", text(r.UserGUID, 64)},      {"UserName", text(r.UserName, 50)},
          {"UserPwd", text(r.UserPwd, 50)},        {"AuthenMode", num(r.AuthenMode)},
          {"UserLogonStatus", num(r.UserLogonStatus)}, {"ScanPos", text(r.ScanPos, 260)},
          {"ScanFinished", num(r.ScanFinished)},   {"OfflineSys", num(r.OfflineSys)},
          {"OfflineTime", num(r.OfflineTime)},     {"OfflineSpent", num(r.OfflineSpent)},
          {"TrayMenuLog", num(r.TrayMenuLog)},     {"Smartcard", num(r.Smartcard)},
          {"QuixPin", text(r.QuixPin, 50)},        {"RoleSecurity", num(r.RoleSecurity)},
          {"SecurityTime", num(r.SecurityTime)},   {"LogonTime", text(r.LogonTime, 64)}};
}

// The user map that Saved() publishes: 15 fields, no LogonTime.
PolicyMap SavedMap() {
  // The number texts are written out by hand instead of being made from Saved(), so a fault in the
  // conversion cannot appear on both sides of a comparison. Whoever changes Saved() must change
  // this map too.
  return {{L"UserGUID", kGuid},          {L"UserName", L"Ann Example"},
          {L"UserPwd", L" pass word "},  {L"AuthenMode", L"-5"},
          {L"UserLogonStatus", L"1"},    {L"ScanPos", L"C:\\Scan\\Pos"},
          {L"ScanFinished", L"0"},       {L"OfflineSys", L"2"},
          {L"OfflineTime", L"3600"},     {L"OfflineSpent", L"-2147483648"},
          {L"TrayMenuLog", L"1"},        {L"Smartcard", L"0"},
          {L"QuixPin", L"0042"},         {L"RoleSecurity", L"7"},
          {L"SecurityTime", L"2147483647"}};
}

// Saved() with the caller's LogonTime: what a read of SavedMap() gives.
_LS_USER_INFO SavedButLogonTime() {
  _LS_USER_INFO r = Saved();
  SetText(r.LogonTime, L"caller logon time");
  return r;
}

// EXPECT_RESULT is used because an ASSERT cannot stand in a function that returns a value. After a
// failed read the test is marked as failed but goes on with whatever the map then holds.
PolicyMap Published() {
  PolicyMap map;
  EXPECT_RESULT(0u, MoGetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map));
  return map;
}

// ---------------------------------------------------------------------------
// GetUserInfo, one case per row.

enum class Before {
  kNothing,    // nothing published (the area, if any, is fresh)
  kUpdate,     // UpdateUserInfo(Saved()) first
  kPublish,    // the row's map published under 165
};

// One row of the table below, in the order of these members. expected is a function instead of a
// record, so the record is built while the test runs and a failing SetText is reported against
// that row.
struct GetCase {
  const char* name;
  bool area;
  Before before;
  PolicyMap published;
  const wchar_t* callerGuid;
  const char* script;                 // the store's scripted answers
  int result;
  _LS_USER_INFO (*expected)();        // the caller's record afterwards
  std::vector<std::string> log;       // messages, in order
  bool asksStore;                     // one LsGetUserInfo(callerGuid, record)
};

// GoogleTest puts this text into the test's name, so a row's name must be unique and made of
// letters, digits and underscores.
std::string RowName(const ::testing::TestParamInfo<GetCase>& info) { return info.param.name; }
// GoogleTest finds this overload through the namespace of GetCase. Without it a failing row would
// be shown as the raw bytes of the struct.
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

// UserDataTest already brings GoogleTest's base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class GetUserInfoCase : public qudtest::UserDataTest,
                        public ::testing::WithParamInterface<GetCase> {};

// Each row prepares the area and the map, reads once into Caller()'s record, and then checks the
// answer, all 16 fields, the log and the store's journal.
TEST_P(GetUserInfoCase, FillsFromMapOrStore) {
  const GetCase& c = GetParam();
  if (c.area) CreateArea();
  if (c.before == Before::kUpdate) {
    _LS_USER_INFO saved = Saved();
    // The update's answer follows the area: without one the store still saves the record, but
    // nothing can be published and the answer is 0.
    ASSERT_EQ(CUserData::UpdateUserInfo(&saved), c.area ? 1 : 0);
  } else if (c.before == Before::kPublish) {
    ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &c.published));
  }
  Script(c.script);
  // Drops the LsUpdateUserInfo line that a kUpdate row has just caused, so the journal below holds
  // the calls of the read alone.
  ClearJournal();

  _LS_USER_INFO record = Caller();
  EXPECT_EQ(CUserData::GetUserInfo(c.callerGuid, &record), c.result);

  EXPECT_EQ(Fields(record), Fields(c.expected()));
  // The whole list is compared, so a message too many fails a row as surely as a missing one; rows
  // answered from the map expect an empty log.
  EXPECT_EQ(qudtest::LogMessages(), c.log);
  std::vector<std::string> calls;
  // The journal keeps the pointer as an argument, so this also shows that the store was handed the
  // caller's own record and not a temporary one. Rows answered from the map expect no call at all.
  if (c.asksStore) calls.push_back(Call(54, "LsGetUserInfo", {Text(c.callerGuid), Pointer(&record)}));
  EXPECT_EQ(StoreCalls(), calls);
}

// The row asks with kGuidLower, yet the record ends with kGuid: the map's text is copied, not the
// caller's argument. The 15 fields that the map lacks keep the caller's values.
_LS_USER_INFO OnlyGuidFromMap() {
  _LS_USER_INFO r = Caller();
  SetText(r.UserGUID, kGuid);
  return r;
}

// A text without digits still counts as a value: UserLogonStatus goes from 1002 to 0. Smartcard,
// RoleSecurity and SecurityTime are not in the map and stay at 1008, 1009 and 1010.
_LS_USER_INFO NumbersFromMap() {
  _LS_USER_INFO r = OnlyGuidFromMap();
  r.AuthenMode = -5;
  r.UserLogonStatus = 0;  // no digits
  r.ScanFinished = 12;    // " 12x"
  r.OfflineSys = 7;       // "+7"
  r.OfflineTime = 0;      // empty
  r.OfflineSpent = 0;     // "- 3": a sign must be followed by digits
  r.TrayMenuLog = 3;      // "\t 3"
  return r;
}

// The widths are 50, 260 and 64 units, and the last unit belongs to the terminator, hence 49, 259
// and 63. LogonTime is taken when a map has it, although an update does not publish it.
_LS_USER_INFO LongTextsFromMap() {
  _LS_USER_INFO r = OnlyGuidFromMap();
  SetText(r.UserName, std::wstring(49, L'n'));
  SetText(r.ScanPos, std::wstring(259, L's'));
  SetText(r.LogonTime, std::wstring(63, L't'));
  return r;
}

// UserGUID stays "caller guid": the GUID that was asked for is not written into the record. The
// key that names no field is passed over.
_LS_USER_INFO NameWithoutGuid() {
  _LS_USER_INFO r = Caller();
  SetText(r.UserName, L"Bob");
  return r;
}

// Both beginnings must match the logged text to the character, double blanks included. The first
// kind of message ends with the store's answer as blRet, so it is written after the store has been
// asked; the second carries the two GUIDs instead.
const std::string kEmptyLine = "CUserData::GetUserInfo  UserMap  empty:guid:";
const std::string kOtherUserLine = "CUserData::GetUserInfo  itersecond:";

// A read served by the map answers 1; otherwise the store's number is handed on unchanged. With
// the script "54=7", for example, the call with ordinal 54 answers 7 and writes nothing, so the
// row expects 7 and Caller()'s record. An empty script lets the store answer from what it has
// saved.
INSTANTIATE_TEST_SUITE_P(
    Rows, GetUserInfoCase,
    ::testing::Values(
        GetCase{"SameGuidFromTheMapWithoutTheStore", true, Before::kUpdate, {}, kGuid, "", 1,
                SavedButLogonTime, {}, false},
        // The map's spelling of the GUID reaches the record.
        GetCase{"GuidInOtherLetterCase", true, Before::kUpdate, {}, kGuidLower, "", 1,
                SavedButLogonTime, {}, false},
        GetCase{"OtherUsersGuidAsksTheStore", true, Before::kUpdate, {}, kOtherGuid, "54=7", 7,
                Caller,
                {kOtherUserLine + Narrow(kGuid) + ",lpstrUserGUID:" + Narrow(kOtherGuid)}, true},
        // Without an area the update still saved the record; the store gives
        // all 16 fields back.
        GetCase{"NoAreaTheStoreFills", false, Before::kUpdate, {}, kGuid, "", 1, Saved,
                {kEmptyLine + Narrow(kGuid) + ",blRet:1"}, true},
        GetCase{"NothingPublishedTheStoreAnswers", true, Before::kNothing, {}, kGuid, "54=0", 0,
                Caller, {kEmptyLine + Narrow(kGuid) + ",blRet:0"}, true},
        GetCase{"EmptyMapPublished", true, Before::kPublish, {}, kOtherGuid, "54=-3", -3, Caller,
                {kEmptyLine + Narrow(kOtherGuid) + ",blRet:-3"}, true},
        GetCase{"OnlyUserGuidChangesOnlyIt", true, Before::kPublish, {{L"UserGUID", kGuid}},
                kGuidLower, "", 1, OnlyGuidFromMap, {}, false},
        GetCase{"NumbersReadLikeWtoi", true, Before::kPublish,
                {{L"UserGUID", kGuid},
                 {L"AuthenMode", L"-5"},
                 {L"UserLogonStatus", L"abc"},
                 {L"ScanFinished", L" 12x"},
                 {L"OfflineSys", L"+7"},
                 {L"OfflineTime", L""},
                 {L"OfflineSpent", L"- 3"},
                 {L"TrayMenuLog", L"\t 3"}},
                kGuid, "", 1, NumbersFromMap, {}, false},
        // 80, 300 and 100 characters: each cut to its width less one.
        GetCase{"LongTextsCutToTheirWidth", true, Before::kPublish,
                {{L"UserGUID", kGuid},
                 {L"UserName", std::wstring(80, L'n')},
                 {L"ScanPos", std::wstring(300, L's')},
                 {L"LogonTime", std::wstring(100, L't')}},
                kGuid, "", 1, LongTextsFromMap, {}, false},
        // No UserGUID in the map: nothing to compare, the rest is taken.
        GetCase{"MapWithoutUserGuid", true, Before::kPublish,
                {{L"UserName", L"Bob"}, {L"NotAField", L"x"}}, kOtherGuid, "", 1,
                NameWithoutGuid, {}, false}),
    RowName);

// ---------------------------------------------------------------------------
// UpdateUserInfo.

class UpdateUserInfoTest : public qudtest::UserDataTest {
 protected:
  // The stand-in store's own copy of the user.
  static std::vector<std::pair<std::string, std::string>> Stored(const wchar_t* guid) {
    _LS_USER_INFO r = {};
    // Goes straight to the store, past CUserData and the map. The call adds a line to the journal,
    // so a test must compare StoreCalls() before it comes here.
    EXPECT_EQ(LsGetUserInfo(guid, &r), 1);
    return Fields(r);
  }
};

// LogonTime is the field that tells the two targets apart: the store's copy has it, the published
// map does not.
TEST_F(UpdateUserInfoTest, SavesThenPublishesAllButLogonTime) {
  CreateArea();
  // An earlier map with keys of its own, LogonTime among them: replaced whole.
  const PolicyMap earlier = {{L"LogonTime", L"earlier"}, {L"Extra", L"x"}, {L"UserName", L"Old"}};
  ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &earlier));
  _LS_USER_INFO record = Saved();
  EXPECT_EQ(CUserData::UpdateUserInfo(&record), 1);
  EXPECT_EQ(Published(), SavedMap());
  // Exactly one store call, with the caller's own record. This must stand before Stored(), whose
  // LsGetUserInfo would add a second line.
  EXPECT_EQ(StoreCalls(), std::vector<std::string>{Call(6, "LsUpdateUserInfo", {Pointer(&record)})});
  EXPECT_EQ(Stored(kGuid), Fields(Saved()));
  EXPECT_EQ(Fields(record), Fields(Saved())) << "the record is only read";
  EXPECT_TRUE(qudtest::LogText().empty());
}

TEST_F(UpdateUserInfoTest, AStoreThatRefusesPublishesNothing) {
  CreateArea();
  // The earlier map belongs to another user, so even a partial write by the refused update would
  // make the comparison fail.
  const PolicyMap earlier = {{L"UserGUID", kOtherGuid}, {L"UserName", L"Other"}};
  ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &earlier));
  Script("6=0\n");
  _LS_USER_INFO record = Saved();
  EXPECT_EQ(CUserData::UpdateUserInfo(&record), 0);
  EXPECT_EQ(Published(), earlier);
  EXPECT_EQ(StoreCalls(), std::vector<std::string>{Call(6, "LsUpdateUserInfo", {Pointer(&record)})});
}

// Any non-zero answer of the store counts as saved.
TEST_F(UpdateUserInfoTest, AnyNonZeroStoreAnswerIsSaved) {
  CreateArea();
  // The answer -1 comes back as 1: the update reduces the store's number to saved or not, while
  // GetUserInfo hands its number on as it is.
  Script("6=-1\n");
  _LS_USER_INFO record = Saved();
  EXPECT_EQ(CUserData::UpdateUserInfo(&record), 1);
  EXPECT_EQ(Published(), SavedMap());
}

// A 0 does not mean that nothing was saved. A store that refuses and an area that is absent give
// the same answer, and only the store's content tells them apart.
TEST_F(UpdateUserInfoTest, WithoutAnAreaSavesAndReturnsZero) {
  _LS_USER_INFO record = Saved();
  EXPECT_EQ(CUserData::UpdateUserInfo(&record), 0);
  EXPECT_EQ(Stored(kGuid), Fields(Saved()));
}

// A text filling its whole width without a terminator, next to the field
// that follows it: the map gets exactly the field's units.
TEST_F(UpdateUserInfoTest, PublishesAFullWidthTextWithoutItsNeighbour) {
  CreateArea();
  _LS_USER_INFO record = Saved();
  // Read up to a terminator, the name would run on into the password that follows it. The field's
  // width must therefore limit the copy.
  std::wmemset(record.UserName, L'n', LS_USER_NAME_LEN);  // no terminator
  std::wmemset(record.QuixPin, L'p', LS_QUIX_PIN_LEN);    // followed by a number
  ASSERT_EQ(CUserData::UpdateUserInfo(&record), 1);
  const PolicyMap map = Published();
  EXPECT_EQ(map.at(L"UserName"), std::wstring(50, L'n'));
  EXPECT_EQ(map.at(L"QuixPin"), std::wstring(50, L'p'));
}

// Map and store paths alike release every handle, view and lock they took.
TEST_F(UpdateUserInfoTest, LeavesNoHandleBehind) {
  _LS_USER_INFO record = Saved();
  // What the store opens once and keeps would otherwise be counted as left behind by the calls
  // under test.
  CUserData::UpdateUserInfo(&record);  // warm-up: first use of the store
  const long before = qudtest::CountProcessHandles();
  // A count of zero or less would make the equalities below prove nothing.
  ASSERT_GT(before, 0);
  EXPECT_EQ(CUserData::UpdateUserInfo(&record), 0);          // no area
  EXPECT_EQ(CUserData::GetUserInfo(kGuid, &record), 1);      // from the store
  EXPECT_EQ(qudtest::CountProcessHandles(), before);
  CreateArea();
  // The baseline is taken anew because the area lives until the test ends, and handles that it
  // keeps for itself must not count as left behind.
  const long withArea = qudtest::CountProcessHandles();
  EXPECT_EQ(CUserData::UpdateUserInfo(&record), 1);
  EXPECT_EQ(CUserData::GetUserInfo(kGuid, &record), 1);      // from the map
  EXPECT_EQ(CUserData::GetUserInfo(kOtherGuid, &record), 0); // another user: the store
  EXPECT_EQ(qudtest::CountProcessHandles(), withArea);
}

// ---------------------------------------------------------------------------
// The field table on its own.

using qud::userinfo::FieldText;
using qud::userinfo::kUserInfoFields;
using qud::userinfo::StoreField;
using qud::userinfo::UserInfoField;

// Returns a reference into the table. A name that is not found fails the test, and the first field
// is returned only because a reference must refer to something.
const UserInfoField& FieldNamed(const wchar_t* name) {
  for (const UserInfoField& f : kUserInfoFields) {
    if (std::wcscmp(f.name, name) == 0) return f;
  }
  ADD_FAILURE() << "no field " << Narrow(name);
  return kUserInfoFields[0];
}

TEST(UserInfoFields, NamesOffsetsAndKindsMatchTheRecord) {
  // Written through the members, read through the table.
  const _LS_USER_INFO r = Saved();
  const PolicyMap expected = SavedMap();
  for (const UserInfoField& f : kUserInfoFields) {
    if (std::wcscmp(f.name, L"LogonTime") == 0) {
      // The one field that is kept out of the map. SavedMap() has no entry for it, so its text is
      // checked here and the loop moves on before the lookup below.
      EXPECT_FALSE(f.published);
      EXPECT_EQ(FieldText(r, f), L"2024-01-05 13:07:09");
      continue;
    }
    EXPECT_TRUE(f.published) << Narrow(f.name);
    // Asserted first because at() throws on a missing key, which would end the test without naming
    // the field.
    ASSERT_EQ(expected.count(f.name), 1u) << Narrow(f.name);
    EXPECT_EQ(FieldText(r, f), expected.at(f.name)) << Narrow(f.name);
  }
  // The loop sees only what the table has; this comparison also catches an expected key that has
  // no row in the table.
  EXPECT_EQ(qud::userinfo::UserMapOf(r), expected);
}

struct NumberCase {
  const wchar_t* text;
  int value;
};

class StoreNumber : public ::testing::TestWithParam<NumberCase> {};

// AuthenMode starts at 1001, so an expected 0 shows that the field was written and not merely
// skipped.
TEST_P(StoreNumber, ReadsLikeWtoi) {
  _LS_USER_INFO r = Caller();
  StoreField(GetParam().text, FieldNamed(L"AuthenMode"), r);
  EXPECT_EQ(r.AuthenMode, GetParam().value);
  EXPECT_EQ(r.UserLogonStatus, 1002) << "the next field is untouched";
}

// Leading white space is skipped, one sign is taken, and reading stops at the first character that
// is no digit: "1 2" gives 1. The base is ten even after a leading zero, so "0042" gives 42 and
// not the octal 34.
INSTANTIATE_TEST_SUITE_P(Texts, StoreNumber,
                         ::testing::Values(NumberCase{L"-5", -5}, NumberCase{L" 12x", 12},
                                           NumberCase{L"abc", 0}, NumberCase{L"", 0},
                                           NumberCase{L"+7", 7}, NumberCase{L"\t\n 3", 3},
                                           NumberCase{L"-2147483648", INT_MIN},
                                           NumberCase{L"0042", 42}, NumberCase{L"1 2", 1}));

TEST(UserInfoFields, TextsAreCutToTheirWidthAndTerminated) {
  struct Row {
    const wchar_t* field;
    size_t given;
    size_t kept;
  };
  // UserName is 50 units wide: 49 characters fit whole, while 50 lose one to the terminator. The
  // row with 0 characters shows that an empty text clears "caller pin" instead of leaving it.
  for (const Row& row : {Row{L"UserName", 80, 49}, Row{L"UserName", 49, 49},
                         Row{L"UserName", 50, 49}, Row{L"UserGUID", 64, 63},
                         Row{L"LogonTime", 100, 63}, Row{L"ScanPos", 1000, 259},
                         Row{L"QuixPin", 0, 0}}) {
    _LS_USER_INFO r = Caller();
    const UserInfoField& f = FieldNamed(row.field);
    StoreField(std::wstring(row.given, L'z'), f, r);
    EXPECT_EQ(FieldText(r, f), std::wstring(row.kept, L'z')) << Narrow(row.field) << " " << row.given;
    // Nothing beyond the field changed.
    _LS_USER_INFO untouched = Caller();
    // offset counts bytes and width counts wide characters, so the width is scaled before the two
    // are added: 64 units of 2 bytes end 128 bytes after the offset.
    const size_t end = f.offset + f.width * sizeof(wchar_t);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&r) + end,
                          reinterpret_cast<const char*>(&untouched) + end, sizeof r - end),
              0)
        << Narrow(row.field);
  }
}

TEST(UserInfoFields, NumbersAreDecimalText) {
  _LS_USER_INFO r = {};
  const UserInfoField& f = FieldNamed(L"SecurityTime");
  // Zero must give "0" and not an empty text. INT_MIN has no positive counterpart in an int, so a
  // conversion that first negates the value would overflow on it.
  for (const auto& [value, text] : std::vector<std::pair<int, std::wstring>>{
           {0, L"0"}, {-5, L"-5"}, {7, L"7"}, {INT_MIN, L"-2147483648"}, {INT_MAX, L"2147483647"}}) {
    r.SecurityTime = value;
    EXPECT_EQ(FieldText(r, f), text);
  }
}

}  // namespace
