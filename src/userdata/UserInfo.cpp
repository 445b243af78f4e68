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

// The store's answer, with the last error of a 0 set after every log line:
// when the map's read found the lock busy, a retry may find the record.
int StoreAnswer(int fromStore, uint32_t mapRead) {
  if (fromStore == 0)
    SetLastError(mapRead == MO_E_LOCK_TIMEOUT ? UD_LAST_ERROR_LOCK_TIMEOUT : UD_LAST_ERROR_NO_VALUE);
  return fromStore;
}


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
  if (record == nullptr) {
    SetLastError(UD_LAST_ERROR_INVALID_ARG);
    return 0;
  }
  // The user map is read in place under the lock, as a map read would give
  // it: the first record of each key counts. The record is filled only when
  // the map is this user's; the store is asked after the lock is released.
  enum class Found { kEmpty, kOtherUser, kFilled };
  Found found = Found::kEmpty;
  wchar_t mapGuid[PolicyRecords::kTextCapacity] = {};
  uint32_t read = 0;
  try {
    read = MoReadPolicy(qud::usermap::kType, qud::usermap::kStatus, [&](const PolicyRecords& records) {
    if (records.Count() == 0) return;
    const size_t guid = records.Find(kUserInfoFields[kUserGuidField].name);
    if (guid != records.Count()) {
      const size_t units = records.CopyValue(guid, mapGuid, PolicyRecords::kTextCapacity);
      if (!qud::usermap::BelongsTo(mapGuid, lpstrUserGUID)) {
        found = Found::kOtherUser;
        return;
      }
      // The map's own spelling of the GUID is kept.
      qud::userinfo::StoreField(mapGuid, units, kUserInfoFields[kUserGuidField], *record);
    }
    wchar_t value[PolicyRecords::kTextCapacity];
    for (size_t i = 0; i < qud::userinfo::kUserInfoFieldCount; ++i) {
      if (i == kUserGuidField) continue;
      const size_t entry = records.Find(kUserInfoFields[i].name);
      if (entry == records.Count()) continue;
      const size_t units = records.CopyValue(entry, value, PolicyRecords::kTextCapacity);
      qud::userinfo::StoreField(value, units, kUserInfoFields[i], *record);
    }
    found = Found::kFilled;
  });
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;  // no exception leaves the library
  }
  if (read == kReadRefused) {
    UdWriteLog(kLogReadRefused);
    SetLastError(UD_LAST_ERROR_NO_VALUE);
    return 0;
  }
  switch (found) {
    case Found::kFilled:
      return 1;
    case Found::kOtherUser:
      UdWriteLog(kLogOtherUser, mapGuid, lpstrUserGUID);
      return StoreAnswer(LsGetUserInfo(lpstrUserGUID, record), read);
    case Found::kEmpty:
      break;
  }
  // Every other failed read gives no records, as does a type nothing has
  // been published to: the store answers.
  const int fromStore = LsGetUserInfo(lpstrUserGUID, record);
  UdWriteLog(kLogMapEmpty, lpstrUserGUID, fromStore);
  return StoreAnswer(fromStore, read);
}
