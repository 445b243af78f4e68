// The second processes of the concurrency tests.
//
//   setkey <store dir> <stats file> <user guid> <key> <rounds>
//       Sets <key> of the user to "<key>:<round>" with SetValue, <rounds>
//       times, against a store of its own. Writes "acked <n> last <round>"
//       (-1: none acknowledged).
//   log <writer> <lines>
//       Writes <lines> log lines "writer W line L len N" followed by N
//       characters (N from W and L, up to some 1500).
//   stress <store dir> <stats file> <user guid> <writer 0-7> <ms>
//       For <ms> milliseconds, a mix of calls: publishing and reading
//       self-checking maps of types 115 and 135, setting the writer's own
//       number field of the user map (SetValue) and reading it back
//       (GetUserInfo), and listing policy items. Writes "ops O torn T lost L
//       failed F handles H0 H1".
// Exit codes: 0 success, 1 usage, 2 an operation failed, 3 a check failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <random>
#include <string>

#include "ExchangeMaps.h"
#include "QuixUserData.h"
#include "StressFields.h"
#include "TestSupport.h"
#include "policyarea/Policy.h"
#include "surface/UdWriteLog.h"

namespace {

void WriteStats(const wchar_t* path, const std::string& text) {
  FILE* out = _wfopen(path, L"w");
  if (out == nullptr) return;
  std::fputs(text.c_str(), out);
  std::fclose(out);
}

int SetKey(const wchar_t* guid, const wchar_t* key, int rounds, const wchar_t* stats) {
  int acked = 0, last = -1;
  for (int round = 0; round < rounds; ++round) {
    const std::wstring value = std::wstring(key) + L":" + std::to_wstring(round);
    if (CUserData::SetValue(key, value.c_str(), guid) == 1) {
      ++acked;
      last = round;
    }
  }
  WriteStats(stats, "acked " + std::to_string(acked) + " last " + std::to_string(last) + "\n");
  return 0;
}

int Log(int writer, int lines) {
  for (int line = 0; line < lines; ++line) {
    const int length = concurrency::PaddingOf(writer, line);
    const std::wstring padding(static_cast<size_t>(length), static_cast<wchar_t>(L'a' + writer % 26));
    UdWriteLog(L"writer %d line %d len %d %s", writer, line, length, padding.c_str());
  }
  return 0;
}

int Stress(const wchar_t* guid, int writer, DWORD ms, const wchar_t* stats) {
  const wchar_t* ownField = concurrency::kStressFields[writer];
  std::mt19937 random(static_cast<unsigned>(GetCurrentProcessId() * 7919 + static_cast<unsigned>(writer)));
  long long ops = 0, torn = 0, lost = 0, failed = 0;
  long long handlesBefore = -1;
  int acked = -1;  // the last value of the own field that SetValue acknowledged
  int round = 0;
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    const int choice = static_cast<int>(random() % 6);
    const auto type = static_cast<_ACN_POLICY_TYPE>(random() % 2 == 0 ? 115 : 135);
    ++ops;
    if (choice == 0) {
      const PolicyMap map = exchange::ExchangeMap(writer + 1, round++);
      if (MoSetPolicy(type, ACN_POLICY_STATUS_NORMAL, &map) != 0) ++failed;
    } else if (choice == 1) {
      PolicyMap read;
      int w = 0;
      if (MoGetPolicy(type, ACN_POLICY_STATUS_NORMAL, &read) != 0) {
        ++failed;
      } else if (!read.empty() && !exchange::IsPublishedMap(read, &w)) {
        ++torn;
        std::fprintf(stderr, "writer %d: torn map of %u entries\n", writer, static_cast<unsigned>(read.size()));
      }
    } else if (choice == 2 || choice == 3) {
      const unsigned long value = static_cast<unsigned long>(ops);
      if (CUserData::SetValue(ownField, value, guid) == 1)
        acked = static_cast<int>(value);
      else
        ++failed;
    } else if (choice == 4) {
      _LS_USER_INFO record = {};
      if (CUserData::GetUserInfo(guid, &record) != 1) {
        ++failed;
      } else if (acked >= 0 && concurrency::FieldValue(record, writer) != acked) {
        ++lost;
        std::fprintf(stderr, "writer %d: own field reads %d, acknowledged %d\n", writer,
                     concurrency::FieldValue(record, writer), acked);
      }
    } else {
      std::list<std::wstring> items;
      if (CUserData::GetPolicyItemList(guid, 3, items) != 1 || items.size() != 2) ++failed;
    }
    // Handles counted once every kind of call has run at least once.
    if (ops == 200) handlesBefore = qudtest::CountProcessHandles();
  }
  const long long handlesAfter = qudtest::CountProcessHandles();
  char text[200];
  std::snprintf(text, sizeof text, "ops %lld torn %lld lost %lld failed %lld handles %lld %lld acked %d\n", ops, torn,
                lost, failed, handlesBefore, handlesAfter, acked);
  WriteStats(stats, text);
  return torn == 0 && lost == 0 ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 7 && std::wcscmp(argv[1], L"setkey") == 0) {
    SetEnvironmentVariableW(L"QUIX_STORE_DIR", argv[2]);
    return SetKey(argv[4], argv[5], _wtoi(argv[6]), argv[3]);
  }
  if (argc == 4 && std::wcscmp(argv[1], L"log") == 0) return Log(_wtoi(argv[2]), _wtoi(argv[3]));
  if (argc == 7 && std::wcscmp(argv[1], L"stress") == 0) {
    const int writer = _wtoi(argv[5]);
    if (writer < 0 || writer >= concurrency::kStressWriters) return 1;
    SetEnvironmentVariableW(L"QUIX_STORE_DIR", argv[2]);
    return Stress(argv[4], writer, static_cast<DWORD>(_wtoi(argv[6])), argv[3]);
  }
  return 1;
}
