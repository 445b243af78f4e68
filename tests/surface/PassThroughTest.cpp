// The 27 CUserData members that hand their arguments to one store operation,
// as one table of cases against the store's journal and scripted answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "QuixUserData.h"
#include "PrivateStore.h"
#include "TestSupport.h"
#include "lodestore/StoreJournal.h"

namespace {

namespace journal = lodestore::journal;

// The arguments of one call: every one a distinct object, so that the
// journal shows which argument went where.
struct Args {
  // The two texts differ because the journal is compared by their wording, so a member that swaps
  // them produces a different line. The second holds double quotes, which puts a text with quote
  // characters through the call and the journal as well.
  wchar_t text1[16] = L"text one";
  wchar_t text2[16] = L"text \"two\"";
  // Both buffers are expected in the journal by address, so their contents play no part in a
  // comparison. Some rows pass one as an output and others as an input, such as UpdateXmlPolicy.
  wchar_t buffer1[512] = {};
  wchar_t buffer2[512] = {};
  // Equals the element count of the buffers it is passed with; the rows expect its address, not
  // the number.
  unsigned long length = 512;
  int out = -99;  // count, read times, or the int* of a log read
  std::wstring wide;
  std::string narrow;
  PolicyMap map;
  // The rows pass the addresses of these two pointers, which differ even though both pointers are
  // null.
  _LS_USERS_INFO* users = nullptr;
  _LS_DEPARTMENTS_INFO* departments = nullptr;
  // Storage standing in for the store's records, which nobody here reads.
  unsigned char records[4][16] = {};

  // Gives row i of `records` the pointer type a member asks for. The result is only an address to
  // be compared and must not be read through as a T. i has to be 0 to 3, and a case that needs two
  // records takes two different rows.
  template <typename T>
  T* Record(int i) {
    return reinterpret_cast<T*>(records[i]);
  }
};

// These three build expected arguments with the journal's own formatters, so a comparison turns on
// the arguments and not on notation. P identifies an object by its address, so a copy would be
// noticed; T compares the wording of a text, so an equal copy would not.
std::string P(const void* p) { return journal::Pointer(p); }
std::string T(const wchar_t* t) { return journal::Text(t); }
std::string I(int v) { return journal::Int(v); }

// How the member hands back the store's answer.
enum class Result { kStore, kCount, kAlwaysOne };

// One row of the table. `ordinal` has two uses: it starts the expected journal line, and it is the
// key under which the store's answer is scripted.
struct Case {
  const char* member;
  int ordinal;
  const char* operation;
  Result result;
  // A plain function pointer, so the lambdas in the table capture nothing and reach their
  // arguments through Args alone.
  int (*call)(Args&);
  // A function and not a ready-made list, because the addresses are known only once the fixture's
  // Args exists.
  std::vector<std::string> (*expected)(Args&);  // the store's arguments, in order
};

// Literal numbers differ from row to row (-17, 23, 99, 12 to 15), so a constant from the wrong row
// shows. GetUsers, GetDeparments and GetDsgReadTimes receive &a.out, yet their expected lists omit
// it: the member fills that int itself from the store's return value.
const Case kCases[] = {
    {"GetUserGUID", 51, "LsGetUserGUID", Result::kStore,
     [](Args& a) { return CUserData::GetUserGUID(a.text1, a.buffer1); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), P(a.buffer1)}; }},
    {"GetUserId", 24, "LsGetUserId", Result::kStore,
     [](Args& a) { return CUserData::GetUserId(a.text1, a.buffer1); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), P(a.buffer1)}; }},
    {"GetUserNameW", 25, "LsGetUserName", Result::kStore,
     [](Args& a) { return CUserData::GetUserNameW(a.text1, a.buffer1, &a.length); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), P(a.buffer1), P(&a.length)}; }},
    {"GetUserDepartment", 36, "LsGetUserDepartment", Result::kStore,
     [](Args& a) { return CUserData::GetUserDepartment(a.text1, a.buffer1, &a.length); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), P(a.buffer1), P(&a.length)}; }},
    {"GetUsers", 22, "LsGetUsers", Result::kCount,
     [](Args& a) { return CUserData::GetUsers(&a.users, &a.out); },
     [](Args& a) { return std::vector<std::string>{P(&a.users)}; }},
    {"GetDeparments", 23, "LsGetDeparments", Result::kCount,
     [](Args& a) { return CUserData::GetDeparments(&a.departments, &a.out); },
     [](Args& a) { return std::vector<std::string>{P(&a.departments)}; }},
    {"UpdateOrgStructure", 21, "LsUpdateOrgStructure", Result::kStore,
     [](Args& a) { return CUserData::UpdateOrgStructure(a.text1); },
     [](Args& a) { return std::vector<std::string>{T(a.text1)}; }},
    {"RecordFileOpLog", 1, "LsRecordFileOpLog", Result::kStore,
     [](Args& a) { return CUserData::RecordFileOpLog(a.Record<_LS_FILE_OPERATE_RECORD>(0)); },
     [](Args& a) { return std::vector<std::string>{P(a.records[0])}; }},
    {"GetFileOpLog", 2, "LsGetFileOpLog", Result::kStore,
     [](Args& a) { return CUserData::GetFileOpLog(a.wide, &a.out); },
     [](Args& a) { return std::vector<std::string>{P(&a.wide), P(&a.out)}; }},
    {"DelFileOpLog", 34, "LsDelFileOpLog", Result::kStore,
     [](Args&) { return CUserData::DelFileOpLog(-17); },
     [](Args&) { return std::vector<std::string>{I(-17)}; }},
    {"RecordDsgOpLog", 3, "LsRecordDsgOpLog", Result::kStore,
     [](Args& a) { return CUserData::RecordDsgOpLog(a.Record<_LS_DSG_FILE_OPERATE_RECORD>(1)); },
     [](Args& a) { return std::vector<std::string>{P(a.records[1])}; }},
    {"GetDsgOpLog", 4, "LsGetDsgOpLog", Result::kStore,
     [](Args& a) { return CUserData::GetDsgOpLog(a.wide, &a.out); },
     [](Args& a) { return std::vector<std::string>{P(&a.wide), P(&a.out)}; }},
    {"DelDsgOpLog", 35, "LsDelDsgOpLog", Result::kStore,
     [](Args&) { return CUserData::DelDsgOpLog(23); },
     [](Args&) { return std::vector<std::string>{I(23)}; }},
    {"UpdateDsgReadTimes", 29, "LsUpdateDsgReadTimes", Result::kStore,
     [](Args& a) { return CUserData::UpdateDsgReadTimes(a.text1, a.text2, 99); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), T(a.text2), I(99)}; }},
    {"GetDsgReadTimes", 30, "LsGetDsgReadTimes", Result::kAlwaysOne,
     [](Args& a) { return CUserData::GetDsgReadTimes(a.text1, a.text2, &a.out); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), T(a.text2)}; }},
    {"DelDsgReadTimes", 31, "LsDelDsgReadTimes", Result::kStore,
     [](Args& a) { return CUserData::DelDsgReadTimes(a.text1, a.text2); },
     [](Args& a) { return std::vector<std::string>{T(a.text1), T(a.text2)}; }},
    {"SetUserPermission", 32, "LsSetUserPermission", Result::kStore,
     [](Args& a) {
       // Rows 2 and 3 of `records` have different addresses, so exchanging the two structures
       // changes the journal line.
       return CUserData::SetUserPermission(a.text1, a.text2, a.Record<_AC_DSG_BASIC_INFO>(2),
                                           a.Record<_AC_DSG_USER_PERMISSION>(3));
     },
     [](Args& a) {
       return std::vector<std::string>{T(a.text1), T(a.text2), P(a.records[2]), P(a.records[3])};
     }},
    {"GetUserPermission", 33, "LsGetUserPermission", Result::kStore,
     [](Args& a) {
       return CUserData::GetUserPermission(a.text1, a.text2, a.Record<_AC_DSG_BASIC_INFO>(2),
                                           a.Record<_AC_DSG_USER_PERMISSION>(3));
     },
     [](Args& a) {
       return std::vector<std::string>{T(a.text1), T(a.text2), P(a.records[2]), P(a.records[3])};
     }},
    {"GetPolicy", 9, "LsGetPolicy", Result::kStore,
     [](Args& a) {
       // The casts let plain numbers stand in for the enums; the journal is expected to show the
       // same integers, 318 and then 2.
       return CUserData::GetPolicy(static_cast<_ACN_POLICY_TYPE>(318),
                                   static_cast<_ACN_POLICY_STATUS>(2), &a.map, a.text1);
     },
     [](Args& a) { return std::vector<std::string>{I(318), I(2), P(&a.map), T(a.text1)}; }},
    {"UpdatePolicy", 10, "LsUpdatePolicy", Result::kStore,
     [](Args& a) {
       return CUserData::UpdatePolicy(static_cast<_ACN_POLICY_TYPE>(165), a.text1, a.text2);
     },
     [](Args& a) { return std::vector<std::string>{I(165), T(a.text1), T(a.text2)}; }},
    {"UpdateXmlSecurityField", 61, "LsUpdateXmlSecurityField", Result::kStore,
     [](Args& a) { return CUserData::UpdateXmlSecurityField(a.buffer1, a.text1); },
     [](Args& a) { return std::vector<std::string>{P(a.buffer1), T(a.text1)}; }},
    {"UpdateXmlPolicy", 38, "LsUpdateXmlPolicy", Result::kStore,
     [](Args& a) { return CUserData::UpdateXmlPolicy(a.buffer1, 12, a.text1); },
     [](Args& a) { return std::vector<std::string>{P(a.buffer1), I(12), T(a.text1)}; }},
    {"GetXmlPolicy", 39, "LsGetXmlPolicy", Result::kStore,
     [](Args& a) { return CUserData::GetXmlPolicy(a.buffer1, 13, a.wide); },
     [](Args& a) { return std::vector<std::string>{P(a.buffer1), I(13), P(&a.wide)}; }},
    {"UpdateGlobalConf", 40, "LsUpdateGlobalConf", Result::kStore,
     [](Args& a) { return CUserData::UpdateGlobalConf(a.buffer1, 14, a.buffer2); },
     [](Args& a) { return std::vector<std::string>{P(a.buffer1), I(14), P(a.buffer2)}; }},
    {"GetGlobalConf", 50, "LsGetGlobalConf", Result::kStore,
     [](Args& a) { return CUserData::GetGlobalConf(a.buffer1, 15, a.wide); },
     [](Args& a) { return std::vector<std::string>{P(a.buffer1), I(15), P(&a.wide)}; }},
    {"SetUnstallCode", 19, "LsSetUnstallCode", Result::kStore,
     [](Args& a) { return CUserData::SetUnstallCode(a.text1); },
     [](Args& a) { return std::vector<std::string>{T(a.text1)}; }},
    {"GetUnstallCode", 20, "LsGetUnstallCode", Result::kStore,
     [](Args& a) { return CUserData::GetUnstallCode(a.narrow); },
     [](Args& a) { return std::vector<std::string>{P(&a.narrow)}; }},
};
// Adding or dropping a row stops the build until this number is changed too. It checks the count
// only, not that the rows differ.
static_assert(sizeof kCases / sizeof kCases[0] == 27, "every pass-through member");

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the row as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.member; }

// A store of its own with journal and script in a fresh folder.
class PassThrough : public ::testing::TestWithParam<Case> {
 protected:
  std::string Journal() const { return store_.Journal(); }
  // Scripts one answer as a line such as "22=-1". It returns void because ASSERT_TRUE can only be
  // used in such a function.
  void Answer(int ordinal, int answer) {
    ASSERT_TRUE(store_.Script(std::to_string(ordinal) + "=" + std::to_string(answer) + "\n"));
  }

  // GoogleTest builds a new fixture for each test, so the journal starts without lines from other
  // rows.
  qudtest::PrivateStore store_;
  Args args_;
};

// The whole journal is compared with one line, so a second store call fails the test just as a
// wrong argument does.
TEST_P(PassThrough, ReachesItsStoreOperationWithTheSameArgumentsInOrder) {
  const Case& c = GetParam();
  c.call(args_);
  EXPECT_EQ(journal::Line(c.ordinal, c.operation, c.expected(args_)), Journal());
}

TEST_P(PassThrough, HandsBackTheStoresAnswer) {
  const Case& c = GetParam();
  // The 5 after -1 shows that a failure does not stick to later calls.
  for (int answer : {0, 7, -1, 5}) {
    SCOPED_TRACE(answer);
    Answer(c.ordinal, answer);
    // 12345 is none of the scripted answers, so an untouched int can be told from a written one.
    // It is set again each time because the kCount and kAlwaysOne members overwrite it.
    args_.out = 12345;
    const int result = c.call(args_);
    switch (c.result) {
      case Result::kStore:
        EXPECT_EQ(answer, result);
        EXPECT_EQ(12345, args_.out);  // the int* of a log read is the store's to fill
        break;
      case Result::kCount:  // a count, or -1 for failure; 0 users is success
        // Answer 7 gives result 1 and count 7, answer 0 gives 1 and 0, and answer -1 gives 0 with
        // -1 still stored as the count.
        EXPECT_EQ(answer == -1 ? 0 : 1, result);
        EXPECT_EQ(answer, args_.out);
        break;
      case Result::kAlwaysOne:
        // Even answer -1 gives result 1; the caller can see it only in the int.
        EXPECT_EQ(1, result);
        EXPECT_EQ(answer, args_.out);
        break;
    }
  }
}

// The member name becomes the last part of the test name, so it must be unique in the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Members, PassThrough, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           return std::string(row.param.member);
                         });

// No argument is tested on the way: null pointers reach the store as they are.
TEST(PassThroughNulls, NullArgumentsReachTheStoreUnchanged) {
  // Declared first so that it is destroyed last, after the variables that point into it.
  qudtest::TempDir dir;
  qudtest::ScopedEnv store(L"QUIX_STORE_DIR", dir / L"store");
  qudtest::ScopedEnv journalEnv(L"QUIX_STORE_JOURNAL", dir / L"journal.txt");
  qudtest::ScopedEnv scriptEnv(L"QUIX_STORE_SCRIPT", L"");
  CUserData::GetUserNameW(nullptr, nullptr, nullptr);
  CUserData::GetPolicy(static_cast<_ACN_POLICY_TYPE>(0), ACN_POLICY_STATUS_NORMAL, nullptr,
                       nullptr);
  _LS_USERS_INFO** noUsers = nullptr;
  // A real int, unlike the other arguments, because GetUsers writes the count through this
  // pointer.
  int count = 0;
  CUserData::GetUsers(noUsers, &count);
  const auto bytes = qudtest::ReadFileBytes(dir / L"journal.txt");
  // Written out by hand, unlike the table's lines, so this also pins the journal's notation: a
  // null text appears as a zero address, just like any other null pointer.
  EXPECT_EQ(
      "25 LsGetUserName 0x00000000 0x00000000 0x00000000\n"
      "9 LsGetPolicy 0 0 0x00000000 0x00000000\n"
      "22 LsGetUsers 0x00000000\n",
      std::string(bytes.begin(), bytes.end()));
}

}  // namespace
