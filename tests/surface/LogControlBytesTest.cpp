// The log writer's mask, in the bytes that reach the file, under the ANSI
// code page that run-under-codepage.sh sets (QUD_TEST_ACP names the one
// expected). Best fit turns some printable characters into control bytes
// (under 874 U+25D9 becomes LF and U+266A CR); none of them may start a line.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LogFileFixture.h"
#include "TestSupport.h"
#include "surface/UdWriteLog.h"

namespace {

using qudtest::AnsiImage;
using qudtest::ExpectedCodePage;

using qudtest::LogFileTest;
using qudtest::LogLines;
using qudtest::LogText;
using qudtest::MessageOf;

// The controls the log masks: all but tab.
bool IsControlByte(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t') || b == 0x7F;
}

bool SingleByteCodePage() {
  CPINFO info = {};
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

TEST(LogControlBytes, RunsUnderTheExpectedCodePage) {
  ASSERT_NE(ExpectedCodePage(), 0u) << "QUD_TEST_ACP is not set";
  ASSERT_EQ(GetACP(), ExpectedCodePage()) << "run through run-under-codepage.sh";
}

// What a caller forges: a control of its own, then a prefix and a message
// of the library's own form.
constexpr wchar_t kForgedTail[] =
    L"2024/01/05-13:07:09:042 000666 00029a --- CUserData::GetUserInfo  MoGetPolicy  return false";
constexpr char kForgedTailShown[] =
    "2024/01/05-13:07:09:042 000666 00029a --- CUserData::GetUserInfo  MoGetPolicy  return false";

struct ForgedCase {
  UINT codePage;  // 0: every code page
  const char* name;
  std::wstring argument;
  std::string shown;  // the argument as the line shows it
};

TEST_F(LogFileTest, ControlsInAnArgumentAreShownOnTheOneLine) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  const ForgedCase cases[] = {
      {874, "U+25D9 is LF", std::wstring(L"{G}\u25D9") + kForgedTail, std::string("{G}?") + kForgedTailShown},
      {874, "U+266A is CR", std::wstring(L"{G}\u266A") + kForgedTail, std::string("{G}?") + kForgedTailShown},
      {874, "U+266A U+25D9 is CR LF", std::wstring(L"{G}\u266A\u25D9") + kForgedTail,
       std::string("{G}??") + kForgedTailShown},
      {874, "U+2642 U+2640 are VT FF", L"a\u2642\u2640b", "a??b"},
      {0, "CR LF", std::wstring(L"{G}\r\n") + kForgedTail, std::string("{G}??") + kForgedTailShown},
      {0, "VT", std::wstring(L"{G}\v") + kForgedTail, std::string("{G}?") + kForgedTailShown},
      {0, "FF", std::wstring(L"{G}\f") + kForgedTail, std::string("{G}?") + kForgedTailShown},
      {0, "0x1A, 0x01, escape, DEL", L"a\x1A\x01\x1B\x7F" L"b", "a????b"},
      // A tab stays a tab: it neither ends a line nor starts one.
      {0, "tab", L"a\tb\t", "a\tb\t"},
      {0, "NEL, the 8-bit escape introducer, the line and paragraph separators",
       std::wstring(L"{G}\u0085\u009B\u2028\u2029") + kForgedTail, std::string("{G}????") + kForgedTailShown},
      {0, "the C1 controls", L"a\u0080\u008D\u0090\u009Fb", "a????b"},
  };
  for (const ForgedCase& c : cases) {
    if (c.codePage != 0 && c.codePage != GetACP()) continue;
    SCOPED_TRACE(c.name);
    qudtest::CreateLogFolders();
    EXPECT_EQ(UdWriteLog(L"empty:guid:%s,blRet:%d", c.argument.c_str(), 7), 1);
    const std::string text = LogText();
    ASSERT_GT(text.size(), 2u);
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << text;
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(MessageOf(lines[0]), "empty:guid:" + c.shown + ",blRet:7");
    qudtest::RemoveLogFolders();
  }
}

// A zero character no longer ends the line early: it is shown like any
// other control, and the line keeps its end.
TEST_F(LogFileTest, AZeroCharacterIsShownAndTheLineEnds) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  qudtest::CreateLogFolders();
  UdWriteLog(L"a%cb", 0);
  UdWriteLog(L"next");
  EXPECT_EQ(qudtest::LogMessages(), (std::vector<std::string>{"a?b", "next"}));
}

// Every code unit once, in messages short enough for any code page: each
// call is one line, that line holds no control byte, and the message is the
// code page's image with each control byte shown as one '?', so it keeps its
// length (in a single-byte code page, one byte per character).
TEST_F(LogFileTest, EveryCodeUnitArrivesWithoutAControlByte) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  qudtest::CreateLogFolders();
  const size_t chunk = SingleByteCodePage() ? 4000 : 1500;
  std::vector<std::string> expected;
  std::wstring message;
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    message += static_cast<wchar_t>(u);
    if (message.size() < chunk && u < 0xFFFF) continue;
    UdWriteLog(L"%s", message.c_str());
    // The controls of Unicode are shown as one '?' each before the
    // conversion; those of the code page's bytes after it.
    std::wstring masked = message;
    for (wchar_t& c : masked) {
      if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) c = L'?';
    }
    std::string shown = AnsiImage(masked);
    for (char& b : shown) {
      if (IsControlByte(b)) b = '?';
    }
    if (SingleByteCodePage()) {
      EXPECT_EQ(shown.size(), message.size());
    }
    expected.push_back(shown);
    message.clear();
  }
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string got = MessageOf(lines[i]);
    for (size_t b = 0; b < got.size(); ++b) {
      ASSERT_FALSE(IsControlByte(got[b])) << "line " << i << " byte " << b;
    }
    EXPECT_EQ(got, expected[i]) << "line " << i;
  }
}

// In a single-byte code page a masked character is one byte, so the length
// limit counts as before: 4014 characters that all need the mask are
// written, 4015 are not.
TEST_F(LogFileTest, MaskedCharactersKeepTheLengthLimit) {
  ASSERT_EQ(GetACP(), ExpectedCodePage());
  if (!SingleByteCodePage()) {
    GTEST_SKIP() << "the multi-byte limit is LogCodePageTest's";
  }
  const wchar_t control = GetACP() == 874 ? L'\u25D9' : L'\v';
  for (const size_t chars : {size_t{4014}, size_t{4015}}) {
    SCOPED_TRACE(chars);
    qudtest::CreateLogFolders();
    std::wstring message(chars, control);
    message.back() = L'y';
    UdWriteLog(L"%s", message.c_str());
    const auto lines = LogLines();
    if (chars == 4014) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(MessageOf(lines[0]), std::string(chars - 1, '?') + "y");
    } else {
      EXPECT_TRUE(LogText().empty());
    }
    qudtest::RemoveLogFolders();
  }
}

}  // namespace
