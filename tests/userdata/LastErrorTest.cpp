// The last error that CUserData::GetValue, CUserData::GetUserInfo and
// CUserData::SetValue leave when they return 0: a busy policy area lock
// (worth a retry) reads differently from a value or record that is not
// there, and a refused or failed write from one that was stored. Each case owns its
// areas and a private store; the lock is held by this process, which takes
// the named event as a holder that records nothing would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Lodestore.h"
#include "NamedValuesFixture.h"
#include "QuixUserData.h"
#include "ResultCheck.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace {

using qudtest::IdentityArea;
using qudtest::IdentityFields;

constexpr wchar_t kGuid[] = L"{6F1C0A2B-1D3E-4F50-8A9B-0C1D2E3F4A5B}";
constexpr wchar_t kOtherGuid[] = L"{00000000-1111-2222-3333-444444444444}";
// Set before each call, so that a call that leaves the last error alone is
// seen.
constexpr DWORD kBefore = 0x2EADBEEF;

// The world a case starts from.
struct World {
  bool policyArea = true;
  uint32_t workMode = 0;
  bool publishAnnsMap = true;   // the user map of kGuid holding UserName
  bool publishOthers = false;   // the user map of kOtherGuid instead
  bool lockHeld = false;        // the area's lock taken before the call
  bool storeHasUser = false;    // the store holds kGuid's UserName and record
};

class LastErrorTest : public qudtest::StoreTest {
 protected:
  void Build(const World& w) {
    IdentityFields fields;
    fields.workMode = w.workMode;
    identity_ = std::make_unique<IdentityArea>(fields);
    if (w.policyArea) {
      area_ = std::make_unique<CPolicyArea>();
      ASSERT_RESULT(0u, area_->Create());
      if (w.publishAnnsMap || w.publishOthers) {
        const PolicyMap map = {{L"UserGUID", w.publishOthers ? kOtherGuid : kGuid}, {L"UserName", L"Ann"}};
        ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &map));
      }
    }
    if (w.storeHasUser) {
      ASSERT_EQ(LsSetUserInfo(kGuid, L"UserName", L"Ann"), 1);
      _LS_USER_INFO record;
      std::memset(&record, 0, sizeof record);
      wcscpy(record.UserGUID, kGuid);
      wcscpy(record.UserName, L"Ann");
      ASSERT_EQ(LsUpdateUserInfo(&record), 1);
    }
    if (w.lockHeld) {
      lock_.Reset(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kPolicyAreaLockName));
      ASSERT_TRUE(lock_);
      ASSERT_EQ(WaitForSingleObject(lock_.Get(), 0), WAIT_OBJECT_0);
    }
  }
  void TearDown() override {
    if (lock_) SetEvent(lock_.Get());
    StoreTest::TearDown();
  }

  std::unique_ptr<IdentityArea> identity_;
  std::unique_ptr<CPolicyArea> area_;
  qud::UniqueHandle lock_;
};

struct Case {
  const char* name;
  World world;
  int expected;        // the call's result
  DWORD lastError;     // after a result of 0
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GetValue(UserName) with kGuid, in its text and number forms.
const Case kValueCases[] = {
    {"lock held, work mode 0", {true, 0, true, false, true, true}, 0, UD_LAST_ERROR_LOCK_TIMEOUT},
    {"the map is kGuid's and holds it", {true, 0, true, false, false, false}, 1, kBefore},
    {"map of another user", {true, 0, false, true, false, true}, 0, UD_LAST_ERROR_NO_VALUE},
    {"no policy area", {false, 0, false, false, false, true}, 0, UD_LAST_ERROR_NO_VALUE},
    {"empty area, no user map", {true, 1, false, false, false, true}, 0, UD_LAST_ERROR_NO_VALUE},
    {"work mode 2, store lacks it", {true, 2, true, false, false, false}, 0, UD_LAST_ERROR_NO_VALUE},
    {"work mode 2, lock held but unused", {true, 2, true, false, true, true}, 1, kBefore},
};

class GetValueLastError : public LastErrorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GetValueLastError, TellsABusyLockFromAnAbsentValue) {
  const Case& c = GetParam();
  Build(c.world);
  if (HasFatalFailure()) return;
  wchar_t text[512] = {};
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::GetValue(L"UserName", text, kGuid), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(GetLastError(), c.lastError);
  }
  if (c.expected == 1) {
    EXPECT_STREQ(text, L"Ann");
  }
  unsigned long number = 7;
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::GetValue(L"UserName", &number, kGuid), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(number, 7u) << "a failed read leaves the number alone";
  }
}

template <typename C>
std::string CaseName(const ::testing::TestParamInfo<C>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GetValueLastError, ::testing::ValuesIn(kValueCases), CaseName<Case>);

// GetUserInfo(kGuid): the store answers whenever the map is not kGuid's.
const Case kRecordCases[] = {
    {"lock held, store lacks the record", {true, 0, true, false, true, false}, 0, UD_LAST_ERROR_LOCK_TIMEOUT},
    {"lock held, the store has it", {true, 0, true, false, true, true}, 1, kBefore},
    {"map of another user, store lacks it", {true, 0, false, true, false, false}, 0, UD_LAST_ERROR_NO_VALUE},
    {"no policy area, store lacks it", {false, 0, false, false, false, false}, 0, UD_LAST_ERROR_NO_VALUE},
    {"the map is kGuid's", {true, 0, true, false, false, false}, 1, kBefore},
};

class GetUserInfoLastError : public LastErrorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GetUserInfoLastError, TellsABusyLockFromAnAbsentRecord) {
  const Case& c = GetParam();
  Build(c.world);
  if (HasFatalFailure()) return;
  _LS_USER_INFO record;
  std::memset(&record, 0, sizeof record);
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::GetUserInfo(kGuid, &record), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(GetLastError(), c.lastError);
  }
  if (c.expected == 1) {
    EXPECT_STREQ(record.UserName, L"Ann");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GetUserInfoLastError, ::testing::ValuesIn(kRecordCases), CaseName<Case>);

// SetValue(key, "Bea", kGuid): the store's answer and the map's tell apart
// what happened; the store keeps what it took whatever the result.
struct WriteCase {
  const char* name;
  World world;
  const wchar_t* key;
  const char* script;  // the store's scripted answers
  int expected;
  DWORD lastError;
  bool stored;  // the store holds "Bea" for the key afterwards
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase kWriteCases[] = {
    {"the map is kGuid's and holds it", {true, 0, true, false, false, true}, L"UserName", "", 1, kBefore, true},
    {"map of another user", {true, 0, false, true, false, true}, L"UserName", "", 0, UD_LAST_ERROR_NO_VALUE, true},
    {"the map lacks the key", {true, 0, true, false, false, true}, L"UserPwd", "", 0, UD_LAST_ERROR_NO_VALUE,
     true},
    {"no policy area", {false, 0, false, false, false, true}, L"UserName", "", 0, UD_LAST_ERROR_NO_VALUE, true},
    {"lock held", {true, 0, true, false, true, true}, L"UserName", "", 0, UD_LAST_ERROR_LOCK_TIMEOUT, true},
    {"the store refuses", {true, 0, true, false, false, true}, L"UserName", "52=0\n", 0, UD_LAST_ERROR_NOT_STORED,
     false},
    {"a protection switch", {true, 0, true, false, false, true}, L"SelfProtection", "", 0, UD_LAST_ERROR_REFUSED,
     false},
};

class SetValueLastError : public LastErrorTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SetValueLastError, TellsRefusedNotStoredAndStoredWithTheMapUnchanged) {
  const WriteCase& c = GetParam();
  Build(c.world);
  if (HasFatalFailure()) return;
  Script(c.script);
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::SetValue(c.key, L"Bea", kGuid), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(GetLastError(), c.lastError);
  }
  Script("");
  wchar_t stored[512] = {};
  const bool inStore = LsGetUserInfo(c.key, stored, kGuid) != 0 && std::wstring(stored) == L"Bea";
  EXPECT_EQ(inStore, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetValueLastError, ::testing::ValuesIn(kWriteCases), CaseName<WriteCase>);

TEST_F(LastErrorTest, ConfigurationWritesTellRefusedFromNotWritten) {
  qudtest::TempDir install;
  qudtest::ScopedEnv env(L"QUIX_INSTALL_DIR", install.Path());
  // No Data folder: the file cannot be written.
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"x", nullptr), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_NOT_STORED);
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"two\nlines", nullptr), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_REFUSED) << "refused before the missing folder is met";
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::SetValue(L"RunProcProtect", 0ul, nullptr), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_REFUSED);
  ASSERT_TRUE(CreateDirectoryW((install / L"Data").c_str(), nullptr));
  EXPECT_EQ(CUserData::SetValue(L"UserName", L"x", nullptr), 1);
}

TEST_F(LastErrorTest, NullArgumentsReadAsInvalid) {
  wchar_t text[512] = {};
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::GetValue(nullptr, text, kGuid), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_INVALID_ARG);
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::GetValue(L"UserName", static_cast<unsigned long*>(nullptr), kGuid), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_INVALID_ARG);
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::GetUserInfo(kGuid, nullptr), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_INVALID_ARG);
  SetLastError(kBefore);
  EXPECT_EQ(CUserData::SetValue(nullptr, L"x", kGuid), 0);
  EXPECT_EQ(GetLastError(), UD_LAST_ERROR_INVALID_ARG);
}

}  // namespace
