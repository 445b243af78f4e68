// The fixed log folder and file for the tests that read what the library
// logs: each test starts with no log folder at all and leaves none behind.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace qudtest {

constexpr const wchar_t* kLogFolders[] = {L"c:\\log", L"c:\\log\\vantrel", L"c:\\log\\vantrel\\okr"};
constexpr wchar_t kLogFilePath[] = L"c:\\log\\vantrel\\okr\\UserData.log";

// Creates the first `levels` folders of the log path (all three by default).
inline void CreateLogFolders(size_t levels = 3) {
  for (size_t i = 0; i < levels; ++i) CreateDirectoryW(kLogFolders[i], nullptr);
}

inline void RemoveLogFolders() {
  DeleteFileW(kLogFilePath);
  for (size_t i = 3; i-- > 0;) RemoveDirectoryW(kLogFolders[i]);
}

inline std::string LogText() {
  const std::vector<uint8_t> bytes = ReadFileBytes(kLogFilePath);
  return std::string(bytes.begin(), bytes.end());
}

// Splits the log into its lines, each without its CR LF. A file that does
// not end in CR LF, or holds a bare CR or LF, fails the test.
inline std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  const std::string text = LogText();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log ends without CR LF: " << text.substr(start, 80);
      break;
    }
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray CR or LF in: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The message part of a log line: what follows the prefix's " --- ".
inline std::string MessageOf(const std::string& line) {
  const size_t separator = line.find(" --- ");
  return separator == std::string::npos ? std::string("<no prefix>") : line.substr(separator + 5);
}

// The messages of every line of the log, in order.
inline std::vector<std::string> LogMessages() {
  std::vector<std::string> messages;
  for (const std::string& line : LogLines()) messages.push_back(MessageOf(line));
  return messages;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveLogFolders(); }
  void TearDown() override { RemoveLogFolders(); }
};

}  // namespace qudtest
