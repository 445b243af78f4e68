// CUserData members that hand their arguments to one store operation and
// give back its result. None of them looks into what it passes.
#include "Lodestore.h"
#include "QuixUserData.h"

// The store's int goes back unchanged here, unlike in GetUsers and GetDeparments, which turn a
// count into 1 or 0.
int CUserData::GetUserGUID(const wchar_t* a1, wchar_t* a2) { return LsGetUserGUID(a1, a2); }

int CUserData::GetUserId(const wchar_t* a1, wchar_t* a2) { return LsGetUserId(a1, a2); }

int CUserData::GetUserNameW(const wchar_t* a1, wchar_t* a2, unsigned long* a3) {
  return LsGetUserName(a1, a2, a3);
}

int CUserData::GetUserDepartment(const wchar_t* a1, wchar_t* a2, unsigned long* a3) {
  return LsGetUserDepartment(a1, a2, a3);
}

// The store answers a count, or -1 for failure; a count of 0 is success.
int CUserData::GetUsers(_LS_USERS_INFO** a1, int* count) {
  *count = LsGetUsers(a1);
  // The count is stored before it is tested, so after a failure the caller's count holds -1 and
  // the result is 0. An answer of 0 or 5 gives 1. count itself must not be null.
  return *count == -1 ? 0 : 1;
}

int CUserData::GetDeparments(_LS_DEPARTMENTS_INFO** a1, int* count) {
  *count = LsGetDeparments(a1);
  // Same conversion as in GetUsers: only -1 becomes 0, and the caller's count is overwritten
  // either way.
  return *count == -1 ? 0 : 1;
}

int CUserData::UpdateOrgStructure(const wchar_t* a1) { return LsUpdateOrgStructure(a1); }

int CUserData::RecordFileOpLog(_LS_FILE_OPERATE_RECORD* a1) { return LsRecordFileOpLog(a1); }

// The store function takes the string by pointer. The address of a reference is passed, so the
// caller's own string is handed over, not a copy. GetDsgOpLog, GetXmlPolicy, GetGlobalConf and
// GetUnstallCode do the same.
int CUserData::GetFileOpLog(std::wstring& a1, int* a2) { return LsGetFileOpLog(&a1, a2); }

int CUserData::DelFileOpLog(int a1) { return LsDelFileOpLog(a1); }

int CUserData::RecordDsgOpLog(_LS_DSG_FILE_OPERATE_RECORD* a1) { return LsRecordDsgOpLog(a1); }

int CUserData::GetDsgOpLog(std::wstring& a1, int* a2) { return LsGetDsgOpLog(&a1, a2); }

int CUserData::DelDsgOpLog(int a1) { return LsDelDsgOpLog(a1); }

int CUserData::UpdateDsgReadTimes(const wchar_t* a1, const wchar_t* a2, int a3) {
  return LsUpdateDsgReadTimes(a1, a2, a3);
}

// The store's answer is the number asked for; this member never fails.
int CUserData::GetDsgReadTimes(const wchar_t* a1, const wchar_t* a2, int* times) {
  *times = LsGetDsgReadTimes(a1, a2);
  // The result is 1 whatever number was stored, so it tells a caller nothing about *times. The
  // pointer is written through without a test and must be valid.
  return 1;
}

int CUserData::DelDsgReadTimes(const wchar_t* a1, const wchar_t* a2) {
  return LsDelDsgReadTimes(a1, a2);
}

int CUserData::SetUserPermission(const wchar_t* a1, const wchar_t* a2, _AC_DSG_BASIC_INFO* a3,
                                 _AC_DSG_USER_PERMISSION* a4) {
  return LsSetUserPermission(a1, a2, a3, a4);
}

int CUserData::GetUserPermission(const wchar_t* a1, const wchar_t* a2, _AC_DSG_BASIC_INFO* a3,
                                 _AC_DSG_USER_PERMISSION* a4) {
  return LsGetUserPermission(a1, a2, a3, a4);
}

int CUserData::GetPolicy(_ACN_POLICY_TYPE a1, _ACN_POLICY_STATUS a2, PolicyMap* a3,
                         const wchar_t* a4) {
  return LsGetPolicy(a1, a2, a3, a4);
}

int CUserData::UpdatePolicy(_ACN_POLICY_TYPE a1, const wchar_t* a2, const wchar_t* a3) {
  return LsUpdatePolicy(a1, a2, a3);
}

int CUserData::UpdateXmlSecurityField(wchar_t* a1, const wchar_t* a2) {
  return LsUpdateXmlSecurityField(a1, a2);
}

int CUserData::UpdateXmlPolicy(wchar_t* a1, int a2, const wchar_t* a3) {
  return LsUpdateXmlPolicy(a1, a2, a3);
}

int CUserData::GetXmlPolicy(wchar_t* a1, int a2, std::wstring& a3) {
  return LsGetXmlPolicy(a1, a2, &a3);
}

int CUserData::UpdateGlobalConf(wchar_t* a1, int a2, wchar_t* a3) {
  return LsUpdateGlobalConf(a1, a2, a3);
}

int CUserData::GetGlobalConf(wchar_t* a1, int a2, std::wstring& a3) {
  return LsGetGlobalConf(a1, a2, &a3);
}

int CUserData::SetUnstallCode(const wchar_t* a1) { return LsSetUnstallCode(a1); }

// The text comes back in a narrow std::string, while the other string results in these members are
// wide.
int CUserData::GetUnstallCode(std::string& a1) { return LsGetUnstallCode(&a1); }

// Assignment copies nothing: the left object keeps whatever it held, and assigning an object to
// itself is harmless.
CUserData& CUserData::operator=(const CUserData&) { return *this; }
