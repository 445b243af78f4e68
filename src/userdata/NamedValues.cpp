// Placeholder: reports failure until the named values land.
#include "QuixUserData.h"

int CUserData::GetValue(const wchar_t*, wchar_t*, const wchar_t*) { return 0; }
int CUserData::GetValue(const wchar_t*, unsigned long*, const wchar_t*) { return 0; }
int CUserData::SetValue(const wchar_t*, const wchar_t*, const wchar_t*) { return 0; }
int CUserData::SetValue(const wchar_t*, unsigned long, const wchar_t*) { return 0; }
