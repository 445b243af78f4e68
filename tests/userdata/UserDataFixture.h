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
#include "PrivateStore.h"
#include "ResultCheck.h"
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
    ASSERT_RESULT(0u, area_->Create());
  }

  // The store's scripted answers, "<ordinal>=<int>" per line.
  void Script(const std::string& lines) { ASSERT_TRUE(store_.Script(lines)); }

  // The store's folder (created on the store's first write).
  const std::wstring& StoreDir() const { return store_.Dir(); }

  // Forgets the store calls made so far.
  void ClearJournal() { store_.ClearJournal(); }

  std::vector<std::string> StoreCalls() const { return lodestore::journal::Lines(store_.Journal()); }

  // A journal line, with the arguments in the journal's own form.
  static std::string Call(int ordinal, const char* name, const std::vector<std::string>& args) {
    std::string line = lodestore::journal::Line(ordinal, name, args);
    line.pop_back();  // its LF
    return line;
  }

 private:
  PrivateStore store_;
  std::unique_ptr<CPolicyArea> area_;
};

}  // namespace qudtest
