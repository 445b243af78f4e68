// The log writer under a double-byte ANSI code page (936, started by
// run-under-codepage.sh in a GBK locale). A line of 4014 characters or less
// can then need more than the 4096 bytes of the converted line: such a line
// is dropped whole, and every line that is written arrives complete.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LogFileFixture.h"
#include "TestSupport.h"
#include "surface/UdLogLine.h"
#include "surface/UdWriteLog.h"

namespace {

using qudtest::LogFileTest;
using qudtest::LogText;

constexpr wchar_t kWide = L'\u4e2d';  // two bytes in code page 936: D6 D0
constexpr char kNarrow[] = "\xD6\xD0";

size_t OwnPrefixLength() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t prefix[qud::log::kPrefixChars];
  return static_cast<size_t>(qud::log::FormatPrefix(prefix, now, GetCurrentProcessId()));
}

// A message whose whole line (prefix, message, CR LF) needs `lineBytes`
// bytes in code page 936: double-byte characters, one ASCII letter to make
// the count odd when needed.
std::wstring MessageForLineBytes(size_t lineBytes) {
  const size_t rest = lineBytes - OwnPrefixLength() - 2;
  std::wstring message(rest / 2, kWide);
  if (rest % 2 != 0) message += L'z';
  return message;
}

std::string InCodePage936(const std::wstring& message) {
  std::string out;
  for (wchar_t c : message) out += c == kWide ? std::string(kNarrow) : std::string(1, char(c));
  return out;
}

TEST(LogCodePage, RunsUnderADoubleByteCodePage) {
  ASSERT_EQ(GetACP(), 936u) << "run through run-under-codepage.sh";
}

struct BytesCase {
  size_t lineBytes;
  bool written;
};

class LogDoubleByte : public LogFileTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(LogDoubleByte, WritesWholeLinesOrNone) {
  ASSERT_EQ(GetACP(), 936u);
  qudtest::CreateLogFolders();
  const std::wstring message = MessageForLineBytes(GetParam().lineBytes);
  ASSERT_LE(message.size(), 4014u) << "within the character limit";
  UdWriteLog(L"before");
  UdWriteLog(L"%s", message.c_str());
  UdWriteLog(L"after%c", kWide);

  // Only whole lines, in order; the long one is either complete or absent.
  std::vector<std::string> expected = {"before"};
  if (GetParam().written) expected.push_back(InCodePage936(message));
  expected.push_back(std::string("after") + kNarrow);
  EXPECT_EQ(qudtest::LogMessages(), expected);
  if (GetParam().written) {
    const auto lines = qudtest::LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].size() + 2, GetParam().lineBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, LogDoubleByte,
                         ::testing::Values(BytesCase{2000, true}, BytesCase{4094, true},
                                           BytesCase{4095, true},  // the terminator still fits
                                           BytesCase{4096, false}, BytesCase{4097, false},
                                           BytesCase{4014 * 2, false}));

// The largest message by characters, every one of them two bytes wide.
TEST_F(LogFileTest, LongestMessageOfDoubleByteCharactersIsDropped) {
  ASSERT_EQ(GetACP(), 936u);
  qudtest::CreateLogFolders();
  const std::wstring message(4014, kWide);
  UdWriteLog(L"%s", message.c_str());
  EXPECT_TRUE(qudtest::FileExists(qudtest::kLogFilePath));
  EXPECT_EQ(LogText(), "");
}

}  // namespace
