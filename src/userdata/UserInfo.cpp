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
#include "userdata/UserMap.h"

namespace {

using qud::userinfo::kUserGuidField;
using qud::userinfo::kUserInfoFields;

using qud::usermap::kReadRefused;

constexpr wchar_t kLogReadRefused[] = L"CUserData::GetUserInfo  MoGetPolicy  return false";
constexpr wchar_t kLogMapEmpty[] = L"CUserData::GetUserInfo  UserMap  empty:guid:%s,blRet:%d";
constexpr wchar_t kLogOtherUser[] = L"CUserData::GetUserInfo  itersecond:%s,lpstrUserGUID:%s";


}  // namespace

int CUserData::UpdateUserInfo(_LS_USER_INFO* record) {
  if (record == nullptr) return 0;
  if (LsUpdateUserInfo(record) == 0) return 0;
  try {
    const PolicyMap map = qud::userinfo::UserMapOf(*record);
    return MoSetPolicy(qud::usermap::kType, qud::usermap::kStatus, &map) == 0 ? 1 : 0;
  } catch (...) {
    return 0;  // saved, not published; no exception leaves the library
  }
}

int CUserData::GetUserInfo(const wchar_t* lpstrUserGUID, _LS_USER_INFO* record) {
  if (record == nullptr) return 0;
  try {
    PolicyMap map;
    if (MoGetPolicy(qud::usermap::kType, qud::usermap::kStatus, &map) == kReadRefused) {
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
      if (!qud::usermap::BelongsTo(guid->second, lpstrUserGUID)) {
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
