// Placeholder: reports failure until the item lists land.
#include "QuixUserData.h"

int CUserData::GetPolicyItemList(const wchar_t*, int, std::list<std::wstring>&) { return 0; }
