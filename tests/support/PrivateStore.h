// A private store for a test: the Lodestore stand-in's folder, call journal
// and scripted answers in a fresh folder, set through its environment for
// the life of this object.
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"

namespace qudtest {

class PrivateStore {
 public:
  // The store's folder (created on the store's first write).
  const std::wstring& Dir() const { return dir_; }
  const std::wstring& JournalPath() const { return journal_; }
  const std::wstring& ScriptPath() const { return script_; }

  // The journal's whole text: one line per store call, in call order.
  std::string Journal() const {
    const std::vector<uint8_t> bytes = ReadFileBytes(journal_);
    return std::string(bytes.begin(), bytes.end());
  }
  // Forgets the store calls made so far.
  void ClearJournal() const { DeleteFileW(journal_.c_str()); }
  // The store's scripted answers, "<ordinal>=<int>" per line.
  bool Script(const std::string& lines) const {
    return WriteFileBytes(script_, std::vector<uint8_t>(lines.begin(), lines.end()));
  }

 private:
  TempDir folder_;
  std::wstring journal_ = folder_ / L"journal.txt";
  std::wstring script_ = folder_ / L"script.txt";
  std::wstring dir_ = folder_ / L"store";
  ScopedEnv storeEnv_{L"QUIX_STORE_DIR", dir_};
  ScopedEnv journalEnv_{L"QUIX_STORE_JOURNAL", journal_};
  ScopedEnv scriptEnv_{L"QUIX_STORE_SCRIPT", script_};
};

}  // namespace qudtest
