// The agent's store library, Lodestore.dll: its local database.
//
// QuixUserData.dll binds to these 32 operations by ordinal (Lodestore.def).
// All use the Windows API calling convention and return an int. Containers
// are the caller's objects, passed by address; the store fills them with the
// shared C++ run-time.
#pragma once

#include "QuixUserData.h"

#define LS_API QUD_STDCALL

// Operations the library relies on beyond a pass-through.
int LS_API LsUpdateUserInfo(_LS_USER_INFO* record);                       // 6: 0 = not saved
int LS_API LsGetUserInfo(const wchar_t* lpstrUserGUID, _LS_USER_INFO* record);  // 54
int LS_API LsGetUserInfo(const wchar_t* lpstrKeyName, wchar_t* lpstrValue,      // 37: no size
                         const wchar_t* lpstrUserGUID);                         //     is passed
int LS_API LsSetUserInfo(const wchar_t* lpstrUserGUID, const wchar_t* lpstrKeyName,  // 52
                         const wchar_t* lpstrValue);
int LS_API LsGetPolicyItemList(const wchar_t* lpstrUserGUID, int nType,  // 53: appends
                               std::list<std::wstring>* list);
int LS_API LsGetUsers(_LS_USERS_INFO** users);              // 22: count, -1 for failure
int LS_API LsGetDeparments(_LS_DEPARTMENTS_INFO** depts);   // 23: count, -1 for failure
int LS_API LsGetDsgReadTimes(const wchar_t* a1, const wchar_t* a2);  // 30: the read count

// Pass-through operations.
int LS_API LsRecordFileOpLog(_LS_FILE_OPERATE_RECORD* a1);                  // 1
int LS_API LsGetFileOpLog(std::wstring* a1, int* a2);                       // 2
int LS_API LsRecordDsgOpLog(_LS_DSG_FILE_OPERATE_RECORD* a1);               // 3
int LS_API LsGetDsgOpLog(std::wstring* a1, int* a2);                        // 4
int LS_API LsGetPolicy(_ACN_POLICY_TYPE a1, _ACN_POLICY_STATUS a2, PolicyMap* a3,
                       const wchar_t* a4);                                  // 9
int LS_API LsUpdatePolicy(_ACN_POLICY_TYPE a1, const wchar_t* a2, const wchar_t* a3);  // 10
int LS_API LsSetUnstallCode(const wchar_t* a1);                             // 19
int LS_API LsGetUnstallCode(std::string* a1);                               // 20
int LS_API LsUpdateOrgStructure(const wchar_t* a1);                         // 21
int LS_API LsGetUserId(const wchar_t* a1, wchar_t* a2);                     // 24
int LS_API LsGetUserName(const wchar_t* a1, wchar_t* a2, unsigned long* a3);  // 25
int LS_API LsUpdateDsgReadTimes(const wchar_t* a1, const wchar_t* a2, int a3);  // 29
int LS_API LsDelDsgReadTimes(const wchar_t* a1, const wchar_t* a2);         // 31
int LS_API LsSetUserPermission(const wchar_t* a1, const wchar_t* a2, _AC_DSG_BASIC_INFO* a3,
                               _AC_DSG_USER_PERMISSION* a4);                // 32
int LS_API LsGetUserPermission(const wchar_t* a1, const wchar_t* a2, _AC_DSG_BASIC_INFO* a3,
                               _AC_DSG_USER_PERMISSION* a4);                // 33
int LS_API LsDelFileOpLog(int a1);                                          // 34
int LS_API LsDelDsgOpLog(int a1);                                           // 35
int LS_API LsGetUserDepartment(const wchar_t* a1, wchar_t* a2, unsigned long* a3);  // 36
int LS_API LsUpdateXmlPolicy(wchar_t* a1, int a2, const wchar_t* a3);       // 38
int LS_API LsGetXmlPolicy(wchar_t* a1, int a2, std::wstring* a3);           // 39
int LS_API LsUpdateGlobalConf(wchar_t* a1, int a2, wchar_t* a3);            // 40
int LS_API LsGetGlobalConf(wchar_t* a1, int a2, std::wstring* a3);          // 50
int LS_API LsGetUserGUID(const wchar_t* a1, wchar_t* a2);                   // 51
int LS_API LsUpdateXmlSecurityField(wchar_t* a1, const wchar_t* a2);        // 61
