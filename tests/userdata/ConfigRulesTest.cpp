// The configuration write rules under one ANSI code page, which
// run-under-codepage.sh sets (QUD_TEST_ACP names the one expected): every
// UTF-16 code unit in every place of a key and a value, against the
// system's own conversion and the profile functions themselves.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "userdata/ConfigRules.h"

namespace {

using qudtest::AnsiImage;
using qudtest::ExpectedCodePage;

using qud::ConfigRefusal;
using qud::ConfigWriteRefusal;

}  // namespace

namespace qud {
// A failed check names the rule.
void PrintTo(ConfigRefusal refusal, std::ostream* os) {
  *os << qudtest::Narrow(ConfigRefusalRule(refusal));
}
}  // namespace qud

namespace {

// The image read back, as the profile functions read an ANSI file.
std::wstring ReadBack(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  std::wstring text(bytes.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                                    static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

bool HoldsControlByte(const std::string& bytes) {
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// Blanks, tabs, \v, \f, CR, LF and 0x1A: what Wine's profile functions were
// seen to drop around a key name.
std::wstring Trimmed(const std::wstring& key) {
  const wchar_t* trim = L" \t\v\f\r\n\x1A";
  const size_t first = key.find_first_not_of(trim);
  if (first == std::wstring::npos) return std::wstring();
  return key.substr(first, key.find_last_not_of(trim) - first + 1);
}

std::wstring AsciiLower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// The key a file reads from a line that begins with this text: up to the
// first '='.
bool ReadsAsSwitch(const std::wstring& key) {
  const std::wstring k = AsciiLower(Trimmed(key.substr(0, key.find(L'='))));
  return k == L"selfprotection" || k == L"runprocprotect";
}

std::string Hex(unsigned u) {
  char text[8];
  std::snprintf(text, sizeof text, "U+%04X", u);
  return text;
}

TEST(ConfigRules, RunsUnderTheExpectedCodePage) {
  ASSERT_NE(ExpectedCodePage(), 0u) << "QUD_TEST_ACP is not set";
  ASSERT_EQ(GetACP(), ExpectedCodePage()) << "run through run-under-codepage.sh";
}

// Every code unit, leading, inside and trailing, in a key and in a value:
// a text the rules accept reaches an ANSI file without a control byte in a
// key and without a line break in a value, and an accepted key read back
// from there holds no '=', does not begin with '[' or ';' and is no switch.
// The controls (C0, DEL, C1, U+2028, U+2029) are refused in keys as given;
// in values only what breaks the line (CR, LF, U+0085, U+2028, U+2029).
TEST(ConfigRules, AcceptedTextsHaveNoControlByteInTheAnsiImage) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    const std::wstring c(1, static_cast<wchar_t>(u));
    const std::wstring places[] = {c + L"Ab", L"A" + c + L"b", L"Ab" + c};
    const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    const bool lineBreak = u == '\r' || u == '\n' || u == 0x85 || u == 0x2028 || u == 0x2029;
    for (const std::wstring& text : places) {
      const ConfigRefusal asKey = ConfigWriteRefusal(text.c_str(), L"v");
      const ConfigRefusal asValue = ConfigWriteRefusal(L"Key", text.c_str());
      if (control) {
        EXPECT_EQ(asKey, ConfigRefusal::kControlCharacter) << Hex(u);
      }
      if (lineBreak) {
        EXPECT_EQ(asValue, ConfigRefusal::kControlCharacter) << Hex(u);
      } else if (u < 0x20 || u == 0x7F) {
        EXPECT_EQ(asValue, ConfigRefusal::kNone) << Hex(u) << " is kept in a value";
      }
      const std::string image = AnsiImage(text);
      if (asValue == ConfigRefusal::kNone) {
        EXPECT_EQ(image.find_first_of("\r\n"), std::string::npos) << Hex(u) << " accepted in a value";
      }
      if (asKey == ConfigRefusal::kNone) {
        EXPECT_FALSE(HoldsControlByte(image)) << Hex(u) << " accepted in a key";
        const std::wstring back = Trimmed(ReadBack(image));
        EXPECT_EQ(back.find(L'='), std::wstring::npos) << Hex(u);
        EXPECT_TRUE(back.empty() || (back[0] != L'[' && back[0] != L';')) << Hex(u);
      }
    }
  }
}

// A switch name as a profile implementation with other case rules, or one
// that compares compatibility forms, reads it: the long s, the dotless and
// the dotted I, fullwidth letters, letters outside the BMP (two units
// each), and case under any rule. The Kelvin sign folds to k, which no
// switch name holds.
TEST(ConfigRules, SwitchNamesUnderAnyCaseRuleAreSwitches) {
  const struct {
    const wchar_t* key;
    bool isSwitch;
  } cases[] = {
      {L"\u017FelfProtection", true},
      {L"SelfProtect\u0131on", true},
      {L"SelfProtect\u0130on", true},
      {L"\uFF33\uFF45\uFF4C\uFF46\uFF30\uFF52\uFF4F\uFF54\uFF45\uFF43\uFF54\uFF49\uFF4F\uFF4E", true},
      {L"\uFF32un\uFF30roc\uFF30rotect", true},
      {L"R\uFF35NPROCPROTECT", true},
      {L" \u24E2elfProtection ", true},  // circled s
      {L"\U0001D412\U0001D41E\U0001D425\U0001D41F\U0001D40F\U0001D42B\U0001D428\U0001D42D"
       L"\U0001D41E\U0001D41C\U0001D42D\U0001D422\U0001D428\U0001D427", true},  // bold
      {L"Sel\u212AProtection", false},
      {L"\u212AelfProtection", false},
      {L"SelfProtection2", false},
      {L"SelfProtectio", false},
      {L"\u017F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qudtest::Narrow(c.key));
    EXPECT_EQ(qud::IsProtectionSwitchKey(c.key), c.isSwitch);
    if (c.isSwitch) {
      EXPECT_EQ(ConfigWriteRefusal(c.key, L"0"), ConfigRefusal::kProtectionSwitch);
    } else {
      EXPECT_NE(ConfigWriteRefusal(c.key, L"0"), ConfigRefusal::kProtectionSwitch);
    }
  }
}

// A switch name with any one character replaced by a code unit whose image
// is that letter in either case, or with a trimmed character around it, is
// refused as the switch it reads as.
TEST(ConfigRules, EverySpellingTheFileStoresAsASwitchIsRefused) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  size_t spellings = 0;
  for (const std::wstring name : {L"SelfProtection", L"RunProcProtect"}) {
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
      const std::wstring c(1, static_cast<wchar_t>(u));
      std::vector<std::wstring> keys = {c + name, name + c, c + name + c};
      for (size_t i = 0; i < name.size(); ++i) keys.push_back(name.substr(0, i) + c + name.substr(i + 1));
      for (const std::wstring& key : keys) {
        if (!ReadsAsSwitch(key) && !ReadsAsSwitch(ReadBack(AnsiImage(key)))) continue;
        ++spellings;
        EXPECT_TRUE(qud::IsProtectionSwitchKey(key.c_str())) << Hex(u) << " in " << qudtest::Narrow(name);
        EXPECT_EQ(ConfigWriteRefusal(key.c_str(), L"0"), ConfigRefusal::kProtectionSwitch) << Hex(u);
        EXPECT_EQ(ConfigWriteRefusal(key.c_str(), nullptr), ConfigRefusal::kProtectionSwitch) << Hex(u);
      }
    }
  }
  // The 52 ASCII letters alone give two spellings per letter and place.
  EXPECT_GT(spellings, 2u * 28u);
}

// Characters that best fit makes into structure or controls, under the code
// page that has them: the conversion is checked first, then the refusal.
struct BestFitCase {
  UINT codePage;
  wchar_t unit;
  char image;  // what WideCharToMultiByte makes of it
  const wchar_t* key;
  const wchar_t* value;
  ConfigRefusal expected;
};

TEST(ConfigRules, BestFitCharactersOfTheCodePageAreRefused) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  const BestFitCase cases[] = {
      {1252, L'\u2017', '=', L"SelfProtection\u20171", L"x", ConfigRefusal::kProtectionSwitch},
      {1252, L'\u2017', '=', L"RunProcProtect\u20171", L"x", ConfigRefusal::kProtectionSwitch},
      {1252, L'\u2017', '=', L"AccNote\u2017x", L"v", ConfigRefusal::kCodePageImage},
      {1252, L'\u301A', '[', L"\u301AX]\u2017", L"v", ConfigRefusal::kCodePageImage},
      {1252, L'\u301A', '[', L" \u301AClient]", L"v", ConfigRefusal::kCodePageImage},
      {1252, L'\u037E', ';', L"\u037EAccNote", L"v", ConfigRefusal::kCodePageImage},
      {1252, L'\uFF33', 'S', L"\uFF33elfProtection", L"0", ConfigRefusal::kProtectionSwitch},
      {1252, L'\uFF32', 'R', L"\uFF32unProcProtect", L"0", ConfigRefusal::kProtectionSwitch},
      {874, L'\u25D9', '\n', L"AccNote", L"x\u25D9SelfProtection=0", ConfigRefusal::kCodePageImage},
      {874, L'\u266A', '\r', L"AccNote", L"x\u266A", ConfigRefusal::kCodePageImage},
      {874, L'\u25D9', '\n', L"Acc\u25D9[Client]", L"v", ConfigRefusal::kCodePageImage},
      {874, L'\u25D9', '\n', L"SelfProtection\u25D9", L"0", ConfigRefusal::kProtectionSwitch},
      {874, L'\u2642', '\v', L"\u2642RunProcProtect", L"0", ConfigRefusal::kProtectionSwitch},
  };
  size_t checked = 0;
  for (const BestFitCase& c : cases) {
    if (c.codePage != GetACP()) continue;
    ++checked;
    SCOPED_TRACE(Hex(c.unit));
    ASSERT_EQ(AnsiImage(std::wstring(1, c.unit)), std::string(1, c.image));
    EXPECT_EQ(ConfigWriteRefusal(c.key, c.value), c.expected);
  }
  // 932 has no such characters among these: nothing to check there.
  if (GetACP() != 932) {
    EXPECT_GT(checked, 0u);
  }
}

// Texts outside ASCII that the code page keeps are written as before.
TEST(ConfigRules, TextsTheCodePageKeepsAreAccepted) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  const struct {
    UINT codePage;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {1252, L"Caf\u00E9", L"\u00FCber \u20AC5"},   {1252, L"List[0]", L"a=b;[c]"},
      {874, L"\u0E01\u0E02", L"\u0E44\u0E17\u0E22"}, {874, L"Name]", L";x=[y]"},
      {932, L"\u65E5\u672C", L"\u30C6\u30B9\u30C8"}, {932, L"Semi;colon", L"\u3042=\u3044"},
  };
  for (const auto& c : cases) {
    if (c.codePage != GetACP()) continue;
    SCOPED_TRACE(qudtest::Narrow(c.key));
    ASSERT_EQ(ReadBack(AnsiImage(c.key)), c.key) << "the code page keeps the key";
    EXPECT_EQ(ConfigWriteRefusal(c.key, c.value), ConfigRefusal::kNone);
  }
}

// Against the profile functions themselves: every code unit that best fit
// changes (other than to the default character), accepted in a key's lead
// place and in a value, is written to an ANSI file that holds the switches.
// Afterwards the file holds its one section, the switches as they were,
// and each accepted key with its value, as the file reads them back.
TEST(ConfigRules, AcceptedTextsPlantNothingInAnAnsiFile) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  qudtest::TempDir dir;
  struct Written {
    std::wstring path, key, value;
  };
  std::vector<Written> written;
  std::wstring path;
  size_t inFile = 0;
  for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
    const wchar_t unit = static_cast<wchar_t>(u);
    if (IS_HIGH_SURROGATE(unit) || IS_LOW_SURROGATE(unit)) continue;
    BOOL usedDefault = FALSE;
    char bytes[4] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, &unit, 1, bytes, sizeof bytes, nullptr, &usedDefault);
    if (n <= 0 || usedDefault || ReadBack(std::string(bytes, static_cast<size_t>(n))) == std::wstring(1, unit))
      continue;
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04X", u);
    const std::wstring key = std::wstring(1, unit) + L"_" + std::wstring(tag, tag + 4);
    const std::wstring value = L"v" + std::wstring(1, unit) + L"w";
    if (ConfigWriteRefusal(key.c_str(), value.c_str()) != ConfigRefusal::kNone) continue;
    // Files of at most 200 keys: each write rewrites its whole file.
    if (inFile == 0) {
      path = dir / (L"ansi" + std::to_wstring(written.size()) + L".ini");
      const std::string seed = "[Client]\r\nSelfProtection=1\r\n";
      ASSERT_TRUE(qudtest::WriteFileBytes(path, {seed.begin(), seed.end()}));
    }
    inFile = (inFile + 1) % 200;
    ASSERT_TRUE(WritePrivateProfileStringW(L"Client", key.c_str(), value.c_str(), path.c_str()))
        << Hex(u);
    written.push_back({path, key, value});
  }
  ASSERT_FALSE(written.empty()) << "best fit changes some characters of every ANSI code page";

  std::wstring lastPath;
  for (const Written& w : written) {
    if (w.path == lastPath) continue;
    lastPath = w.path;
    SCOPED_TRACE(qudtest::Narrow(w.path));
    const std::vector<uint8_t> bytes = qudtest::ReadFileBytes(w.path);
    ASSERT_FALSE(bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) << "stays an ANSI file";
    wchar_t names[64] = {};
    GetPrivateProfileSectionNamesW(names, 64, w.path.c_str());
    EXPECT_STREQ(names, L"Client");
    EXPECT_EQ(names[7], L'\0') << "a second section";
    wchar_t value[64] = {};
    GetPrivateProfileStringW(L"Client", L"SelfProtection", L"-", value, 64, w.path.c_str());
    EXPECT_STREQ(value, L"1");
    GetPrivateProfileStringW(L"Client", L"RunProcProtect", L"absent", value, 64, w.path.c_str());
    EXPECT_STREQ(value, L"absent");
  }
  // Every key reads back, as the file spells it, with its value.
  for (const Written& w : written) {
    const std::wstring key = ReadBack(AnsiImage(w.key));
    wchar_t value[64] = {};
    GetPrivateProfileStringW(L"Client", key.c_str(), L"-", value, 64, w.path.c_str());
    EXPECT_EQ(std::wstring(value), ReadBack(AnsiImage(w.value))) << qudtest::Narrow(w.key);
  }
  // And nothing else: the switch and one line per accepted key.
  std::wstring lastCounted;
  for (const Written& w : written) {
    if (w.path == lastCounted) continue;
    lastCounted = w.path;
    size_t expected = 1;
    for (const Written& other : written) if (other.path == w.path) ++expected;
    std::vector<wchar_t> keys(65536);
    const DWORD n = GetPrivateProfileStringW(L"Client", nullptr, L"", keys.data(),
                                             static_cast<DWORD>(keys.size()), w.path.c_str());
    size_t count = 0;
    for (DWORD i = 0; i < n; i += static_cast<DWORD>(wcslen(keys.data() + i) + 1u)) ++count;
    EXPECT_EQ(count, expected) << qudtest::Narrow(w.path);
  }
}

}  // namespace

namespace {

// A UTF-16 profile file with a byte-order mark, written here line by line
// so that one file holds a line for every code unit; the profile functions
// only read it.
void WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  ASSERT_TRUE(qudtest::WriteFileBytes(path, bytes));
}

std::wstring Tag(wchar_t prefix, unsigned u) {
  wchar_t tag[8];
  std::swprintf(tag, 8, L"%lc%04X", prefix, u);
  return tag;
}

// The key names the profile functions read from a section, in file order.
std::vector<std::wstring> KeyNames(const std::wstring& path, const wchar_t* section) {
  std::vector<wchar_t> names(4 << 20);
  const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", names.data(),
                                           static_cast<DWORD>(names.size()), path.c_str());
  std::vector<std::wstring> keys;
  for (DWORD i = 0; i < n;) {
    keys.emplace_back(names.data() + i);
    i += static_cast<DWORD>(keys.back().size() + 1u);
  }
  return keys;
}

// Every code unit before and after a key name, as a UTF-16 file holds it:
// whatever the profile functions do not read back as written (they drop it,
// or the line is no key line at all) is refused by the rules in that place,
// so the trimming the rules assume is the profile functions' own.
TEST(ConfigRules, WhatTheProfileFunctionsDropAroundAKeyIsRefused) {
  qudtest::TempDir dir;
  const std::wstring path = dir / L"utf16.ini";
  std::wstring text = L"[S]\r\n";
  std::vector<std::pair<std::wstring, unsigned>> written;  // key, unit
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    const wchar_t c = static_cast<wchar_t>(u);
    for (const std::wstring& key : {std::wstring(1, c) + Tag(L'L', u), Tag(L'T', u) + c}) {
      written.emplace_back(key, u);
      text += key + L"=v\r\n";
    }
  }
  WriteUtf16File(path, text);
  const std::vector<std::wstring> read = KeyNames(path, L"S");
  std::vector<bool> readAsWritten(written.size(), false);
  std::map<std::wstring, size_t> index;
  for (size_t i = 0; i < written.size(); ++i) index[written[i].first] = i;
  for (const std::wstring& key : read) {
    const auto found = index.find(key);
    if (found != index.end()) readAsWritten[found->second] = true;
  }
  size_t changed = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    if (readAsWritten[i]) continue;
    ++changed;
    const std::wstring c(1, static_cast<wchar_t>(written[i].second));
    // Refused outright, or dropped by the rules as well, so that it cannot
    // hide a switch name.
    const bool refused = ConfigWriteRefusal(written[i].first.c_str(), L"v") != ConfigRefusal::kNone;
    const bool trimmedToo = qud::IsProtectionSwitchKey((c + L"SelfProtection").c_str()) &&
                            qud::IsProtectionSwitchKey((L"RunProcProtect" + c).c_str());
    EXPECT_TRUE(refused || trimmedToo) << Hex(written[i].second) << " is not read back as written";
  }
  // At least the blank, before and after.
  EXPECT_GE(changed, 2u);
}

// The profile functions compare key names regardless of case: any code unit
// they take for an ASCII letter of a switch name makes that spelling a
// switch for the rules too.
TEST(ConfigRules, WhatTheProfileFunctionsTakeForALetterMakesASwitch) {
  qudtest::TempDir dir;
  const std::wstring path = dir / L"case.ini";
  std::wstring text = L"[S]\r\n";
  for (unsigned u = 0x21; u <= 0xFFFF; ++u) {
    const wchar_t c = static_cast<wchar_t>(u);
    if (c == L'=' || c == L';' || c == L'[' || (u >= 0xD800 && u < 0xE000)) continue;
    text += L"Q" + std::wstring(1, c) + L"=" + Tag(L'u', u).substr(1) + L"\r\n";
  }
  WriteUtf16File(path, text);
  size_t matches = 0;
  const std::wstring names[] = {L"SelfProtection", L"RunProcProtect"};
  for (const wchar_t letter : std::wstring(L"selfprotcinu")) {
    // Every unit taken for the letter, in either case: the first line that
    // matches answers, so it goes and the next one is asked.
    std::vector<wchar_t> units;
    for (const wchar_t asked : {letter, static_cast<wchar_t>(letter - 0x20)}) {
      for (int round = 0; round < 64; ++round) {
        const std::wstring key = L"Q" + std::wstring(1, asked);
        wchar_t value[16] = {};
        GetPrivateProfileStringW(L"S", key.c_str(), L"-", value, 16, path.c_str());
        if (value[0] == L'-') break;
        units.push_back(static_cast<wchar_t>(wcstoul(value, nullptr, 16)));
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", (L"Q" + std::wstring(1, units.back())).c_str(),
                                               nullptr, path.c_str()));
      }
    }
    // Put the lines back for the next letter.
    WriteUtf16File(path, text);
    for (const wchar_t u : units) {
      for (const std::wstring& name : names) {
        for (size_t i = 0; i < name.size(); ++i) {
          if ((name[i] | 0x20) != letter) continue;
          ++matches;
          const std::wstring spelling = name.substr(0, i) + u + name.substr(i + 1);
          EXPECT_TRUE(qud::IsProtectionSwitchKey(spelling.c_str())) << Hex(u) << " read as " << char(letter);
        }
      }
    }
  }
  EXPECT_GE(matches, 2u * 28u) << "each letter matches itself in both cases";
}

}  // namespace
