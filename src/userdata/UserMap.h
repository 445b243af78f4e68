// The user map: the policy map published under type 165, status 0, whose
// keys are the field names of the user information record
// (UserInfoFields.h). What its readers and writers, the tool's included,
// agree on.
#pragma once

#include <windows.h>

#include <cstdint>

#include "QuixUserData.h"

namespace qud::usermap {

constexpr _ACN_POLICY_TYPE kType = ACN_POLICY_TYPE_USER_INFO;
constexpr _ACN_POLICY_STATUS kStatus = ACN_POLICY_STATUS_NORMAL;
// The key that names whose map is published.
constexpr wchar_t kUserGuidKey[] = L"UserGUID";

// The one result of a read of the user map that its readers report as a
// refusal and answer 0 for, without asking the store: every other failed
// read leaves the map empty and is taken as a map without entries.
constexpr uint32_t kReadRefused = 1;

// Whether the map published for mapGuid is userGuid's: GUIDs compare without
// regard to case. False for a null userGuid.
inline bool BelongsTo(const wchar_t* mapGuid, const wchar_t* userGuid) {
  return userGuid != nullptr && lstrcmpiW(mapGuid, userGuid) == 0;
}

// The password and the token PIN, named without regard to case: their values
// never reach the log, and an operator sees kSecretMask in their place.
inline bool IsSecretKey(const wchar_t* key) {
  return lstrcmpiW(key, L"UserPwd") == 0 || lstrcmpiW(key, L"QuixPin") == 0;
}
constexpr wchar_t kSecretMask[] = L"********";

}  // namespace qud::usermap
