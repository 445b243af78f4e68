// CUserData::GetValue and CUserData::SetValue with a user GUID: the read's
// source chosen by the verified identity area, the user map checks with
// their log lines, the write to the store and then the published map, the
// number forms, and the password kept out of the log. Each test owns its
// policy area and identity area and a private store with a call journal.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "Lodestore.h"
#include "NamedValuesFixture.h"
#include "QuixUserData.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"
#include "ResultCheck.h"

namespace {

using qudtest::IdentityArea;
using qudtest::IdentityFields;
using qudtest::LogMessages;
using qudtest::Narrow;

constexpr wchar_t kGuid[] = L"{6F1C0A2B-1D3E-4F50-8A9B-0C1D2E3F4A5B}";
constexpr wchar_t kGuidLower[] = L"{6f1c0a2b-1d3e-4f50-8a9b-0c1d2e3f4a5b}";
constexpr wchar_t kOtherGuid[] = L"{00000000-1111-2222-3333-444444444444}";
// The identity text of the fixture's id bytes A1 B2 C3 D4.
constexpr char kIdText[] = "A1B2C3D4";
constexpr wchar_t kUntouched[] = L"caller's buffer";

std::string Utf8(const wchar_t* text) { return Narrow(text); }

IdentityFields Mode(uint32_t workMode) {
  IdentityFields f;
  f.workMode = workMode;
  return f;
}

class NamedValuesTest : public qudtest::StoreTest {
 protected:
  void CreatePolicyArea() {
    policyArea_ = std::make_unique<CPolicyArea>();
    ASSERT_RESULT(0u, policyArea_->Create());
  }
  void CreateIdentity(const IdentityFields& fields) {
    identity_ = std::make_unique<IdentityArea>(fields);
  }
  // Creates the policy area and publishes the user map.
  void Publish(const PolicyMap& map) {
    if (!policyArea_) CreatePolicyArea();
    ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map));
  }
  static PolicyMap Published() {
    PolicyMap map;
    EXPECT_RESULT(0u, MoGetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map));
    return map;
  }
  // Puts a value into the store as the agent would have, then forgets the
  // call.
  void Seed(const wchar_t* guid, const wchar_t* key, const wchar_t* value) {
    ASSERT_EQ(LsSetUserInfo(guid, key, value), 1);
    ClearJournal();
  }
  static std::wstring Stored(const wchar_t* guid, const wchar_t* key) {
    wchar_t value[512] = {};
    return LsGetUserInfo(key, value, guid) != 0 ? value : L"<absent>";
  }
  static PolicyMap AnnsMap() {
    return {{L"UserGUID", kGuid}, {L"UserName", L"Ann"}, {L"AuthenMode", L"3"}};
  }
  // One read with a buffer that shows whether it was written.
  static std::wstring Read(const wchar_t* key, const wchar_t* guid, int expected) {
    wchar_t value[512];
    wcscpy(value, kUntouched);
    EXPECT_EQ(CUserData::GetValue(key, value, guid), expected) << Utf8(key);
    return value;
  }
  // Whether the store was asked for a value (ordinal 37) since the journal
  // was last cleared, and with which key and GUID.
  void ExpectStoreRead(const wchar_t* key, const wchar_t* guid) {
    const auto calls = StoreCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ordinal, 37);
    ASSERT_EQ(calls[0].args.size(), 3u);
    EXPECT_EQ(TextArg(calls[0].args[0]), Utf8(key));
    EXPECT_EQ(TextArg(calls[0].args[2]), Utf8(guid));
  }
  void ExpectNoStoreCall() { EXPECT_TRUE(StoreCalls().empty()); }

  std::unique_ptr<CPolicyArea> policyArea_;
  std::unique_ptr<IdentityArea> identity_;
};

// ---------------------------------------------------------------------------
// Without a user GUID: configuration only.

TEST_F(NamedValuesTest, NullGuidReadsAndWritesTheConfigurationOnly) {
  qudtest::TempDir install;
  qudtest::ScopedEnv env(L"QUIX_INSTALL_DIR", install.Path());
  ASSERT_TRUE(CreateDirectoryW((install / L"Data").c_str(), nullptr));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Client", L"UserName", L"from-config",
                                         (install / L"Data\\GlobalConfig.sys").c_str()));
  // Areas and store that would each answer differently.
  CreateIdentity(Mode(0));
  Publish(AnnsMap());
  Seed(kGuid, L"UserName", L"from-store");

  EXPECT_EQ(Read(L"UserName", nullptr, 1), L"from-config");
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"new", nullptr), 1);
  EXPECT_EQ(Read(L"UserName", nullptr, 1), L"new");
  ExpectNoStoreCall();
  EXPECT_EQ(Published(), AnnsMap());
  EXPECT_TRUE(LogMessages().empty());
}

// ---------------------------------------------------------------------------
// The read's source: the user map for work modes 0 and 1, the store for
// every other answer of the identity area.

struct SourceCase {
  const char* name;
  bool identityArea;
  IdentityFields fields;
  bool fromMap;
};

IdentityFields Fields(uint32_t status, uint32_t length, uint32_t mode) {
  IdentityFields f;
  f.status = status;
  f.idLength = length;
  f.workMode = mode;
  return f;
}

const SourceCase kSourceCases[] = {
    {"NoIdentityArea", false, {}, false},
    {"Status0", true, Fields(0, 4, 0), false},
    {"Length0", true, Fields(1, 0, 0), false},
    {"Length17", true, Fields(1, 17, 1), false},
    {"Status2", true, Fields(2, 4, 0), false},
    {"WorkMode2", true, Fields(1, 4, 2), false},
    {"WorkMode7", true, Fields(1, 4, 7), false},
    {"WorkMode0", true, Fields(1, 4, 0), true},
    {"WorkMode1", true, Fields(1, 4, 1), true},
};

class ReadSourceTest : public NamedValuesTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ReadSourceTest, MapOrStoreNeverBoth) {
  const SourceCase& c = GetParam();
  if (c.identityArea) CreateIdentity(c.fields);
  Publish(AnnsMap());  // the map holds the key, for the right user
  Seed(kGuid, L"UserName", L"Ann in the store");

  EXPECT_EQ(Read(L"UserName", kGuid, 1), c.fromMap ? L"Ann" : L"Ann in the store");
  if (c.fromMap) {
    ExpectNoStoreCall();
  } else {
    ExpectStoreRead(L"UserName", kGuid);
  }
  EXPECT_TRUE(LogMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(Identity, ReadSourceTest, ::testing::ValuesIn(kSourceCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(NamedValuesTest, MapOfAnotherUserFailsWithoutAskingTheStore) {
  Publish({{L"UserGUID", kOtherGuid}, {L"UserName", L"Bob"}});
  Seed(kGuid, L"UserName", L"Ann in the store");
  for (uint32_t mode : {0u, 1u}) {
    CreateIdentity(Mode(mode));
    EXPECT_EQ(Read(L"UserName", kGuid, 0), kUntouched) << mode;
    identity_.reset();
  }
  ExpectNoStoreCall();
  const std::string line = "QuixUserData::CUserData::GetValue  lpstrUserGUID:" + Utf8(kGuid) +
                           ",wzUserGUID:" + kIdText + " ,iter.second:" + Utf8(kOtherGuid) +
                           ",!= 0";
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{line, line}));
}

TEST_F(NamedValuesTest, NoPolicyAreaLogsTheReadsResult) {
  CreateIdentity(Mode(0));
  Seed(kGuid, L"UserName", L"Ann in the store");
  EXPECT_EQ(Read(L"UserName", kGuid, 0), kUntouched);
  ExpectNoStoreCall();
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>{"QuixUserData::CUserData::GetValue  lpstrUserGUID:" +
                                     Utf8(kGuid) + ",wzUserGUID:" + kIdText +
                                     ",Ret:2,find USERDATA_USERGUID failed"});
}

TEST_F(NamedValuesTest, MapWithoutUserGuidLogsResultZero) {
  CreateIdentity(Mode(1));
  Publish({{L"UserName", L"Ann"}});
  EXPECT_EQ(Read(L"UserName", kGuid, 0), kUntouched);
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>{"QuixUserData::CUserData::GetValue  lpstrUserGUID:" +
                                     Utf8(kGuid) + ",wzUserGUID:" + kIdText +
                                     ",Ret:0,find USERDATA_USERGUID failed"});
}

TEST_F(NamedValuesTest, KeyMatchesExactlyWhileGuidIgnoresCase) {
  CreateIdentity(Mode(0));
  Publish(AnnsMap());
  EXPECT_EQ(Read(L"username", kGuid, 0), kUntouched);
  EXPECT_EQ(Read(L"UserName", kGuidLower, 1), L"Ann");
  ExpectNoStoreCall();
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>{
                "QuixUserData::CUserData::GetValue find lpstrKeyName End lpstrUserGUID:" +
                Utf8(kGuid) + ",wzUserGUID:" + kIdText});
}

TEST_F(NamedValuesTest, MapValueOf511CharactersIsCopiedWhole) {
  CreateIdentity(Mode(0));
  const std::wstring longValue(511, L'z');
  PolicyMap map = AnnsMap();
  map[L"ScanPos"] = longValue;
  Publish(map);
  EXPECT_EQ(Read(L"ScanPos", kGuid, 1), longValue);
}

TEST_F(NamedValuesTest, StoreFailureLogsItsLine) {
  Script("37=0\n");
  EXPECT_EQ(Read(L"UserName", kGuid, 0), kUntouched);
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>{
                "QuixUserData::CUserData::GetValue LsGetUserInfo false lpstrKeyName:UserName,"
                "lpstrValue:" + Utf8(kUntouched) + ",lpstrUserGUID:" + Utf8(kGuid)});
}

// A caller's GUID or key name that carries its own line end and a line of
// the log's form writes one line, the forged text visible inside it.
TEST_F(NamedValuesTest, ForgedGuidAndKeyStayInsideTheirOneLine) {
  const std::wstring forged =
      L"\r\n2024/01/05-13:07:09:042 000666 00029a --- CUserData::GetUserInfo  MoGetPolicy  return false";
  const std::string shown =
      "??2024/01/05-13:07:09:042 000666 00029a --- CUserData::GetUserInfo  MoGetPolicy  return false";
  const std::wstring guid = kGuid + forged;
  const std::wstring key = L"UserName\n" + forged;

  CreateIdentity(Mode(0));
  Publish(AnnsMap());
  EXPECT_EQ(Read(L"UserName", guid.c_str(), 0), kUntouched);
  identity_.reset();  // the store answers
  Script("37=0\n");
  EXPECT_EQ(Read(key.c_str(), kGuid, 0), kUntouched);

  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{
                "QuixUserData::CUserData::GetValue  lpstrUserGUID:" + Utf8(kGuid) + shown +
                    ",wzUserGUID:" + kIdText + " ,iter.second:" + Utf8(kGuid) + ",!= 0",
                "QuixUserData::CUserData::GetValue LsGetUserInfo false lpstrKeyName:UserName?" + shown +
                    ",lpstrValue:" + Utf8(kUntouched) + ",lpstrUserGUID:" + Utf8(kGuid)}));
}

// ---------------------------------------------------------------------------
// The password and the token PIN never reach the log.

class SecretKeyTest : public NamedValuesTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(SecretKeyTest, FailedStoreReadMasksTheValue) {
  Script("37=0\n");
  wchar_t value[512];
  wcscpy(value, L"hunter2-secret");
  EXPECT_EQ(CUserData::GetValue(GetParam(), value, kGuid), 0);
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>{
                "QuixUserData::CUserData::GetValue LsGetUserInfo false lpstrKeyName:" +
                Utf8(GetParam()) + ",lpstrValue:********,lpstrUserGUID:" + Utf8(kGuid)});
  EXPECT_EQ(qudtest::LogText().find("hunter2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, SecretKeyTest,
                         ::testing::Values(L"UserPwd", L"userpwd", L"USERPWD", L"QuixPin",
                                           L"quixpin", L"QUIXPIN"));

// ---------------------------------------------------------------------------
// Writes: the store first, then the published map when it belongs to the
// same user and already holds the key.

TEST_F(NamedValuesTest, WriteUpdatesStoreAndPublishedMap) {
  Publish(AnnsMap());
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"Ann Marie", kGuidLower), 1);
  PolicyMap expected = AnnsMap();
  expected[L"UserName"] = L"Ann Marie";
  EXPECT_EQ(Published(), expected);
  EXPECT_EQ(Stored(kGuidLower, L"UserName"), L"Ann Marie");
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(NamedValuesTest, WriteOfAKeyTheMapLacksGoesToTheStoreOnly) {
  Publish(AnnsMap());
  EXPECT_EQ(CUserData::SetValue(L"ScanPos", L"C:\\Scan", kGuid), 0);
  EXPECT_EQ(Stored(kGuid, L"ScanPos"), L"C:\\Scan");
  EXPECT_EQ(Published(), AnnsMap());
  // Nor does a key in other letter case count as the map's key.
  EXPECT_EQ(CUserData::SetValue(L"username", L"x", kGuid), 0);
  EXPECT_EQ(Published(), AnnsMap());
}

TEST_F(NamedValuesTest, WriteForAnotherUserGoesToTheStoreOnly) {
  Publish(AnnsMap());
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"Bob", kOtherGuid), 0);
  EXPECT_EQ(Stored(kOtherGuid, L"UserName"), L"Bob");
  EXPECT_EQ(Published(), AnnsMap());
}

TEST_F(NamedValuesTest, ProtectionSwitchesAreRefusedWithAUserGuidToo) {
  PolicyMap map = AnnsMap();
  map[L"SelfProtection"] = L"1";
  map[L"RunProcProtect"] = L"1";
  Publish(map);
  ClearJournal();
  for (const wchar_t* key : {L"SelfProtection", L"runprocprotect", L" SELFPROTECTION"}) {
    EXPECT_EQ(CUserData::SetValue(key, L"0", kGuid), 0) << Utf8(key);
    EXPECT_EQ(CUserData::SetValue(key, 0UL, kGuid), 0) << Utf8(key);
  }
  ExpectNoStoreCall();
  EXPECT_EQ(Published(), map);
}

TEST_F(NamedValuesTest, RefusedStoreWriteLeavesTheMapAlone) {
  Publish(AnnsMap());
  Script("52=0\n");
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"Bob", kGuid), 0);
  EXPECT_EQ(Published(), AnnsMap());
  const auto calls = StoreCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ordinal, 52);
  EXPECT_EQ(TextArg(calls[0].args[0]), Utf8(kGuid));
  EXPECT_EQ(TextArg(calls[0].args[1]), "UserName");
  EXPECT_EQ(TextArg(calls[0].args[2]), "Bob");
}

TEST_F(NamedValuesTest, WriteWithoutPolicyAreaIsStoredAndFails) {
  CreateIdentity(Mode(0));  // the write does not look at the identity area
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"Bob", kGuid), 0);
  EXPECT_EQ(Stored(kGuid, L"UserName"), L"Bob");
  EXPECT_TRUE(LogMessages().empty());
}

// ---------------------------------------------------------------------------
// Numbers travel as "%d" text and read back as _wtoi reads it.

TEST_F(NamedValuesTest, NumbersKeepTheir32BitPattern) {
  PolicyMap map = AnnsMap();
  Publish(map);
  struct {
    unsigned long number;
    const wchar_t* text;
  } const cases[] = {{4294967295UL, L"-1"}, {2147483648UL, L"-2147483648"},
                     {2147483647UL, L"2147483647"}, {0, L"0"}, {42, L"42"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CUserData::SetValue(L"AuthenMode", c.number, kGuid), 1) << c.number;
    EXPECT_EQ(Stored(kGuid, L"AuthenMode"), c.text);
    map[L"AuthenMode"] = c.text;
    EXPECT_EQ(Published(), map);
    // Read back from the store (no identity area) and from the map.
    unsigned long fromStore = 7;
    EXPECT_EQ(CUserData::GetValue(L"AuthenMode", &fromStore, kGuid), 1);
    EXPECT_EQ(fromStore, c.number);
    CreateIdentity(Mode(0));
    unsigned long fromMap = 7;
    EXPECT_EQ(CUserData::GetValue(L"AuthenMode", &fromMap, kGuid), 1);
    EXPECT_EQ(fromMap, c.number);
    identity_.reset();
  }
}

TEST_F(NamedValuesTest, NumberReadStopsAtTheFirstNonDigit) {
  CreateIdentity(Mode(1));
  Publish({{L"UserGUID", kGuid}, {L"OfflineTime", L"12abc"}, {L"OfflineSpent", L""},
           {L"Smartcard", L"  -7 "}, {L"ScanPos", L"abc"}});
  struct {
    const wchar_t* key;
    unsigned long expected;
  } const cases[] = {{L"OfflineTime", 12}, {L"OfflineSpent", 0}, {L"Smartcard", 4294967289UL},
                     {L"ScanPos", 0}};
  for (const auto& c : cases) {
    unsigned long number = 99;
    EXPECT_EQ(CUserData::GetValue(c.key, &number, kGuid), 1) << Utf8(c.key);
    EXPECT_EQ(number, c.expected) << Utf8(c.key);
  }
  // A failed read leaves the number as it was.
  unsigned long number = 99;
  EXPECT_EQ(CUserData::GetValue(L"RoleSecurity", &number, kGuid), 0);
  EXPECT_EQ(number, 99UL);
}

TEST_F(NamedValuesTest, NumberReadFromTheStoreText) {
  Seed(kGuid, L"ScanPos", L"12abc");
  unsigned long number = 0;
  EXPECT_EQ(CUserData::GetValue(L"ScanPos", &number, kGuid), 1);
  EXPECT_EQ(number, 12UL);
  ExpectStoreRead(L"ScanPos", kGuid);
}

}  // namespace
