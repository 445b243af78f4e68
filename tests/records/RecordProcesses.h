// What the record tests with second processes and their helper program
// (records_helper) agree on: the list of the kill loop, the records of the
// writers, the exit codes.
#pragma once

#include <string>
#include <vector>

#include "RecordTestUtil.h"

namespace rectest {

// Exit codes of records_helper.
constexpr int kHelperOk = 0;
constexpr int kHelperUsage = 1;
constexpr int kHelperOperationFailed = 2;  // an operation that had to succeed did not
constexpr int kHelperCheckFailed = 3;      // the list or the folder was not as it must be

// The kill loop's list: these records, and behind them at most one record
// named kToggled, which the loop adds and removes.
inline std::vector<_UD_RECORD> KillLoopBase() {
  return {MakeRecord(L"base0", L"first", L"q"), MakeRecord(L"base1", std::wstring(200, L'b'), L""),
          MakeRecord(L"base2", L"third", L"Q")};
}
constexpr wchar_t kToggled[] = L"toggled";

// The record that writer w adds in round i.
inline std::wstring WriterRecordName(int writer, int round) {
  return L"w" + std::to_wstring(writer) + L"-" + std::to_wstring(round);
}

inline std::wstring Quote(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace rectest
