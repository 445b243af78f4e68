// Placeholder: reports failure until the user record lands.
#include "QuixUserData.h"

int CUserData::UpdateUserInfo(_LS_USER_INFO*) { return 0; }
int CUserData::GetUserInfo(const wchar_t*, _LS_USER_INFO*) { return 0; }
