// Lodestore.dll stand-in, called through the ordinal-only import library:
// its on-disk store, its journal and its scripted answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <list>
#include <string>

#include "Lodestore.h"
#include "TestSupport.h"
#include "lodestore/StoreJournal.h"
#include "lodestore/StoreScript.h"

namespace {

using Items = std::list<std::wstring>;

// A store of its own per test, with journal and script switched off.
class LodestoreTest : public ::testing::Test {
 protected:
  std::string JournalBytes() {
    const auto bytes = qudtest::ReadFileBytes(journal_);
    return std::string(bytes.begin(), bytes.end());
  }
  // Replaces the whole script file. It has an effect only in tests that point QUIX_STORE_SCRIPT at
  // script_. A failed ASSERT here leaves this helper, not the calling test.
  void Script(const std::string& text) {
    ASSERT_TRUE(qudtest::WriteFileBytes(script_, std::vector<uint8_t>(text.begin(), text.end())));
  }
  // Writes the store's file directly, not through a Lodestore call. The store folder must exist
  // already, because the profile call does not create folders.
  void SeedItem(const wchar_t* section, const wchar_t* key, const wchar_t* name) {
    const std::wstring path = dir_ / L"store\\PolicyItems.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, name, path.c_str()));
  }

  // Declared first because the members below build their paths from it; it is also destroyed last,
  // after the settings that name it.
  qudtest::TempDir dir_;
  std::wstring journal_ = dir_ / L"journal.txt";
  std::wstring script_ = dir_ / L"script.txt";
  qudtest::ScopedEnv store_{L"QUIX_STORE_DIR", dir_ / L"store"};
  // A test switches the journal or the script on with a local ScopedEnv for the same variable.
  qudtest::ScopedEnv noJournal_{L"QUIX_STORE_JOURNAL", L""};
  qudtest::ScopedEnv noScript_{L"QUIX_STORE_SCRIPT", L""};
};

_LS_USER_INFO SampleUser(const wchar_t* guid) {
  // Zeroing matters for the byte comparison in UserRecordRoundTrip: it fixes the characters after
  // each terminator, and it terminates ScanPos, which is filled up to its last element.
  _LS_USER_INFO r{};
  wcscpy(r.UserGUID, guid);
  wcscpy(r.UserName, L" Zh\u00e9ng \u5f20 ");  // blanks at both ends survive
  // Characters that have a meaning of their own in an ini file.
  wcscpy(r.UserPwd, L"p\"w=d;[x]");
  r.AuthenMode = -5;
  r.UserLogonStatus = 1;
  wmemset(r.ScanPos, L'S', LS_SCAN_POS_LEN - 1);  // full width
  r.ScanFinished = 2147483647;
  // The smallest int. It is written as a subtraction because 2147483648 does not fit an int, so
  // negating that literal would not give an int constant.
  r.OfflineSys = -2147483647 - 1;
  r.OfflineTime = 3;
  r.OfflineSpent = 4;
  r.TrayMenuLog = 5;
  r.Smartcard = 6;
  wcscpy(r.QuixPin, L"1234");
  r.RoleSecurity = 7;
  r.SecurityTime = 8;
  wcscpy(r.LogonTime, L"2024/01/05 13:07:09");
  return r;
}

TEST_F(LodestoreTest, UserRecordRoundTrip) {
  _LS_USER_INFO saved = SampleUser(L"{6F1C0A2B-1111-2222-3333-444455556666}");
  ASSERT_EQ(1, LsUpdateUserInfo(&saved));
  _LS_USER_INFO read;
  // Any byte the read leaves unwritten stays 0xCC and fails the memcmp, so the read must also
  // clear the space after each text.
  memset(&read, 0xCC, sizeof read);
  // GUIDs are matched without regard to letter case.
  ASSERT_EQ(1, LsGetUserInfo(L"{6f1c0a2b-1111-2222-3333-444455556666}", &read));
  EXPECT_EQ(0, memcmp(&saved, &read, sizeof saved));
  EXPECT_STREQ(saved.UserName, read.UserName);
  EXPECT_EQ(-5, read.AuthenMode);
}

TEST_F(LodestoreTest, UnknownUserIsNotFoundAndTheRecordUntouched) {
  _LS_USER_INFO saved = SampleUser(L"{A}");
  ASSERT_EQ(1, LsUpdateUserInfo(&saved));
  _LS_USER_INFO read;
  memset(&read, 0xCC, sizeof read);
  EXPECT_EQ(0, LsGetUserInfo(L"{B}", &read));
  EXPECT_EQ(0, LsGetUserInfo(L"", &read));
  EXPECT_EQ(0xCC, reinterpret_cast<unsigned char*>(&read)[0]);
  wchar_t value[512] = L"unchanged";
  // This overload takes field name, buffer, GUID; the record overload above takes GUID, record.
  EXPECT_EQ(0, LsGetUserInfo(L"UserName", value, L"{B}"));
}

TEST_F(LodestoreTest, RecordWithoutGuidIsNotSaved) {
  _LS_USER_INFO r = SampleUser(L"");
  // The GUID is what later reads look a record up by, so a record without one is refused with 0,
  // as is a null pointer.
  EXPECT_EQ(0, LsUpdateUserInfo(&r));
  EXPECT_EQ(0, LsUpdateUserInfo(nullptr));
}

TEST_F(LodestoreTest, NamedValuesReadAndWriteFieldsOfTheRecord) {
  _LS_USER_INFO saved = SampleUser(L"{A}");
  ASSERT_EQ(1, LsUpdateUserInfo(&saved));
  wchar_t value[512];
  ASSERT_EQ(1, LsGetUserInfo(L"UserName", value, L"{A}"));
  EXPECT_STREQ(saved.UserName, value);
  ASSERT_EQ(1, LsGetUserInfo(L"AuthenMode", value, L"{A}"));
  EXPECT_STREQ(L"-5", value);
  // Only the 16 field names are keys, spelled exactly.
  EXPECT_EQ(0, LsGetUserInfo(L"username", value, L"{A}"));
  EXPECT_EQ(0, LsGetUserInfo(L"Other", value, L"{A}"));
  // Writing refuses an unknown name too, so a misspelled field cannot be stored unnoticed.
  EXPECT_EQ(0, LsSetUserInfo(L"{A}", L"Other", L"x"));

  // A number field keeps the text as written; the record reads it as _wtoi.
  ASSERT_EQ(1, LsSetUserInfo(L"{A}", L"OfflineTime", L"12abc"));
  ASSERT_EQ(1, LsGetUserInfo(L"OfflineTime", value, L"{A}"));
  EXPECT_STREQ(L"12abc", value);
  _LS_USER_INFO read{};
  ASSERT_EQ(1, LsGetUserInfo(L"{A}", &read));
  EXPECT_EQ(12, read.OfflineTime);
  EXPECT_STREQ(saved.QuixPin, read.QuixPin);  // the other fields stay
}

TEST_F(LodestoreTest, SetUserInfoCreatesTheUser) {
  ASSERT_EQ(1, LsSetUserInfo(L"{NEW}", L"UserName", L"Bob"));
  wchar_t value[512];
  ASSERT_EQ(1, LsGetUserInfo(L"UserName", value, L"{NEW}"));
  EXPECT_STREQ(L"Bob", value);
  _LS_USER_INFO read;
  memset(&read, 0xCC, sizeof read);
  ASSERT_EQ(1, LsGetUserInfo(L"{NEW}", &read));
  // The caller never set this field; it comes from the GUID that was passed to the write.
  EXPECT_STREQ(L"{NEW}", read.UserGUID);
  EXPECT_STREQ(L"Bob", read.UserName);
  EXPECT_STREQ(L"", read.QuixPin);  // never written: empty
  EXPECT_EQ(0, read.AuthenMode);
  // The two reads treat a missing field differently: the record gets an empty text or 0 and the
  // call succeeds, while the named read answers 0.
  EXPECT_EQ(0, LsGetUserInfo(L"QuixPin", value, L"{NEW}"));  // absent key
}

TEST_F(LodestoreTest, NamedValueIsCutToTheValueBuffer) {
  const std::wstring longText(700, L'x');
  ASSERT_EQ(1, LsSetUserInfo(L"{A}", L"ScanPos", longText.c_str()));
  // Larger than the 512 characters the named read may fill, so that a write past them can be seen.
  // The 700 x's are cut to 511 plus the terminator, and value[512] keeps its filler.
  wchar_t value[600];
  wmemset(value, L'#', 600);
  ASSERT_EQ(1, LsGetUserInfo(L"ScanPos", value, L"{A}"));
  EXPECT_EQ(511u, wcslen(value));
  EXPECT_EQ(L'#', value[512]);
  // The record's field takes what fits its width.
  _LS_USER_INFO read{};
  ASSERT_EQ(1, LsGetUserInfo(L"{A}", &read));
  EXPECT_EQ(LS_SCAN_POS_LEN - 1, wcslen(read.ScanPos));
}

TEST_F(LodestoreTest, PolicyItemListsByUserAndType) {
  // Nothing has been saved through Lodestore yet, and SeedItem needs the folder to exist.
  CreateDirectoryW((dir_ / L"store").c_str(), nullptr);
  // The section name is the GUID, a colon and the type number, so user {A} with type 318 reads the
  // section {A}:318.
  SeedItem(L"{A}:318", L"Item1", L"USB");
  SeedItem(L"{A}:318", L"Item2", L"Print");
  SeedItem(L"{A}:318", L"Item3", L"Net Share");
  SeedItem(L"{A}:7", L"Item1", L"Other type");
  SeedItem(L"{B}:318", L"Item1", L"Other user");

  // The existing entry shows that found items are appended in the order Item1, Item2, Item3 and
  // that the list is not cleared.
  Items list = {L"kept"};
  ASSERT_EQ(1, LsGetPolicyItemList(L"{A}", 318, &list));
  EXPECT_EQ((Items{L"kept", L"USB", L"Print", L"Net Share"}), list);

  Items none = {L"kept"};
  // Known user with an unknown type, then an unknown user with a known type. Both calls share the
  // list, so the check below covers both.
  EXPECT_EQ(0, LsGetPolicyItemList(L"{A}", 5, &none));
  EXPECT_EQ(0, LsGetPolicyItemList(L"{C}", 318, &none));
  EXPECT_EQ(Items{L"kept"}, none);
}

TEST_F(LodestoreTest, DsgReadTimes) {
  // The return value is the count itself, so a document never recorded reads as 0, just like one
  // with a count of 0.
  EXPECT_EQ(0, LsGetDsgReadTimes(L"{A}", L"doc-1"));
  ASSERT_EQ(1, LsUpdateDsgReadTimes(L"{A}", L"doc-1", 42));
  // The second document is the control: deleting doc-1 below must leave its -3 in place.
  ASSERT_EQ(1, LsUpdateDsgReadTimes(L"{A}", L"doc-2", -3));
  EXPECT_EQ(42, LsGetDsgReadTimes(L"{A}", L"doc-1"));
  EXPECT_EQ(-3, LsGetDsgReadTimes(L"{A}", L"doc-2"));
  EXPECT_EQ(1, LsDelDsgReadTimes(L"{A}", L"doc-1"));
  EXPECT_EQ(0, LsDelDsgReadTimes(L"{A}", L"doc-1"));
  EXPECT_EQ(0, LsGetDsgReadTimes(L"{A}", L"doc-1"));
  EXPECT_EQ(-3, LsGetDsgReadTimes(L"{A}", L"doc-2"));
}

TEST_F(LodestoreTest, OperationsNotModelledAnswer0AndTouchNothing) {
  // An address that is only compared, never followed. Starting from a non-null value reveals a
  // call that sets the pointer to null.
  _LS_USERS_INFO* users = reinterpret_cast<_LS_USERS_INFO*>(0x1234);
  EXPECT_EQ(0, LsGetUsers(&users));
  EXPECT_EQ(reinterpret_cast<_LS_USERS_INFO*>(0x1234), users);
  std::wstring text = L"kept";
  int n = 9;
  EXPECT_EQ(0, LsGetFileOpLog(&text, &n));
  EXPECT_EQ(L"kept", text);
  EXPECT_EQ(9, n);
}

// ---------------------------------------------------------------------------
// Journal

std::string Hex(const void* p) {
  char text[16];
  // The cast keeps the low 32 bits, printed as 8 upper-case digits, so each pointer has the same
  // width in the text.
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

TEST_F(LodestoreTest, JournalLineFormat) {
  qudtest::ScopedEnv journal(L"QUIX_STORE_JOURNAL", journal_);
  // The texts are kept in variables so that Hex prints the very address the call received.
  const wchar_t* guid = L"{A}";
  const wchar_t* key = L"UserName";
  // Covers the escapes: a quote becomes \", a backslash becomes \\, and the last two characters
  // come out as UTF-8, C3 A9 and E5 BC A0.
  const wchar_t* value = L"a \"b\" c\\d \u00e9\u5f20";
  wchar_t buffer[512];
  _LS_USER_INFO record{};
  Items list;
  PolicyMap map;
  LsSetUserInfo(guid, key, value);
  LsGetUserInfo(key, buffer, guid);
  LsGetUserInfo(guid, &record);
  // A null text is journalled as its zero address with no quoted part, and the negative type keeps
  // its sign.
  LsGetPolicyItemList(nullptr, -318, &list);
  LsGetPolicy(static_cast<_ACN_POLICY_TYPE>(165), ACN_POLICY_STATUS_NORMAL, &map, L"");

  // Each line is the ordinal, the name and the arguments. The two overloads of LsGetUserInfo
  // differ by ordinal, 37 and 54. Texts passed in show their content; buffers to be filled show
  // only an address.
  const std::string expected =
      "52 LsSetUserInfo " + Hex(guid) + ":\"{A}\" " + Hex(key) + ":\"UserName\" " + Hex(value) +
      ":\"a \\\"b\\\" c\\\\d \xc3\xa9\xe5\xbc\xa0\"\n"
      "37 LsGetUserInfo " + Hex(key) + ":\"UserName\" " + Hex(buffer) + " " + Hex(guid) +
      ":\"{A}\"\n"
      "54 LsGetUserInfo " + Hex(guid) + ":\"{A}\" " + Hex(&record) + "\n"
      "53 LsGetPolicyItemList 0x00000000 -318 " + Hex(&list) + "\n"
      "9 LsGetPolicy 165 0 " + Hex(&map) + " " + Hex(L"") + ":\"\"\n";
  // Literals may share storage: the last pointer is taken from the line.
  const std::string got = JournalBytes();
  // Sizes can be compared although the last address may differ, because addresses have a fixed
  // width. The next check stops before that address, and the one after it covers the 4 characters
  // that follow.
  ASSERT_EQ(expected.size(), got.size()) << got;
  EXPECT_EQ(expected.substr(0, expected.rfind("0x")), got.substr(0, got.rfind("0x"))) << got;
  EXPECT_EQ(":\"\"\n", got.substr(got.size() - 4));

  // The parser gives the fields back, a quoted text with blanks as one.
  const auto lines = lodestore::journal::Lines(got);
  ASSERT_EQ(5u, lines.size());
  lodestore::journal::Entry e;
  ASSERT_TRUE(lodestore::journal::Parse(lines[0], &e));
  EXPECT_EQ(52, e.ordinal);
  EXPECT_EQ("LsSetUserInfo", e.name);
  ASSERT_EQ(3u, e.args.size());
  EXPECT_EQ(lodestore::journal::Text(value), e.args[2]);
  ASSERT_TRUE(lodestore::journal::Parse(lines[3], &e));
  // The entry is reused and held three arguments already, so Parse must replace them rather than
  // add to them.
  EXPECT_EQ((std::vector<std::string>{"0x00000000", "-318", Hex(&list)}), e.args);
}

TEST(LodestoreJournalParse, RejectsLinesNotOfTheJournalsForm) {
  lodestore::journal::Entry e;
  // In order: no name (twice), a non-numeric ordinal, two blanks, a quote left open, a text ending
  // in a lone backslash, and a blank with no argument after it.
  for (const char* line : {"", "52", "x LsSetUserInfo", "52  LsSetUserInfo", "52 Ls 0x1:\"open",
                           "52 Ls 0x1:\"ends in escape\\", "52 Ls "}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(lodestore::journal::Parse(line, &e));
  }
  EXPECT_TRUE(lodestore::journal::Parse("6 LsUpdateUserInfo 0x0061FE20", &e));
}

// ---------------------------------------------------------------------------
// Script

TEST_F(LodestoreTest, ScriptedAnswerSkipsTheWork) {
  qudtest::ScopedEnv script(L"QUIX_STORE_SCRIPT", script_);
  qudtest::ScopedEnv journal(L"QUIX_STORE_JOURNAL", journal_);
  _LS_USER_INFO saved = SampleUser(L"{A}");
  // 54 is the record read and 6 the record save. The two lines end differently, so both line
  // endings must be accepted.
  Script("54=7\r\n6=0\n");
  EXPECT_EQ(0, LsUpdateUserInfo(&saved));
  _LS_USER_INFO read;
  memset(&read, 0xCC, sizeof read);
  EXPECT_EQ(7, LsGetUserInfo(L"{A}", &read));
  EXPECT_EQ(0xCC, reinterpret_cast<unsigned char*>(&read)[sizeof read - 1]);  // nothing filled

  // The script is read at every call: without an entry for 6 the record is
  // saved, and 54 still answers 7 without reading it.
  Script("54=7\n");
  EXPECT_EQ(1, LsUpdateUserInfo(&saved));
  EXPECT_EQ(7, LsGetUserInfo(L"{A}", &read));
  EXPECT_EQ(0xCC, reinterpret_cast<unsigned char*>(&read)[0]);
  // With no entry left, the real read runs and finds the record saved by the second update.
  Script("");
  EXPECT_EQ(1, LsGetUserInfo(L"{A}", &read));
  EXPECT_STREQ(L"{A}", read.UserGUID);

  // Scripted calls are journalled too.
  const auto lines = lodestore::journal::Lines(JournalBytes());
  // Two saves and three reads, whether scripted or not.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind("6 LsUpdateUserInfo ", 0));
  EXPECT_EQ(0u, lines[1].rfind("54 LsGetUserInfo ", 0));
}

TEST_F(LodestoreTest, ScriptedAnswerOfAnOperationNotModelled) {
  qudtest::ScopedEnv script(L"QUIX_STORE_SCRIPT", script_);
  Script("22=5\n25=-1\n");
  _LS_USERS_INFO* users = nullptr;
  EXPECT_EQ(5, LsGetUsers(&users));
  // The null pointers are never needed, since the scripted answer replaces the work.
  EXPECT_EQ(-1, LsGetUserName(L"{A}", nullptr, nullptr));
  EXPECT_EQ(0, LsGetDeparments(nullptr));  // not listed
}

TEST(LodestoreScriptParse, LinesOfTheScript) {
  struct Case {
    const char* script;
    int ordinal;
    bool found;
    int answer;
  } cases[] = {
      {"54=7", 54, true, 7},
      {"54=7\n", 5, false, 0},
      {"  54 = -1 \r\n", 54, true, -1},
      {"30=4294967295", 30, true, -1},
      {"30=2147483648", 30, true, static_cast<int>(0x80000000u)},
      {"30=4294967296", 30, false, 0},
      {"30=-2147483649", 30, false, 0},
      {"#54=7\n54=x\n54=\n=7\n54 7", 54, false, 0},
      {"54=1\n54=2", 54, true, 2},  // the last line counts
      {"154=1\n4=3", 4, true, 3},
      {"", 54, false, 0},
  };
  // Ordinals match as whole numbers: 54 does not answer for 5, nor 154 for 4. Answers may run from
  // -2147483648 to 4294967295, and the upper half wraps to negative, so 4294967295 gives -1. One
  // step outside either end, the line is ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Rows without a match also expect 0, so a Find that stores a rejected number in answer fails
    // the second check.
    int answer = 0;
    EXPECT_EQ(c.found, lodestore::script::Find(c.script, c.ordinal, &answer));
    EXPECT_EQ(c.answer, answer);
  }
}

}  // namespace
