// What the user-record and item-list tests share: a private store with its
// call journal and script, the log folder, and, when a test asks for it,
// the policy area owned by the test process.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogFileFixture.h"
#include "TestSupport.h"
#include "lodestore/StoreJournal.h"
#include "policyarea/PolicyArea.h"

namespace qudtest {

class UserDataTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    CreateLogFolders();
  }
  void TearDown() override {
    area_.reset();
    LogFileTest::TearDown();
  }

  // Creates the policy area; it lives until the test ends.
  void CreateArea() {
    area_ = std::make_unique<CPolicyArea>();
    ASSERT_EQ(area_->Create(), 0u);
  }

  // The store's scripted answers, "<ordinal>=<int>" per line.
  void Script(const std::string& lines) {
    ASSERT_TRUE(WriteFileBytes(scriptPath_, {lines.begin(), lines.end()}));
  }

  // The store's folder (created on the store's first write).
  const std::wstring& StoreDir() const { return storeDir_; }

  // Forgets the store calls made so far.
  void ClearJournal() { DeleteFileW(journalPath_.c_str()); }

  std::vector<std::string> StoreCalls() const {
    const std::vector<uint8_t> bytes = ReadFileBytes(journalPath_);
    return lodestore::journal::Lines(std::string(bytes.begin(), bytes.end()));
  }

  // A journal line, with the arguments in the journal's own form.
  static std::string Call(int ordinal, const char* name, const std::vector<std::string>& args) {
    std::string line = lodestore::journal::Line(ordinal, name, args);
    line.pop_back();  // its LF
    return line;
  }

 private:
  TempDir dir_;
  std::wstring journalPath_ = dir_ / L"journal.txt";
  std::wstring scriptPath_ = dir_ / L"script.txt";
  std::wstring storeDir_ = dir_ / L"store";
  ScopedEnv store_{L"QUIX_STORE_DIR", storeDir_};
  ScopedEnv journal_{L"QUIX_STORE_JOURNAL", journalPath_};
  ScopedEnv script_{L"QUIX_STORE_SCRIPT", scriptPath_};
  std::unique_ptr<CPolicyArea> area_;
};

}  // namespace qudtest
