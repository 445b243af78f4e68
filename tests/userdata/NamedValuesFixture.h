// What the identity, configuration and named-value tests share: the
// verified identity area as the agent's identity process creates it, the
// fixed log file, and a private store with its call journal and script.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PrivateStore.h"
#include "TestSupport.h"
#include "lodestore/StoreJournal.h"

namespace qudtest {

// ---------------------------------------------------------------------------
// The verified identity area, written field by field in little-endian order
// at the offsets the identity process uses.
constexpr wchar_t kIdentityAreaName[] = L"Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}";

struct IdentityFields {
  uint32_t status = 1;
  uint32_t idLength = 4;
  uint32_t workMode = 0;
  std::vector<uint8_t> id = {0xA1, 0xB2, 0xC3, 0xD4};
};

class IdentityArea {
 public:
  // Creates the area in the paging file (1024 bytes) and fills it.
  explicit IdentityArea(const IdentityFields& fields) : IdentityArea(fields, INVALID_HANDLE_VALUE, 1024) {}

  // Creates the area over the open file `file`, `size` bytes long; a file
  // shorter than 1024 bytes gives an area that no view of 1024 bytes fits.
  IdentityArea(const IdentityFields& fields, HANDLE file, DWORD size) {
    handle_.Reset(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, size, kIdentityAreaName));
    if (!handle_) {
      ADD_FAILURE() << "identity area not created: " << GetLastError();
      return;
    }
    mapped_.Reset(MapViewOfFile(handle_.Get(), FILE_MAP_WRITE, 0, 0, 0));
    view_ = static_cast<uint8_t*>(mapped_.Get());
    if (view_ == nullptr) {
      ADD_FAILURE() << "identity area not mapped: " << GetLastError();
      return;
    }
    size_ = size;
    if (size >= 1024) Fill(fields);
  }
  IdentityArea(const IdentityArea&) = delete;
  IdentityArea& operator=(const IdentityArea&) = delete;

  void Fill(const IdentityFields& f) {
    for (size_t i = 0; i < 64; ++i) view_[i] = i < f.id.size() ? f.id[i] : 0x5A;
    Put32(64, f.idLength);
    Put32(68, f.status);
    Put32(584, f.workMode);
  }
  void Put32(size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) view_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(view_, view_ + size_); }
  uint8_t* View() { return view_; }

 private:
  qud::UniqueHandle handle_;
  qud::UniqueView mapped_;
  uint8_t* view_ = nullptr;  // mapped_, as bytes
  size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// The fixed log file. Each test starts without the log folder, creates it,
// and removes it again.
constexpr const wchar_t* kLogFolders[] = {L"c:\\log", L"c:\\log\\vantrel", L"c:\\log\\vantrel\\okr"};
constexpr wchar_t kLogFile[] = L"c:\\log\\vantrel\\okr\\UserData.log";

inline void RemoveLog() {
  DeleteFileW(kLogFile);
  for (size_t i = 3; i-- > 0;) RemoveDirectoryW(kLogFolders[i]);
}

inline void CreateLogFolder() {
  for (const wchar_t* folder : kLogFolders) CreateDirectoryW(folder, nullptr);
}

// The messages of the log's lines: what follows each prefix's " --- ".
inline std::vector<std::string> LogMessages() {
  const std::vector<uint8_t> bytes = ReadFileBytes(kLogFile);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> messages;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    const size_t sep = line.find(" --- ");
    messages.push_back(sep == std::string::npos ? "<no prefix>" + line : line.substr(sep + 5));
  }
  if (start != text.size()) messages.push_back("<unterminated>" + text.substr(start));
  return messages;
}

inline std::string LogText() {
  const std::vector<uint8_t> bytes = ReadFileBytes(kLogFile);
  return std::string(bytes.begin(), bytes.end());
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveLog();
    CreateLogFolder();
  }
  void TearDown() override { RemoveLog(); }
};

// ---------------------------------------------------------------------------
// A private store for the test, its call journal and scripted answers.
class StoreTest : public LogTest {
 protected:
  void Script(const std::string& lines) { ASSERT_TRUE(store_.Script(lines)); }
  void ClearJournal() { store_.ClearJournal(); }
  std::vector<lodestore::journal::Entry> StoreCalls() const {
    std::vector<lodestore::journal::Entry> entries;
    for (const std::string& line : lodestore::journal::Lines(store_.Journal())) {
      lodestore::journal::Entry e;
      EXPECT_TRUE(lodestore::journal::Parse(line, &e)) << line;
      entries.push_back(e);
    }
    return entries;
  }
  // The quoted text of a journal argument (0x...:"text"), without escapes.
  static std::string TextArg(const std::string& arg) {
    const size_t quote = arg.find(":\"");
    return quote == std::string::npos ? "<no text>" : arg.substr(quote + 2, arg.size() - quote - 3);
  }

  PrivateStore store_;
};

}  // namespace qudtest
