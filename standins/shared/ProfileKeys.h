// Key lists of profile (section-and-key) files, shared by the stand-ins.
// A key's presence is told from its section's key list, never from a
// default value that a present key could also hold.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace standins {

// The keys of a section in file order; empty when the file or the section
// does not exist.
inline std::vector<std::wstring> ProfileKeys(const wchar_t* path, const wchar_t* section) {
  std::vector<wchar_t> names(4096);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", names.data(),
                                             static_cast<DWORD>(names.size()), path);
    // A list that did not fit comes back as size - 2.
    if (n + 2 < names.size()) break;
    if (names.size() >= (1u << 22)) return {};
    names.assign(names.size() * 4, L'\0');
  }
  std::vector<std::wstring> keys;
  for (const wchar_t* name = names.data(); *name != L'\0'; name += wcslen(name) + 1) {
    keys.emplace_back(name);
  }
  return keys;
}

// Whether the section holds the key (profile keys ignore case).
inline bool HasProfileKey(const wchar_t* path, const wchar_t* section, const wchar_t* key) {
  for (const std::wstring& name : ProfileKeys(path, section)) {
    if (CompareStringOrdinal(name.c_str(), -1, key, -1, /*bIgnoreCase=*/TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace standins
