// Members whose behaviour has not been built yet: they report failure.
#include "QuixUserData.h"

int CUserData::UpdateUserInfo(_LS_USER_INFO*) { return 0; }
// The structure is not written, so after the 0 a caller must not read it as filled in.
int CUserData::GetUserInfo(const wchar_t*, _LS_USER_INFO*) { return 0; }
int CUserData::GetValue(const wchar_t*, wchar_t*, const wchar_t*) { return 0; }
int CUserData::GetValue(const wchar_t*, unsigned long*, const wchar_t*) { return 0; }
int CUserData::SetValue(const wchar_t*, const wchar_t*, const wchar_t*) { return 0; }
int CUserData::SetValue(const wchar_t*, unsigned long, const wchar_t*) { return 0; }
// The list is neither cleared nor extended.
int CUserData::GetPolicyItemList(const wchar_t*, int, std::list<std::wstring>&) { return 0; }
extern "C" int UdCreateUDataInstance(IUData** ppData) {
  // A null ppData is told apart from the general failure. In both cases *ppData is left as it was,
  // so the caller must test the result before using it.
  return ppData == nullptr ? static_cast<int>(UD_E_INVALID_ARG) : static_cast<int>(UD_E_OUT_OF_MEMORY);
}
extern "C" int UdDeleteUDataInstance(IUData*) { return 0; }
extern "C" int UdIsSelfProtection() { return 0; }
extern "C" int UdIsRunProcProtect() { return 0; }
