// CUserData::UpdateUserInfo and CUserData::GetUserInfo: the logged-on user's
// record, saved in the store and shared with every agent process as the user
// map (policy type 165).
#include <windows.h>

#include <new>

#include "Lodestore.h"
#include "QuixUserData.h"
#include "policyarea/Policy.h"
#include "surface/UdWriteLog.h"
#include "userdata/UserInfoFields.h"

namespace {

using qud::userinfo::kUserGuidField;
using qud::userinfo::kUserInfoFields;

constexpr _ACN_POLICY_TYPE kUserMapType = ACN_POLICY_TYPE_USER_INFO;
constexpr _ACN_POLICY_STATUS kUserMapStatus = ACN_POLICY_STATUS_NORMAL;

// The one read result that makes GetUserInfo fail rather than ask the store.
constexpr uint32_t kReadRefused = 1;

constexpr wchar_t kLogReadRefused[] = L"CUserData::GetUserInfo  MoGetPolicy  return false";
constexpr wchar_t kLogMapEmpty[] = L"CUserData::GetUserInfo  UserMap  empty:guid:%s,blRet:%d";
constexpr wchar_t kLogOtherUser[] = L"CUserData::GetUserInfo  itersecond:%s,lpstrUserGUID:%s";

// The same comparison as the named values make, so both agree on whose map
// is published.
bool SameGuid(const std::wstring& mapGuid, const wchar_t* userGuid) {
  return userGuid != nullptr && lstrcmpiW(mapGuid.c_str(), userGuid) == 0;
}

}  // namespace

int CUserData::UpdateUserInfo(_LS_USER_INFO* record) {
  if (record == nullptr) return 0;
  if (LsUpdateUserInfo(record) == 0) return 0;
  try {
    const PolicyMap map = qud::userinfo::UserMapOf(*record);
    return MoSetPolicy(kUserMapType, kUserMapStatus, &map) == 0 ? 1 : 0;
  } catch (...) {
    return 0;  // saved, not published; no exception leaves the library
  }
}

int CUserData::GetUserInfo(const wchar_t* lpstrUserGUID, _LS_USER_INFO* record) {
  if (record == nullptr) return 0;
  try {
    PolicyMap map;
    if (MoGetPolicy(kUserMapType, kUserMapStatus, &map) == kReadRefused) {
      UdWriteLog(kLogReadRefused);
      return 0;
    }
    // Every other failed read leaves the map empty, as does a type nothing
    // has been published to: the store answers.
    if (map.empty()) {
      const int fromStore = LsGetUserInfo(lpstrUserGUID, record);
      UdWriteLog(kLogMapEmpty, lpstrUserGUID, fromStore);
      return fromStore;
    }

    const auto guid = map.find(kUserInfoFields[kUserGuidField].name);
    if (guid != map.end()) {
      if (!SameGuid(guid->second, lpstrUserGUID)) {
        UdWriteLog(kLogOtherUser, guid->second.c_str(), lpstrUserGUID);
        return LsGetUserInfo(lpstrUserGUID, record);
      }
      // The map's own spelling of the GUID is kept.
      qud::userinfo::StoreField(guid->second, kUserInfoFields[kUserGuidField], *record);
    }
    for (size_t i = 0; i < qud::userinfo::kUserInfoFieldCount; ++i) {
      if (i == kUserGuidField) continue;
      const auto entry = map.find(kUserInfoFields[i].name);
      if (entry != map.end()) qud::userinfo::StoreField(entry->second, kUserInfoFields[i], *record);
    }
    return 1;
  } catch (...) {
    return 0;  // no exception leaves the library
  }
}
