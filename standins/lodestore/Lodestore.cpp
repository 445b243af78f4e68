// Lodestore.dll stand-in: the agent's store library as QuixUserData.dll uses
// it, exporting the 32 ordinals of Lodestore.def and nothing else.
//
// Modelled, on a small on-disk store (UserStore.h):
//   6  LsUpdateUserInfo     saves all 16 fields of the record; 1, or 0
//   54 LsGetUserInfo        (GUID, record): fills it; 1, or 0 for an unknown GUID
//   37 LsGetUserInfo        (key, value, GUID): one field by its name; 1 / 0
//   52 LsSetUserInfo        (GUID, key, value): stores one field, creating the
//                           user when needed; 1 / 0
//   53 LsGetPolicyItemList  appends the item names of (GUID, type); 1, or 0
//                           when there are none
//   29 LsUpdateDsgReadTimes stores the count of (text 1, text 2); 1 / 0
//   30 LsGetDsgReadTimes    the stored count, 0 when none
//   31 LsDelDsgReadTimes    removes it; 1, or 0 when none was stored
// Not modelled: every other operation does nothing and returns 0 (for
// LsGetUsers and LsGetDeparments: no users, no departments).
//
// Test modes, read at every call: env QUIX_STORE_JOURNAL journals each call
// with its arguments (StoreJournal.h); env QUIX_STORE_SCRIPT gives scripted
// answers (StoreScript.h).
#include "Lodestore.h"

#include "StoreCalls.h"
#include "UserStore.h"

using lodestore::Int;
using lodestore::NotModelled;
using lodestore::Ptr;
using lodestore::Serve;
using lodestore::Text;

int LS_API LsRecordFileOpLog(_LS_FILE_OPERATE_RECORD* a1) {
  return Serve(1, "LsRecordFileOpLog", {Ptr(a1)}, NotModelled);
}

int LS_API LsGetFileOpLog(std::wstring* a1, int* a2) {
  return Serve(2, "LsGetFileOpLog", {Ptr(a1), Ptr(a2)}, NotModelled);
}

int LS_API LsRecordDsgOpLog(_LS_DSG_FILE_OPERATE_RECORD* a1) {
  return Serve(3, "LsRecordDsgOpLog", {Ptr(a1)}, NotModelled);
}

int LS_API LsGetDsgOpLog(std::wstring* a1, int* a2) {
  return Serve(4, "LsGetDsgOpLog", {Ptr(a1), Ptr(a2)}, NotModelled);
}

int LS_API LsUpdateUserInfo(_LS_USER_INFO* record) {
  return Serve(6, "LsUpdateUserInfo", {Ptr(record)},
               [&] { return lodestore::SaveUser(record); });
}

int LS_API LsGetPolicy(_ACN_POLICY_TYPE a1, _ACN_POLICY_STATUS a2, PolicyMap* a3,
                       const wchar_t* a4) {
  return Serve(9, "LsGetPolicy", {Int(a1), Int(a2), Ptr(a3), Text(a4)}, NotModelled);
}

int LS_API LsUpdatePolicy(_ACN_POLICY_TYPE a1, const wchar_t* a2, const wchar_t* a3) {
  return Serve(10, "LsUpdatePolicy", {Int(a1), Text(a2), Text(a3)}, NotModelled);
}

int LS_API LsSetUnstallCode(const wchar_t* a1) {
  return Serve(19, "LsSetUnstallCode", {Text(a1)}, NotModelled);
}

int LS_API LsGetUnstallCode(std::string* a1) {
  return Serve(20, "LsGetUnstallCode", {Ptr(a1)}, NotModelled);
}

int LS_API LsUpdateOrgStructure(const wchar_t* a1) {
  return Serve(21, "LsUpdateOrgStructure", {Text(a1)}, NotModelled);
}

int LS_API LsGetUsers(_LS_USERS_INFO** users) {
  return Serve(22, "LsGetUsers", {Ptr(users)}, NotModelled);
}

int LS_API LsGetDeparments(_LS_DEPARTMENTS_INFO** depts) {
  return Serve(23, "LsGetDeparments", {Ptr(depts)}, NotModelled);
}

int LS_API LsGetUserId(const wchar_t* a1, wchar_t* a2) {
  return Serve(24, "LsGetUserId", {Text(a1), Ptr(a2)}, NotModelled);
}

int LS_API LsGetUserName(const wchar_t* a1, wchar_t* a2, unsigned long* a3) {
  return Serve(25, "LsGetUserName", {Text(a1), Ptr(a2), Ptr(a3)}, NotModelled);
}

int LS_API LsUpdateDsgReadTimes(const wchar_t* a1, const wchar_t* a2, int a3) {
  return Serve(29, "LsUpdateDsgReadTimes", {Text(a1), Text(a2), Int(a3)},
               [&] { return lodestore::SetReadTimes(a1, a2, a3); });
}

int LS_API LsGetDsgReadTimes(const wchar_t* a1, const wchar_t* a2) {
  return Serve(30, "LsGetDsgReadTimes", {Text(a1), Text(a2)},
               [&] { return lodestore::GetReadTimes(a1, a2); });
}

int LS_API LsDelDsgReadTimes(const wchar_t* a1, const wchar_t* a2) {
  return Serve(31, "LsDelDsgReadTimes", {Text(a1), Text(a2)},
               [&] { return lodestore::DelReadTimes(a1, a2); });
}

int LS_API LsSetUserPermission(const wchar_t* a1, const wchar_t* a2, _AC_DSG_BASIC_INFO* a3,
                               _AC_DSG_USER_PERMISSION* a4) {
  return Serve(32, "LsSetUserPermission", {Text(a1), Text(a2), Ptr(a3), Ptr(a4)}, NotModelled);
}

int LS_API LsGetUserPermission(const wchar_t* a1, const wchar_t* a2, _AC_DSG_BASIC_INFO* a3,
                               _AC_DSG_USER_PERMISSION* a4) {
  return Serve(33, "LsGetUserPermission", {Text(a1), Text(a2), Ptr(a3), Ptr(a4)}, NotModelled);
}

int LS_API LsDelFileOpLog(int a1) { return Serve(34, "LsDelFileOpLog", {Int(a1)}, NotModelled); }

int LS_API LsDelDsgOpLog(int a1) { return Serve(35, "LsDelDsgOpLog", {Int(a1)}, NotModelled); }

int LS_API LsGetUserDepartment(const wchar_t* a1, wchar_t* a2, unsigned long* a3) {
  return Serve(36, "LsGetUserDepartment", {Text(a1), Ptr(a2), Ptr(a3)}, NotModelled);
}

int LS_API LsGetUserInfo(const wchar_t* lpstrKeyName, wchar_t* lpstrValue,
                         const wchar_t* lpstrUserGUID) {
  return Serve(37, "LsGetUserInfo", {Text(lpstrKeyName), Ptr(lpstrValue), Text(lpstrUserGUID)},
               [&] { return lodestore::GetUserValue(lpstrKeyName, lpstrValue, lpstrUserGUID); });
}

int LS_API LsUpdateXmlPolicy(wchar_t* a1, int a2, const wchar_t* a3) {
  return Serve(38, "LsUpdateXmlPolicy", {Ptr(a1), Int(a2), Text(a3)}, NotModelled);
}

int LS_API LsGetXmlPolicy(wchar_t* a1, int a2, std::wstring* a3) {
  return Serve(39, "LsGetXmlPolicy", {Ptr(a1), Int(a2), Ptr(a3)}, NotModelled);
}

int LS_API LsUpdateGlobalConf(wchar_t* a1, int a2, wchar_t* a3) {
  return Serve(40, "LsUpdateGlobalConf", {Ptr(a1), Int(a2), Ptr(a3)}, NotModelled);
}

int LS_API LsGetGlobalConf(wchar_t* a1, int a2, std::wstring* a3) {
  return Serve(50, "LsGetGlobalConf", {Ptr(a1), Int(a2), Ptr(a3)}, NotModelled);
}

int LS_API LsGetUserGUID(const wchar_t* a1, wchar_t* a2) {
  return Serve(51, "LsGetUserGUID", {Text(a1), Ptr(a2)}, NotModelled);
}

int LS_API LsSetUserInfo(const wchar_t* lpstrUserGUID, const wchar_t* lpstrKeyName,
                         const wchar_t* lpstrValue) {
  return Serve(52, "LsSetUserInfo", {Text(lpstrUserGUID), Text(lpstrKeyName), Text(lpstrValue)},
               [&] { return lodestore::SetUserValue(lpstrUserGUID, lpstrKeyName, lpstrValue); });
}

int LS_API LsGetPolicyItemList(const wchar_t* lpstrUserGUID, int nType,
                               std::list<std::wstring>* list) {
  return Serve(53, "LsGetPolicyItemList", {Text(lpstrUserGUID), Int(nType), Ptr(list)},
               [&] { return lodestore::AppendPolicyItems(lpstrUserGUID, nType, list); });
}

int LS_API LsGetUserInfo(const wchar_t* lpstrUserGUID, _LS_USER_INFO* record) {
  return Serve(54, "LsGetUserInfo", {Text(lpstrUserGUID), Ptr(record)},
               [&] { return lodestore::LoadUser(lpstrUserGUID, record); });
}

int LS_API LsUpdateXmlSecurityField(wchar_t* a1, const wchar_t* a2) {
  return Serve(61, "LsUpdateXmlSecurityField", {Ptr(a1), Text(a2)}, NotModelled);
}
