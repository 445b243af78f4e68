// What the concurrency tests and their second processes agree on: the
// number field of the user record that each stress writer owns, and the
// padding of each log line.
#pragma once

#include <cstddef>

#include "QuixUserData.h"

namespace concurrency {

constexpr int kStressWriters = 8;
inline constexpr const wchar_t* kStressFields[kStressWriters] = {
    L"AuthenMode", L"UserLogonStatus", L"ScanFinished", L"OfflineSys",
    L"OfflineTime", L"OfflineSpent", L"TrayMenuLog", L"Smartcard"};

inline int FieldValue(const _LS_USER_INFO& r, int writer) {
  const int values[kStressWriters] = {r.AuthenMode, r.UserLogonStatus, r.ScanFinished, r.OfflineSys,
                                      r.OfflineTime, r.OfflineSpent, r.TrayMenuLog, r.Smartcard};
  return values[writer];
}

inline void SetFieldValue(_LS_USER_INFO& r, int writer, int value) {
  int* const fields[kStressWriters] = {&r.AuthenMode, &r.UserLogonStatus, &r.ScanFinished, &r.OfflineSys,
                                       &r.OfflineTime, &r.OfflineSpent, &r.TrayMenuLog, &r.Smartcard};
  *fields[writer] = value;
}

// Characters of padding of log line `line` of `writer`: 1 to about 1500, so
// that lines differ in length and long ones are common.
inline int PaddingOf(int writer, int line) { return 1 + (writer * 389 + line * 131) % 1500; }

}  // namespace concurrency
