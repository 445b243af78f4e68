/*
 * Loads a file's version resource into a buffer, takes the first language and code page pair
 * listed there, and looks up two strings under that pair. Without a resource or a pair the result
 * keeps present false; a string that is missing just stays empty.
 */
#include "ModuleVersion.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace quixud {

namespace {
std::wstring QueryString(const std::vector<unsigned char>& data, WORD language, WORD codePage,
                         const wchar_t* name) {
  wchar_t path[96];
  // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\FileVersion for that
  // name.
  swprintf(path, 96, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), path, &p, &len) || len == 0) return std::wstring();
  // The pointer leads into data, so the text is copied out before the buffer goes.
  return std::wstring(static_cast<const wchar_t*>(p));
}
}  // namespace

ModuleVersion ReadModuleVersion(const std::wstring& path) {
  ModuleVersion v;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return v;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return v;
  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &p, &len) || len < sizeof(Translation))
    return v;
  const Translation t = *static_cast<const Translation*>(p);
  v.present = true;
  v.fileVersion = QueryString(data, t.language, t.codePage, L"FileVersion");
  v.description = QueryString(data, t.language, t.codePage, L"FileDescription");
  return v;
}

bool IsStandIn(const ModuleVersion& version) {
  return version.description.find(L"stand-in") != std::wstring::npos;
}

}  // namespace quixud
