#include "AgentPaths.h"

#include <windows.h>

#include "Corekit.h"
#include "QuixUserData.h"
#include "ResultCodes.h"
#include "Text.h"
#include "common/Win32Owners.h"

namespace quixud {

std::wstring RecordFilePath(const uint8_t* keyId) {
  wchar_t path[kCkPathChars] = {};
  CkGetRecordFilePath(keyId, UD_KEY_ID_LEN, path);
  return FieldText(path, kCkPathChars);
}

std::wstring ConfigDirectories() {
  wchar_t install[kCkPathChars] = {};
  wchar_t key[kCkPathChars] = {};
  CkGetInstallDir(install);
  CkGetKeyDir(key);
  return L"installation directory " + FieldText(install, kCkPathChars) + L", key directory " +
         FieldText(key, kCkPathChars);
}

namespace {
std::wstring Joined(const std::wstring& folder, const wchar_t* name) {
  return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}
}  // namespace

std::vector<ConfigFileOfKey> ConfigFiles() {
  wchar_t install[kCkPathChars] = {};
  CkGetInstallDir(install);
  const std::wstring installDir = FieldText(install, kCkPathChars);
  return {{installDir, Joined(installDir, L"MaConfig.dll")}, ConfigFileOf(L"LastLogon"), ConfigFileOf(L"UserName")};
}

std::wstring RecordFolder() {
  const uint8_t anyKeyId[UD_KEY_ID_LEN] = {};
  const std::wstring path = RecordFilePath(anyKeyId);
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

ConfigFileOfKey ConfigFileOf(const std::wstring& key) {
  wchar_t install[kCkPathChars] = {};
  CkGetInstallDir(install);
  const std::wstring installDir = FieldText(install, kCkPathChars);
  if (lstrcmpiW(key.c_str(), L"LastLogon") == 0) {
    wchar_t keyDir[kCkPathChars] = {};
    CkGetKeyDir(keyDir);
    const std::wstring folder = FieldText(keyDir, kCkPathChars);
    return {folder, Joined(folder, L"KeyConfig.sys")};
  }
  if (lstrcmpiW(key.c_str(), L"ServerAddress") == 0 || lstrcmpiW(key.c_str(), L"installServerIP") == 0) {
    const std::wstring encoded = Joined(installDir, L"MaConfig.dll");
    if (GetFileAttributesW(encoded.c_str()) != INVALID_FILE_ATTRIBUTES) return {installDir, encoded};
  }
  const std::wstring folder = Joined(installDir, L"Data");
  return {folder, Joined(folder, L"GlobalConfig.sys")};
}

std::wstring WriteTrouble(const ConfigFileOfKey& file) {
  const DWORD folder = GetFileAttributesW(file.folder.c_str());
  if (folder == INVALID_FILE_ATTRIBUTES)
    return L"the folder " + file.folder + L" cannot be found (" + ResultName(GetLastError()) + L")";
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return file.folder + L" is a file, not a folder";
  if (GetFileAttributesW(file.path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::wstring();
  // Opened for writing and closed at once; nothing is written.
  qud::UniqueFile probe(CreateFileW(file.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe) return file.path + L" cannot be opened for writing (" + ResultName(GetLastError()) + L")";
  return std::wstring();
}

}  // namespace quixud
