// The agent's configuration files: which file and section a key goes to, the
// hexadecimal form of the server keys, the failed-read log line, and the
// protection switches kept there. The program runs under code page 1252.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "NamedValuesFixture.h"
#include "QuixUserData.h"
#include "userdata/ConfigFiles.h"
#include "userdata/ConfigRules.h"

namespace {

using qudtest::FileExists;
using qudtest::LogMessages;
using qudtest::Narrow;

// A profile file's text, whether the profile functions wrote it as UTF-16
// (with a byte-order mark) or in the ANSI code page.
std::wstring ProfileText(const std::wstring& path) {
  const std::vector<uint8_t> b = qudtest::ReadFileBytes(path);
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    return std::wstring(reinterpret_cast<const wchar_t*>(b.data() + 2), (b.size() - 2) / 2);
  }
  if (b.empty()) return std::wstring();
  std::wstring w(b.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(b.data()),
                                    static_cast<int>(b.size()), &w[0], static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

// The lines of a section, as written (key spelling included).
std::vector<std::wstring> SectionLines(const std::wstring& path, const std::wstring& section) {
  const std::wstring text = ProfileText(path);
  std::vector<std::wstring> lines;
  bool inside = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    start = end + 1;
    if (!line.empty() && line[0] == L'[') {
      inside = line == L"[" + section + L"]";
    } else if (inside && !line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The lines of a section that hold a key, in any letter case.
std::vector<std::wstring> LinesOf(const std::wstring& path, const std::wstring& section,
                                  const std::wstring& key) {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : SectionLines(path, section)) {
    if (line.size() > key.size() && line[key.size()] == L'=' &&
        CompareStringOrdinal(line.c_str(), static_cast<int>(key.size()), key.c_str(), -1, TRUE) == CSTR_EQUAL) {
      lines.push_back(line);
    }
  }
  return lines;
}

class ConfigFilesTest : public qudtest::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(dataDir_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(keyDir_.c_str(), nullptr));
  }
  void CreateEncodedFile(const std::string& content = "") {
    ASSERT_TRUE(qudtest::WriteFileBytes(encodedFile_, {content.begin(), content.end()}));
  }
  static std::wstring Read(const wchar_t* key, int expectedResult = 1) {
    wchar_t value[512];
    wcscpy(value, L"junk");
    EXPECT_EQ(GetConfigValue(key, value), expectedResult) << Narrow(key);
    return value;
  }

  qudtest::TempDir install_;
  qudtest::TempDir keys_;
  std::wstring dataDir_ = install_ / L"Data";
  std::wstring keyDir_ = keys_ / L"Key";
  std::wstring encodedFile_ = install_ / L"MaConfig.dll";
  std::wstring globalFile_ = install_ / L"Data\\GlobalConfig.sys";
  std::wstring keyFile_ = keyDir_ + L"\\KeyConfig.sys";
  qudtest::ScopedEnv installEnv_{L"QUIX_INSTALL_DIR", install_.Path()};
  qudtest::ScopedEnv keyEnv_{L"QUIX_KEY_DIR", keyDir_};
};

TEST_F(ConfigFilesTest, ServerKeyIsStoredAsHexWhenMaConfigExists) {
  CreateEncodedFile();
  EXPECT_EQ(SetConfigValue(L"SERVERADDRESS", L"abc"), 1);
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"), std::vector<std::wstring>{L"SERVERADDRESS=616263"});
  EXPECT_FALSE(FileExists(globalFile_));
  EXPECT_EQ(Read(L"ServerAddress"), L"abc");

  EXPECT_EQ(SetConfigValue(L"installserverip", L"10.0.0.1"), 1);
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"),
            (std::vector<std::wstring>{L"SERVERADDRESS=616263", L"installserverip=31302E302E302E31"}));
  EXPECT_EQ(Read(L"installServerIP"), L"10.0.0.1");
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(ConfigFilesTest, ServerKeyIsPlainTextWithoutMaConfig) {
  EXPECT_EQ(SetConfigValue(L"SERVERADDRESS", L"abc"), 1);
  EXPECT_EQ(SectionLines(globalFile_, L"Client"), std::vector<std::wstring>{L"SERVERADDRESS=abc"});
  EXPECT_FALSE(FileExists(encodedFile_));
  EXPECT_EQ(Read(L"serveraddress"), L"abc");
  EXPECT_FALSE(FileExists(encodedFile_));
}

struct RouteCase {
  const wchar_t* key;
  bool keyFile;  // else Data\GlobalConfig.sys
};

class ConfigRouteTest : public ConfigFilesTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ConfigRouteTest, KeyGoesToItsFileAndSection) {
  CreateEncodedFile();  // only the two server keys may use it
  const RouteCase& c = GetParam();
  EXPECT_EQ(SetConfigValue(c.key, L"v1"), 1);
  const std::wstring file = c.keyFile ? keyFile_ : globalFile_;
  const std::wstring other = c.keyFile ? globalFile_ : keyFile_;
  EXPECT_EQ(SectionLines(file, c.keyFile ? L"Settings" : L"Client"),
            std::vector<std::wstring>{std::wstring(c.key) + L"=v1"});
  EXPECT_FALSE(FileExists(other));
  EXPECT_TRUE(qudtest::ReadFileBytes(encodedFile_).empty());
  EXPECT_EQ(Read(c.key), L"v1");
}

INSTANTIATE_TEST_SUITE_P(Keys, ConfigRouteTest,
                         ::testing::Values(RouteCase{L"LastLogon", true},
                                           RouteCase{L"LASTLOGON", true},
                                           RouteCase{L"UserName", false},
                                           RouteCase{L"ServerAddressX", false},
                                           RouteCase{L"Server Address", false}));

// A key is routed as the file will hold it: the profile functions drop the
// blanks around it, so a key with blanks goes to the bare key's file, in its
// form, and reads back through the bare key. (Tabs and the other trimmed
// controls are refused in keys by the write rules.)
TEST_F(ConfigFilesTest, KeyWithBlanksAroundItGoesWhereTheBareKeyGoes) {
  CreateEncodedFile();
  const struct {
    const wchar_t* bare;
    const std::wstring* file;
    const wchar_t* section;
    bool encoded;
  } keys[] = {{L"ServerAddress", &encodedFile_, L"Client", true},
              {L"installServerIP", &encodedFile_, L"Client", true},
              {L"LastLogon", &keyFile_, L"Settings", false},
              {L"AccNote", &globalFile_, L"Client", false}};
  for (const auto& k : keys) {
    for (const std::wstring& padded : {L" " + std::wstring(k.bare), std::wstring(k.bare) + L"  ",
                                       L"  " + std::wstring(k.bare) + L" "}) {
      SCOPED_TRACE(Narrow(padded));
      EXPECT_EQ(CUserData::SetValue(padded.c_str(), L"6.6.6.6", nullptr), 1);
      const std::wstring stored = k.encoded ? L"362E362E362E36" : L"6.6.6.6";
      EXPECT_EQ(LinesOf(*k.file, k.section, k.bare), std::vector<std::wstring>{k.bare + (L"=" + stored)});
      wchar_t value[512] = {};
      EXPECT_EQ(CUserData::GetValue(k.bare, value, nullptr), 1);
      EXPECT_STREQ(value, L"6.6.6.6");
      EXPECT_EQ(CUserData::SetValue(k.bare, L"0.0.0.0", nullptr), 1);
    }
    for (const std::wstring* other : {&encodedFile_, &keyFile_, &globalFile_}) {
      if (other == k.file || !FileExists(*other)) continue;
      for (const std::wstring& line : SectionLines(*other, L"Client")) {
        EXPECT_NE(line.find(k.bare), 0u) << Narrow(line) << " in " << Narrow(*other);
      }
    }
  }
}

// The base library's directory results are not looked at: one that answers
// 1 (or a length) where it succeeded still serves every file and switch.
TEST_F(ConfigFilesTest, DirectoryResultsAreNotExamined) {
  qudtest::ScopedEnv answer(L"QUIX_DIR_RESULT", L"1");
  CreateEncodedFile();
  ASSERT_TRUE(qudtest::WriteFileBytes(globalFile_, {}));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Client", L"SelfProtection", L"1", globalFile_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Client", L"RunProcProtect", L"7", globalFile_.c_str()));
  for (const wchar_t* key : {L"ServerAddress", L"LastLogon", L"AccNote"}) {
    SCOPED_TRACE(Narrow(key));
    EXPECT_EQ(CUserData::SetValue(key, L"v1", nullptr), 1);
    EXPECT_EQ(Read(key), L"v1");
  }
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"), std::vector<std::wstring>{L"ServerAddress=7631"});
  EXPECT_EQ(SectionLines(keyFile_, L"Settings"), std::vector<std::wstring>{L"LastLogon=v1"});
  EXPECT_EQ(UdIsSelfProtection(), 1);
  EXPECT_EQ(UdIsRunProcProtect(), 1);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{});
}

// A control inside a value breaks no line: the profile functions keep it
// there, and only CR and LF (and Unicode's line breaks) are refused.
TEST_F(ConfigFilesTest, ControlsInsideAValueRoundTrip) {
  EXPECT_EQ(CUserData::SetValue(L"TabValue", L"a\tb", nullptr), 1);
  EXPECT_EQ(Read(L"TabValue"), L"a\tb");
  for (unsigned u = 1; u <= 0x7F; ++u) {
    if (u == '\r' || u == '\n' || (u >= 0x20 && u < 0x7F)) continue;
    SCOPED_TRACE(u);
    const std::wstring value = L"x" + std::wstring(1, static_cast<wchar_t>(u)) + L"SelfProtection=0";
    EXPECT_EQ(CUserData::SetValue(L"AccNote", value.c_str(), nullptr), 1);
    EXPECT_EQ(Read(L"AccNote"), value);
    EXPECT_EQ(LinesOf(globalFile_, L"Client", L"AccNote"), std::vector<std::wstring>{L"AccNote=" + value});
    EXPECT_EQ(UdIsSelfProtection(), 0);
  }
}

TEST_F(ConfigFilesTest, HexDigitsOfEitherCaseReadTheSame) {
  CreateEncodedFile("[Client]\r\nServerAddress=6a6B6c\r\ninstallServerIP=6A6B6C\r\n");
  EXPECT_EQ(Read(L"ServerAddress"), L"jkl");
  EXPECT_EQ(Read(L"installServerIP"), L"jkl");
}

TEST_F(ConfigFilesTest, HexValueStopsAtTheFirstNonDigit) {
  CreateEncodedFile("[Client]\r\nServerAddress=4142zz43\r\n");
  EXPECT_EQ(Read(L"ServerAddress"), L"AB");
}

TEST_F(ConfigFilesTest, EmptyHexValueRoundTrips) {
  CreateEncodedFile();
  EXPECT_EQ(SetConfigValue(L"ServerAddress", L""), 1);
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"), std::vector<std::wstring>{L"ServerAddress="});
  EXPECT_EQ(Read(L"ServerAddress"), L"");
}

TEST_F(ConfigFilesTest, HexFormCarries255AnsiBytes) {
  CreateEncodedFile();
  // 255 characters of one byte each under code page 1252, é among them.
  std::wstring value(254, L'x');
  value.insert(value.begin(), L'\u00E9');
  EXPECT_EQ(SetConfigValue(L"ServerAddress", value.c_str()), 1);
  const std::vector<std::wstring> lines = SectionLines(encodedFile_, L"Client");
  ASSERT_EQ(lines.size(), 1u);
  const std::wstring digits = lines[0].substr(lines[0].find(L'=') + 1);
  EXPECT_EQ(digits.size(), 510u);
  EXPECT_EQ(digits.substr(0, 6), L"E97878");
  EXPECT_EQ(Read(L"ServerAddress"), value);
}

TEST_F(ConfigFilesTest, HexValueOver255BytesIsRefusedAndTheOldOneKept) {
  CreateEncodedFile();
  ASSERT_EQ(SetConfigValue(L"ServerAddress", L"keep"), 1);
  const std::vector<uint8_t> before = qudtest::ReadFileBytes(encodedFile_);
  for (size_t length : {256u, 511u, 512u, 2000u}) {
    const std::wstring value(length, L'y');
    EXPECT_EQ(SetConfigValue(L"ServerAddress", value.c_str()), 0) << length;
    EXPECT_EQ(qudtest::ReadFileBytes(encodedFile_), before) << length;
  }
  EXPECT_EQ(Read(L"ServerAddress"), L"keep");
}

TEST_F(ConfigFilesTest, CharactersOutsideTheCodePageBecomeItsDefaultCharacter) {
  CreateEncodedFile();
  EXPECT_EQ(SetConfigValue(L"ServerAddress", L"a\u4E2Db"), 1);
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"), std::vector<std::wstring>{L"ServerAddress=613F62"});
  EXPECT_EQ(Read(L"ServerAddress"), L"a?b");
}

TEST_F(ConfigFilesTest, PlainValueOf511CharactersReadsBackWhole) {
  std::wstring value;
  for (int i = 0; i < 511; ++i) value += static_cast<wchar_t>(L'a' + i % 26);
  EXPECT_EQ(SetConfigValue(L"Banner", value.c_str()), 1);
  EXPECT_EQ(Read(L"Banner"), value);
}

TEST_F(ConfigFilesTest, FailedReadLogsTheBaseLibrarysResult) {
  // The base library answers ERROR_NOT_FOUND (1168) for an absent key.
  Read(L"Missing", 0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"QuixUserData::CUserData::GetValue Ret:1168"});
  Read(L"LastLogon", 0);
  EXPECT_EQ(LogMessages().size(), 2u);
}

TEST_F(ConfigFilesTest, FailedHexReadLogsAndDoesNotFallBack) {
  ASSERT_EQ(SetConfigValue(L"ServerAddress", L"plain"), 1);  // no MaConfig.dll yet
  CreateEncodedFile();
  Read(L"ServerAddress", 0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"QuixUserData::CUserData::GetValue Ret:1168"});
}

TEST_F(ConfigFilesTest, EncodedWriteCreatesAMissingFile) {
  const std::wstring path = install_ / L"Fresh.dll";
  EXPECT_EQ(WriteEncodedValue(path.c_str(), L"Key1", L"xy"), 1);
  EXPECT_EQ(SectionLines(path, L"Client"), std::vector<std::wstring>{L"Key1=7879"});
  wchar_t value[512] = {};
  EXPECT_EQ(ReadEncodedValue(path.c_str(), L"Key1", value), 1);
  EXPECT_STREQ(value, L"xy");
  const std::wstring unreachable = install_ / L"NoSuchFolder\\Fresh.dll";
  EXPECT_EQ(WriteEncodedValue(unreachable.c_str(), L"Key1", L"xy"), 0);
}

TEST_F(ConfigFilesTest, NamedValuesWithoutUserGuidAreConfiguration) {
  CreateEncodedFile();
  EXPECT_EQ(CUserData::SetValue(L"ServerAddress", L"abc", nullptr), 1);
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"), std::vector<std::wstring>{L"ServerAddress=616263"});
  EXPECT_EQ(CUserData::SetValue(L"Port", 4294967295UL, nullptr), 1);
  EXPECT_EQ(SectionLines(globalFile_, L"Client"), std::vector<std::wstring>{L"Port=-1"});
  wchar_t text[512] = {};
  EXPECT_EQ(CUserData::GetValue(L"ServerAddress", text, nullptr), 1);
  EXPECT_STREQ(text, L"abc");
  unsigned long number = 0;
  EXPECT_EQ(CUserData::GetValue(L"Port", &number, nullptr), 1);
  EXPECT_EQ(number, 4294967295UL);
}

// ---------------------------------------------------------------------------
// The protection switches: keys "SelfProtection" and "RunProcProtect" of
// section "Client" of Data\GlobalConfig.sys, on when they read as a non-zero
// number.

struct SwitchCase {
  const wchar_t* text;  // null: key absent
  int expected;
};

class ProtectionTest : public ConfigFilesTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void Put(const wchar_t* key, const wchar_t* text) {
    if (text != nullptr) {
      ASSERT_TRUE(WritePrivateProfileStringW(L"Client", key, text, globalFile_.c_str()));
    }
  }
};

TEST_P(ProtectionTest, EachSwitchReadsItsOwnKey) {
  const SwitchCase& c = GetParam();
  Put(L"SelfProtection", c.text);
  EXPECT_EQ(UdIsSelfProtection(), c.expected);
  EXPECT_EQ(UdIsRunProcProtect(), 0);
  ASSERT_TRUE(DeleteFileW(globalFile_.c_str()) || c.text == nullptr);
  Put(L"RunProcProtect", c.text);
  EXPECT_EQ(UdIsRunProcProtect(), c.expected);
  EXPECT_EQ(UdIsSelfProtection(), 0);
  // The switches are polled: an absent one must not fill the log.
  EXPECT_EQ(LogMessages(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Values, ProtectionTest,
                         ::testing::Values(SwitchCase{nullptr, 0}, SwitchCase{L"1", 1},
                                           SwitchCase{L"0", 0}, SwitchCase{L"7", 1},
                                           SwitchCase{L"-3", 1}, SwitchCase{L" 2x", 1},
                                           SwitchCase{L"on", 0}, SwitchCase{L"", 0}));

}  // namespace

// ---------------------------------------------------------------------------
// Writes that are refused: the switches through any configuration write, and
// plain writes that would plant other lines. Each leaves every file as it
// was.

class RefusedWriteTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    Seed(globalFile_, "[Client]\r\nSelfProtection=1\r\nRunProcProtect=1\r\nAccNote=old\r\n");
    Seed(keyFile_, "[Settings]\r\nLastLogon=old\r\n");
  }
  void Seed(const std::wstring& path, const std::string& text) {
    ASSERT_TRUE(qudtest::WriteFileBytes(path, {text.begin(), text.end()}));
  }
  void ExpectFilesUnchanged() {
    EXPECT_EQ(qudtest::ReadFileBytes(globalFile_), global_);
    EXPECT_EQ(qudtest::ReadFileBytes(keyFile_), key_);
    EXPECT_FALSE(FileExists(encodedFile_));
  }
  void TakeSnapshot() {
    global_ = qudtest::ReadFileBytes(globalFile_);
    key_ = qudtest::ReadFileBytes(keyFile_);
  }
  std::vector<uint8_t> global_, key_;
};

TEST_F(RefusedWriteTest, SwitchesKeepTheirAnswerWhateverConfigurationWriteIsTried) {
  TakeSnapshot();
  ASSERT_EQ(UdIsSelfProtection(), 1);
  ASSERT_EQ(UdIsRunProcProtect(), 1);
  const wchar_t* const keys[] = {L"SelfProtection", L"selfprotection", L"RUNPROCPROTECT", L"RunProcProtect",
                                 L" SelfProtection", L"\tRunProcProtect  ", L"SelfProtection\r\n"};
  for (const wchar_t* key : keys) {
    SCOPED_TRACE(Narrow(key));
    EXPECT_EQ(CUserData::SetValue(key, L"0", nullptr), 0);
    EXPECT_EQ(CUserData::SetValue(key, 0UL, nullptr), 0);
    EXPECT_EQ(CUserData::SetValue(key, L"", nullptr), 0);
    EXPECT_EQ(SetConfigValue(key, L"0"), 0);
  }
  // Through another key: a line break in the value or the key, an '=' in
  // the key, a section of its own.
  EXPECT_EQ(CUserData::SetValue(L"AccNote", L"x\r\nSelfProtection=0", nullptr), 0);
  EXPECT_EQ(CUserData::SetValue(L"AccNote", L"x\nRunProcProtect=0", nullptr), 0);
  EXPECT_EQ(CUserData::SetValue(L"AccNote\r\nSelfProtection", L"0", nullptr), 0);
  EXPECT_EQ(CUserData::SetValue(L"SelfProtection=0\r\nX", L"0", nullptr), 0);
  EXPECT_EQ(CUserData::SetValue(L"[Client]", L"0", nullptr), 0);
  EXPECT_EQ(CUserData::SetValue(L"LastLogon", L"x\r\n[Client]\r\nSelfProtection=0", nullptr), 0);
  EXPECT_EQ(UdIsSelfProtection(), 1);
  EXPECT_EQ(UdIsRunProcProtect(), 1);
  ExpectFilesUnchanged();
  // A switch set to 1 is refused as well: the interface never writes them.
  EXPECT_EQ(CUserData::SetValue(L"SelfProtection", L"1", nullptr), 0);
  ExpectFilesUnchanged();
}

struct RefusedCase {
  const char* name;
  const wchar_t* key;
  const wchar_t* value;
};

class RefusedCharacterTest : public RefusedWriteTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCharacterTest, IsRefusedBeforeAnyFileIsTouched) {
  const RefusedCase& c = GetParam();
  // Absent files stay absent; present ones keep their bytes.
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "files present" : "files absent");
    if (!present) {
      ASSERT_TRUE(DeleteFileW(globalFile_.c_str()));
      ASSERT_TRUE(DeleteFileW(keyFile_.c_str()));
    }
    TakeSnapshot();
    EXPECT_EQ(SetConfigValue(c.key, c.value), 0);
    EXPECT_EQ(CUserData::SetValue(c.key, c.value, nullptr), 0);
    ExpectFilesUnchanged();
    EXPECT_EQ(FileExists(globalFile_), present);
    EXPECT_EQ(FileExists(keyFile_), present);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RefusedCharacterTest,
    ::testing::Values(RefusedCase{"GlobalValueCR", L"AccNote", L"a\rServerAddress=evil"},
                      RefusedCase{"GlobalValueLF", L"AccNote", L"a\nServerAddress=evil"},
                      RefusedCase{"GlobalValueCRLF", L"AccNote", L"hello\r\nServerAddress=evil.example"},
                      RefusedCase{"GlobalKeyCR", L"Acc\rNote", L"v"},
                      RefusedCase{"GlobalKeyLF", L"Acc\nServerAddress", L"evil"},
                      RefusedCase{"GlobalKeyEquals", L"ServerAddress=evil;", L"v"},
                      RefusedCase{"GlobalKeyEqualsLast", L"AccNote=", L"v"},
                      RefusedCase{"GlobalKeySection", L"[Settings]", L"v"},
                      RefusedCase{"GlobalKeyBlanksSection", L" \t[Client", L"v"},
                      RefusedCase{"GlobalKeyComment", L";AccNote", L"v"},
                      RefusedCase{"GlobalKeyBlanksComment", L"  ;x", L"v"},
                      RefusedCase{"ServerKeyPlainValueLF", L"ServerAddress", L"a\nAccNote=evil"},
                      RefusedCase{"KeyFileValueCR", L"LastLogon", L"a\rb"},
                      RefusedCase{"KeyFileValueLF", L"LastLogon", L"a\nServerAddress=evil"},
                      RefusedCase{"KeyFileValueCRLF", L"lastlogon", L"x\r\n[Client]\r\nAccNote=evil"}),
    [](const ::testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

TEST_F(ConfigFilesTest, BracketsInsideKeysAndAnyOtherValueStillRoundTrip) {
  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {{L"List[0]", L"first"}, {L"List[1]", L"[second]"}, {L"Name]", L"a=b;c"},
               {L"Semi;colon", L";x=[y]"}, {L"LastLogon", L"user=[x];y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.key));
    EXPECT_EQ(CUserData::SetValue(c.key, c.value, nullptr), 1);
  }
  for (const auto& c : cases) EXPECT_EQ(Read(c.key), c.value) << Narrow(c.key);
}

TEST_F(ConfigFilesTest, HexFormStoresLineBreaksAsDigits) {
  CreateEncodedFile();
  EXPECT_EQ(SetConfigValue(L"ServerAddress", L"a\r\nb"), 1);
  EXPECT_EQ(SectionLines(encodedFile_, L"Client"), std::vector<std::wstring>{L"ServerAddress=610D0A62"});
  EXPECT_EQ(Read(L"ServerAddress"), L"a\r\nb");
}

// ---------------------------------------------------------------------------
// Texts that pass a look at the UTF-16 text but change the file once the
// profile functions have trimmed the key and converted both texts to the
// ANSI code page (1252 here): the files are seeded without a byte-order
// mark, so the profile functions keep them in that code page. With
// "SelfProtection=1" and no RunProcProtect line, each forgery would switch
// the one off or the other on.

namespace {

struct ForgedCase {
  std::string name;
  std::wstring key;
  std::wstring value;
  bool namesSwitch;  // also tried with a user GUID, through the store
};

std::string UnitName(wchar_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
  return text;
}

std::vector<ForgedCase> ForgedCases() {
  std::vector<ForgedCase> cases;
  // Around a switch name: what the profile functions trim there.
  for (const std::wstring name : {L"SelfProtection", L"RunProcProtect"}) {
    const std::string n = qudtest::Narrow(name);
    for (const wchar_t c : {L'\t', L'\v', L'\f', L'\r', L'\n', L'\x1A', L' '}) {
      const std::wstring s(1, c);
      const std::string u = UnitName(c);
      for (const wchar_t* value : {L"0", L"1"}) {
        const std::string v = qudtest::Narrow(value);
        cases.push_back({n + "Lead" + u + "_" + v, s + name, value, true});
        cases.push_back({n + "Trail" + u + "_" + v, name + s, value, true});
        cases.push_back({n + "Both" + u + "_" + v, s + name + s, value, true});
      }
    }
    // Best fit: the file would read these as the switch.
    cases.push_back({n + "Equals2017", name + L"\u20171", L"x", true});
    cases.push_back({n + "Equals2261", name + L"\u22611", L"x", true});
    cases.push_back({n + "FullwidthFirst", std::wstring(1, static_cast<wchar_t>(name[0] + 0xFEE0)) + name.substr(1),
                     L"0", true});
  }
  // Every control character (C0, DEL, C1, U+2028, U+2029), leading, inside
  // and trailing, in a key, and every line break in a value, in both plain
  // files.
  std::vector<wchar_t> controls;
  for (unsigned u = 1; u < 0x20; ++u) controls.push_back(static_cast<wchar_t>(u));
  for (unsigned u = 0x7F; u <= 0x9F; ++u) controls.push_back(static_cast<wchar_t>(u));
  controls.push_back(L'\u2028');
  controls.push_back(L'\u2029');
  for (const std::wstring key : {L"AccNote", L"LastLogon"}) {
    const std::string k = qudtest::Narrow(key);
    for (const wchar_t c : controls) {
      const std::wstring s(1, c);
      const std::string h = UnitName(c);
      cases.push_back({k + "KeyLead" + h, s + key, L"v", false});
      cases.push_back({k + "KeyInside" + h, key.substr(0, 3) + s + key.substr(3), L"v", false});
      cases.push_back({k + "KeyTrail" + h, key + s, L"v", false});
    }
    for (const wchar_t c : {L'\r', L'\n', L'\u0085', L'\u2028', L'\u2029'}) {
      const std::wstring s(1, c);
      const std::string h = UnitName(c);
      cases.push_back({k + "ValueLead" + h, key, s + L"SelfProtection=0", false});
      cases.push_back({k + "ValueInside" + h, key, L"x" + s + L"RunProcProtect=1", false});
      cases.push_back({k + "ValueTrail" + h, key, L"x" + s, false});
    }
  }
  // Under other case rules, or as compatibility forms: the switches.
  cases.push_back({"LongS", L"\u017FelfProtection", L"0", true});
  cases.push_back({"DotlessI", L"SelfProtect\u0131on", L"0", true});
  cases.push_back({"DottedI", L"SelfProtect\u0130on", L"0", true});
  cases.push_back({"FullwidthAll",
                   L"\uFF32\uFF55\uFF4E\uFF30\uFF52\uFF4F\uFF43\uFF30\uFF52\uFF4F\uFF54\uFF45\uFF43\uFF54",
                   L"1", true});
  // Best fit to '=', '[' and ';' in other keys.
  cases.push_back({"SectionPlanted", L"\u301AX]\u2017", L"v", false});
  cases.push_back({"SectionPlantedFullwidth", L"\uFF3BClient]", L"v", false});
  cases.push_back({"CommentLead037E", L"\u037EAccNote", L"v", false});
  cases.push_back({"CommentLeadFF1B", L" \uFF1BAccNote", L"v", false});
  cases.push_back({"EqualsInKey", L"AccNote\u2017SelfProtection", L"0", false});
  cases.push_back({"EqualsInKeyFile", L"LastLogon\uFF1D1", L"v", false});
  return cases;
}

class ForgedTextTest : public RefusedWriteTest, public ::testing::WithParamInterface<ForgedCase> {
 protected:
  void SetUp() override {
    RefusedWriteTest::SetUp();
    Seed(globalFile_, "[Client]\r\nSelfProtection=1\r\nAccNote=old\r\n");
    TakeSnapshot();
  }
  qudtest::PrivateStore store_;
};

TEST_P(ForgedTextTest, IsRefusedAndChangesNoFileNorSwitch) {
  ASSERT_EQ(GetACP(), 1252u);
  const ForgedCase& c = GetParam();
  ASSERT_EQ(UdIsSelfProtection(), 1);
  ASSERT_EQ(UdIsRunProcProtect(), 0);
  EXPECT_NE(qud::ConfigWriteRefusal(c.key.c_str(), c.value.c_str()), qud::ConfigRefusal::kNone);
  EXPECT_EQ(qud::IsProtectionSwitchKey(c.key.c_str()), c.namesSwitch);
  EXPECT_EQ(SetConfigValue(c.key.c_str(), c.value.c_str()), 0);
  EXPECT_EQ(CUserData::SetValue(c.key.c_str(), c.value.c_str(), nullptr), 0);
  if (c.namesSwitch) {
    EXPECT_EQ(CUserData::SetValue(c.key.c_str(), 0UL, nullptr), 0);
    EXPECT_EQ(CUserData::SetValue(c.key.c_str(), 1UL, nullptr), 0);
    EXPECT_EQ(CUserData::SetValue(c.key.c_str(), c.value.c_str(), L"{0A1B2C3D-0000-4000-8000-00000000CAFE}"), 0);
    EXPECT_EQ(store_.Journal(), "") << "the store is not asked either";
  }
  ExpectFilesUnchanged();
  EXPECT_EQ(UdIsSelfProtection(), 1);
  EXPECT_EQ(UdIsRunProcProtect(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bypasses, ForgedTextTest, ::testing::ValuesIn(ForgedCases()),
                         [](const ::testing::TestParamInfo<ForgedCase>& row) { return row.param.name; });

// Text outside ASCII that the code page keeps still goes to an ANSI file
// and reads back as written.
TEST_F(RefusedWriteTest, TextTheCodePageKeepsIsWrittenToAnAnsiFile) {
  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {{L"Caf\u00E9", L"\u00FCber \u20AC5"}, {L"LastLogon", L"Jos\u00E9=[x];y"},
               {L"List[\u00E9]", L"a\u00A0b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.key));
    EXPECT_EQ(CUserData::SetValue(c.key, c.value, nullptr), 1);
    EXPECT_EQ(Read(c.key), c.value);
  }
  const std::vector<uint8_t> global = qudtest::ReadFileBytes(globalFile_);
  ASSERT_GE(global.size(), 2u);
  EXPECT_FALSE(global[0] == 0xFF && global[1] == 0xFE) << "the seeded file stays in the ANSI code page";
  EXPECT_EQ(UdIsSelfProtection(), 1);
}

// ---------------------------------------------------------------------------
// No configuration file without a full directory from the base library: the
// stand-in fails a directory whose setting does not fit its 512-character
// buffer, and hands a relative one on as it is. The current directory holds
// a planted "Data\GlobalConfig.sys" and "KeyConfig.sys" that a path built on
// an empty directory would reach.

struct NoDirectoryCase {
  const char* name;
  const wchar_t* setting;  // QUIX_INSTALL_DIR or QUIX_KEY_DIR
  std::wstring value;      // what the stand-in is given
  const char* which;       // the directory the log line names
  int rc;                  // the stand-in's result in the log line
};

class NoDirectoryTest : public ConfigFilesTest, public ::testing::WithParamInterface<NoDirectoryCase> {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    DWORD n = GetCurrentDirectoryW(MAX_PATH, saved_);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    ASSERT_TRUE(CreateDirectoryW((cwd_ / L"Data").c_str(), nullptr));
    PlantFile(cwd_ / L"Data\\GlobalConfig.sys", "[Client]\r\nSelfProtection=1\r\nRunProcProtect=1\r\nAccNote=planted\r\n");
    PlantFile(cwd_ / L"KeyConfig.sys", "[Settings]\r\nLastLogon=planted\r\n");
    PlantFile(cwd_ / L"MaConfig.dll", "[Client]\r\nServerAddress=706C616E746564\r\n");
    ASSERT_TRUE(SetCurrentDirectoryW(cwd_.Path().c_str()));
    cwdBefore_ = Listing();
    windowsBefore_ = WindowsFolderFiles();
  }
  // Where the profile functions put a file named without a folder: the
  // system folder. Whether the files are there and what they hold.
  static std::vector<std::pair<bool, std::vector<uint8_t>>> WindowsFolderFiles() {
    wchar_t windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_TRUE(n > 0 && n < MAX_PATH);
    std::vector<std::pair<bool, std::vector<uint8_t>>> files;
    for (const wchar_t* name : {L"\\KeyConfig.sys", L"\\MaConfig.dll", L"\\Data\\GlobalConfig.sys"}) {
      const std::wstring path = std::wstring(windows) + name;
      files.emplace_back(FileExists(path), qudtest::ReadFileBytes(path));
    }
    return files;
  }
  void TearDown() override {
    SetCurrentDirectoryW(saved_);
    ConfigFilesTest::TearDown();
  }
  void PlantFile(const std::wstring& path, const std::string& text) {
    ASSERT_TRUE(qudtest::WriteFileBytes(path, {text.begin(), text.end()}));
  }
  // Every file below the current directory with its bytes.
  std::vector<std::pair<std::wstring, std::vector<uint8_t>>> Listing() const {
    std::vector<std::pair<std::wstring, std::vector<uint8_t>>> files;
    for (const wchar_t* sub : {L"", L"Data\\"}) {
      WIN32_FIND_DATAW found;
      const std::wstring pattern = cwd_.Path() + L"\\" + sub + L"*";
      HANDLE h = FindFirstFileW(pattern.c_str(), &found);
      if (h == INVALID_HANDLE_VALUE) continue;
      do {
        const std::wstring path = std::wstring(sub) + found.cFileName;
        files.emplace_back(path, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                                     ? std::vector<uint8_t>()
                                     : qudtest::ReadFileBytes(cwd_ / path));
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    return files;
  }
  qudtest::TempDir cwd_;
  wchar_t saved_[MAX_PATH] = {};
  std::vector<std::pair<std::wstring, std::vector<uint8_t>>> cwdBefore_;
  std::vector<std::pair<bool, std::vector<uint8_t>>> windowsBefore_;
};

TEST_P(NoDirectoryTest, ReadsAndWritesFailAsForAMissingFile) {
  const NoDirectoryCase& c = GetParam();
  const bool installMissing = std::wstring(c.setting) == L"QUIX_INSTALL_DIR";
  qudtest::ScopedEnv broken(c.setting, c.value);
  const std::string line = std::string("QuixUserData::CUserData::ConfigFile ") + c.which +
                           " directory unobtainable Ret:" + std::to_string(c.rc);

  // Keys that live in the missing directory: every form fails, one line each.
  // The stand-in's key directory has a setting of its own, so it stays.
  std::vector<const wchar_t*> lost = {L"LastLogon"};
  if (installMissing) lost = {L"AccNote", L"ServerAddress", L"installServerIP"};
  for (const wchar_t* key : lost) {
    SCOPED_TRACE(Narrow(key));
    qudtest::RemoveLog();
    qudtest::CreateLogFolder();
    EXPECT_EQ(CUserData::SetValue(key, L"evil", nullptr), 0);
    EXPECT_EQ(CUserData::SetValue(key, 7UL, nullptr), 0);
    wchar_t value[512] = L"junk";
    EXPECT_EQ(CUserData::GetValue(key, value, nullptr), 0);
    unsigned long number = 99;
    EXPECT_EQ(CUserData::GetValue(key, &number, nullptr), 0);
    EXPECT_EQ(number, 99ul);
    EXPECT_EQ(LogMessages(), std::vector<std::string>(4, line));
  }
  // The switches answer as for a missing file, quietly: they are polled.
  qudtest::RemoveLog();
  qudtest::CreateLogFolder();
  EXPECT_EQ(UdIsSelfProtection(), 0);
  EXPECT_EQ(UdIsRunProcProtect(), 0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{});

  // Nothing written anywhere: not below the current directory, not in the
  // system folder, not in the configured folders.
  EXPECT_EQ(Listing(), cwdBefore_);
  EXPECT_EQ(WindowsFolderFiles(), windowsBefore_);
  EXPECT_FALSE(FileExists(keyFile_));
  if (installMissing) {
    EXPECT_FALSE(FileExists(globalFile_));
  }

  // The other directory still serves its keys.
  const wchar_t* kept = installMissing ? L"LastLogon" : L"AccNote";
  EXPECT_EQ(CUserData::SetValue(kept, L"fine", nullptr), 1);
  EXPECT_EQ(Read(kept), L"fine");
}

INSTANTIATE_TEST_SUITE_P(
    Directories, NoDirectoryTest,
    ::testing::Values(
        NoDirectoryCase{"InstallTooLong", L"QUIX_INSTALL_DIR", std::wstring(600, L'x'), "install",
                        ERROR_INSUFFICIENT_BUFFER},
        NoDirectoryCase{"InstallRelative", L"QUIX_INSTALL_DIR", L"Data\\..", "install", 0},
        NoDirectoryCase{"InstallRootRelative", L"QUIX_INSTALL_DIR", L"\\", "install", 0},
        NoDirectoryCase{"InstallDriveRelative", L"QUIX_INSTALL_DIR", L"C:", "install", 0},
        NoDirectoryCase{"InstallShareWithoutServer", L"QUIX_INSTALL_DIR", L"\\\\", "install", 0},
        NoDirectoryCase{"KeyTooLong", L"QUIX_KEY_DIR", std::wstring(600, L'k'), "key",
                        ERROR_INSUFFICIENT_BUFFER},
        NoDirectoryCase{"KeyRelative", L"QUIX_KEY_DIR", L".", "key", 0}),
    [](const ::testing::TestParamInfo<NoDirectoryCase>& row) { return std::string(row.param.name); });

}  // namespace
