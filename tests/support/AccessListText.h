// Access lists as the tests compare them: the accounts of the allow entries
// as SID strings, and this process's own account.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <set>
#include <string>

#include "common/Win32Owners.h"

namespace qudtest {

// The accounts of `dacl`'s allow entries; any other entry reads as
// "(not an allow entry)". Empty for a null list.
inline std::set<std::wstring> AllowedSids(const ACL* dacl) {
  std::set<std::wstring> sids;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, reinterpret_cast<void**>(&ace))) continue;
    qud::UniqueLocal text;
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        ConvertSidToStringSidW(reinterpret_cast<PSID>(&ace->SidStart), reinterpret_cast<wchar_t**>(text.put()))) {
      sids.insert(static_cast<const wchar_t*>(text.Get()));
    } else {
      sids.insert(L"(not an allow entry)");
    }
  }
  return sids;
}

// The same for a kernel object, through a handle with READ_CONTROL.
inline std::set<std::wstring> DaclSids(HANDLE object) {
  PACL dacl = nullptr;
  qud::UniqueLocal descriptor;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      descriptor.put()) != ERROR_SUCCESS)
    return {};
  return AllowedSids(dacl);
}

// This process's user, as a SID string.
inline std::wstring CurrentUserSid() {
  qud::UniqueHandle token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
  uint8_t buffer[256] = {};
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &size);
  qud::UniqueLocal text;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, reinterpret_cast<wchar_t**>(text.put()));
  return text ? std::wstring(static_cast<const wchar_t*>(text.Get())) : std::wstring();
}

}  // namespace qudtest
