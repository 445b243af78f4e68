// The diagnostic log writer: folder handling, line format, length limit,
// code-page conversion and appending. Runs with the system's ANSI code page
// 1252 (the test's locale is pinned by CTest).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LogFileFixture.h"
#include "TestSupport.h"
#include "surface/UdLogLine.h"
#include "surface/UdWriteLog.h"

namespace {

using qudtest::LogFileTest;
using qudtest::LogLines;
using qudtest::LogText;
using qudtest::MessageOf;
using qudtest::RemoveLogFolders;
using qudtest::kLogFilePath;

constexpr size_t kPrefixLen = 42;  // for process ids of at most six digits

uint64_t Ticks(const SYSTEMTIME& t) {
  FILETIME ft = {};
  SystemTimeToFileTime(&t, &ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

std::string PrefixText(const SYSTEMTIME& time, DWORD pid) {
  wchar_t prefix[qud::log::kPrefixChars];
  const int n = qud::log::FormatPrefix(prefix, time, pid);
  EXPECT_GT(n, 0);
  return qudtest::Narrow(std::wstring(prefix, n > 0 ? static_cast<size_t>(n) : 0));
}

// The line's prefix is the current process's, with a local time taken
// between `before` and `after`.
void ExpectOwnPrefix(const std::string& line, const SYSTEMTIME& before, const SYSTEMTIME& after) {
  SYSTEMTIME t = {};
  int y, mo, d, h, mi, s, ms;
  ASSERT_EQ(std::sscanf(line.c_str(), "%4d/%2d/%2d-%2d:%2d:%2d:%3d", &y, &mo, &d, &h, &mi, &s, &ms),
            7)
      << line.substr(0, 60);
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  const std::string expected = PrefixText(t, GetCurrentProcessId());
  ASSERT_EQ(expected.size(), kPrefixLen) << "process id of more than six digits";
  EXPECT_EQ(line.substr(0, expected.size()), expected);
  EXPECT_LE(Ticks(before), Ticks(t));
  EXPECT_LE(Ticks(t), Ticks(after));
}

// ---------------------------------------------------------------------------
// The prefix, from chosen values.

struct PrefixCase {
  DWORD pid;
  SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
  const char* expected;
};

class LogPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(LogPrefix, FormatsTimeAndProcessIdTwice) {
  EXPECT_EQ(PrefixText(GetParam().time, GetParam().pid), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LogPrefix,
    ::testing::Values(
        PrefixCase{255, {2024, 1, 5, 5, 13, 7, 9, 42}, "2024/01/05-13:07:09:042 000255 0000ff --- "},
        PrefixCase{1234, {2024, 1, 5, 5, 13, 7, 9, 42}, "2024/01/05-13:07:09:042 001234 0004d2 --- "},
        PrefixCase{0, {1999, 12, 5, 31, 23, 59, 59, 999}, "1999/12/31-23:59:59:999 000000 000000 --- "},
        // Wider values are not cut to six digits.
        PrefixCase{0x12345678, {2030, 10, 0, 1, 0, 0, 0, 7},
                   "2030/10/01-00:00:00:007 305419896 12345678 --- "}));

// ---------------------------------------------------------------------------
// Folder and file.

class LogFolderMissing : public LogFileTest, public ::testing::WithParamInterface<size_t> {};

// Whatever part of the folder path exists, nothing is created.
TEST_P(LogFolderMissing, ReturnsOneAndCreatesNothing) {
  const size_t present = GetParam();
  qudtest::CreateLogFolders(present);
  EXPECT_EQ(UdWriteLog(L"abc"), 1);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(qudtest::FileExists(qudtest::kLogFolders[i]), i < present) << i;
  EXPECT_FALSE(qudtest::FileExists(kLogFilePath));
}

INSTANTIATE_TEST_SUITE_P(Levels, LogFolderMissing, ::testing::Values(0, 1, 2));

TEST_F(LogFileTest, FirstLineCreatesTheFileWithExactlyThatLine) {
  qudtest::CreateLogFolders();
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  EXPECT_EQ(UdWriteLog(L"abc"), 1);
  GetLocalTime(&after);
  const std::string text = LogText();
  ASSERT_EQ(text.size(), kPrefixLen + 5) << text;
  EXPECT_EQ(text.substr(kPrefixLen), "abc\r\n");
  ExpectOwnPrefix(text, before, after);
}

TEST_F(LogFileTest, TwoCallsAppendInCallOrderAfterEarlierContent) {
  qudtest::CreateLogFolders();
  // Earlier content, deliberately without a final line end.
  const std::string earlier = "earlier line\r\nno line end";
  ASSERT_TRUE(qudtest::WriteFileBytes(kLogFilePath, {earlier.begin(), earlier.end()}));
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  UdWriteLog(L"first");
  UdWriteLog(L"second");
  GetLocalTime(&after);
  const std::string text = LogText();
  ASSERT_EQ(text.substr(0, earlier.size()), earlier);
  const std::string first = text.substr(earlier.size(), kPrefixLen + 7);
  const std::string second = text.substr(earlier.size() + first.size());
  EXPECT_EQ(MessageOf(first), "first\r\n");
  EXPECT_EQ(MessageOf(second), "second\r\n");
  ExpectOwnPrefix(first, before, after);
  ExpectOwnPrefix(second, before, after);
  EXPECT_LE(first.substr(0, 23), second.substr(0, 23)) << "lines out of time order";
}

// Every call opens and closes the file, also when the line is dropped.
TEST_F(LogFileTest, LeavesNoHandleBehind) {
  qudtest::CreateLogFolders();
  UdWriteLog(L"warm-up");  // the run-time's own first-use allocations
  const long before = qudtest::CountProcessHandles();
  ASSERT_GT(before, 0);
  const std::wstring tooLong(4015, L'x');
  for (int i = 0; i < 10; ++i) {
    UdWriteLog(L"line %d", i);
    UdWriteLog(tooLong.c_str());
  }
  EXPECT_EQ(qudtest::CountProcessHandles(), before);
  EXPECT_EQ(LogLines().size(), 11u);
  // The file can be deleted at once: nobody holds it open.
  EXPECT_TRUE(DeleteFileW(kLogFilePath));
}

// ---------------------------------------------------------------------------
// Formatting and conversion.

TEST_F(LogFileTest, FollowsTheWideWindowsPrintRules) {
  qudtest::CreateLogFolders();
  // %s takes a UTF-16 string, %d a 32-bit int, %x lower-case hexadecimal.
  UdWriteLog(L"guid:%s,n:%d,h:%x,%%", L"{AbC-1}", -5, 255);
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), "guid:{AbC-1},n:-5,h:ff,%");
}

TEST_F(LogFileTest, ConvertsToTheAnsiCodePageWithItsDefaultCharacter) {
  ASSERT_EQ(GetACP(), 1252u) << "the test's locale should give code page 1252";
  CPINFO info = {};
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  qudtest::CreateLogFolders();
  // U+00E9 is 0xE9 in 1252; U+4E2D has no place in it, nor a best fit.
  UdWriteLog(L"a\u00e9b\u4e2dc");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), std::string("a\xE9" "b") + static_cast<char>(info.DefaultChar[0]) +
                                     "c");
}

// ---------------------------------------------------------------------------
// One call, one line: a line break in a quoted text is shown, not obeyed.

// What a caller forges: its own line end, then a prefix and a message of the
// library's own form.
constexpr wchar_t kForgedTail[] =
    L"2024/01/05-13:07:09:042 000666 00029a --- CUserData::GetUserInfo  MoGetPolicy  return false";
constexpr char kForgedTailShown[] =
    "2024/01/05-13:07:09:042 000666 00029a --- CUserData::GetUserInfo  MoGetPolicy  return false";

struct BreakCase {
  const char* name;
  std::wstring format;
  std::wstring argument;  // the one %s argument, if the format has one
  std::string expected;   // the message as written
};

TEST_F(LogFileTest, LineBreaksInAMessageBecomeVisibleCharacters) {
  const BreakCase cases[] = {
      {"forged GUID, CR LF", L"empty:guid:%s,blRet:%d", std::wstring(L"{G}\r\n") + kForgedTail,
       std::string("empty:guid:{G}??") + kForgedTailShown + ",blRet:7"},
      {"forged GUID, LF alone", L"empty:guid:%s,blRet:%d", std::wstring(L"{G}\n") + kForgedTail,
       std::string("empty:guid:{G}?") + kForgedTailShown + ",blRet:7"},
      {"forged GUID, CR alone", L"empty:guid:%s,blRet:%d", std::wstring(L"{G}\r") + kForgedTail,
       std::string("empty:guid:{G}?") + kForgedTailShown + ",blRet:7"},
      {"breaks only", L"[%s]%d", L"\n\r\r\n\n", "[?????]7"},
      // A format of its own with a line break keeps to one line as well.
      {"break in the format", L"a\r\nb:%s;%d", L"c", "a??b:c;7"},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    qudtest::CreateLogFolders();
    EXPECT_EQ(UdWriteLog(c.format.c_str(), c.argument.c_str(), 7), 1);
    const std::string text = LogText();
    ASSERT_GT(text.size(), 2u);
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << text;
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(MessageOf(lines[0]), c.expected);
    RemoveLogFolders();
  }
}

// The mask takes one character for one, so the length limit counts as before.
TEST_F(LogFileTest, MaskedMessagesKeepTheLengthLimit) {
  const struct {
    size_t chars;
    bool written;
  } cases[] = {{4014, true}, {4015, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chars);
    qudtest::CreateLogFolders();
    std::wstring message(c.chars, L'\n');
    message.back() = L'y';
    UdWriteLog(L"%s", message.c_str());
    const auto lines = LogLines();
    if (c.written) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(MessageOf(lines[0]), std::string(c.chars - 1, '?') + "y");
    } else {
      EXPECT_TRUE(LogText().empty());
    }
    RemoveLogFolders();
  }
}

// ---------------------------------------------------------------------------
// The length limit: 4014 characters are written, 4015 are not, whether the
// length comes from the format itself or from an argument.

struct LengthCase {
  size_t chars;
  bool throughArgument;
  bool written;
};

class LogLength : public LogFileTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LogLength, DropsTooLongLinesWholeButOpensTheFile) {
  const LengthCase& c = GetParam();
  qudtest::CreateLogFolders();
  std::wstring message(c.chars, L'x');
  message.back() = L'y';  // the end of the message must arrive too
  if (c.throughArgument) {
    UdWriteLog(L"%s", message.c_str());
  } else {
    UdWriteLog(message.c_str());
  }
  ASSERT_TRUE(qudtest::FileExists(kLogFilePath)) << "the file is created even for a dropped line";
  const auto lines = LogLines();
  if (!c.written) {
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(LogText().empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  const std::string got = MessageOf(lines[0]);
  EXPECT_EQ(got.size(), c.chars);
  EXPECT_EQ(got.back(), 'y');
}

INSTANTIATE_TEST_SUITE_P(Limit, LogLength,
                         ::testing::Values(LengthCase{4014, false, true},
                                           LengthCase{4015, false, false},
                                           LengthCase{4014, true, true},
                                           LengthCase{4015, true, false},
                                           LengthCase{20000, true, false}));

}  // namespace
