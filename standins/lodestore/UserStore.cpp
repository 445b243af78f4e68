#include "UserStore.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "shared/ProfileKeys.h"
#include "common/Win32Owners.h"

namespace lodestore {
namespace {

constexpr DWORD kValueCapacity = 512;  // the agreed size of a value buffer

// The fields of _LS_USER_INFO; width 0 marks a number.
struct Field {
  const wchar_t* name;
  size_t offset;
  size_t width;
};
#define LS_TEXT(f) {L## #f, offsetof(_LS_USER_INFO, f), sizeof(_LS_USER_INFO::f) / sizeof(wchar_t)}
#define LS_NUMBER(f) {L## #f, offsetof(_LS_USER_INFO, f), 0}
constexpr Field kFields[] = {
    LS_TEXT(UserGUID),       LS_TEXT(UserName),       LS_TEXT(UserPwd),
    LS_NUMBER(AuthenMode),   LS_NUMBER(UserLogonStatus), LS_TEXT(ScanPos),
    LS_NUMBER(ScanFinished), LS_NUMBER(OfflineSys),   LS_NUMBER(OfflineTime),
    LS_NUMBER(OfflineSpent), LS_NUMBER(TrayMenuLog),  LS_NUMBER(Smartcard),
    LS_TEXT(QuixPin),        LS_NUMBER(RoleSecurity), LS_NUMBER(SecurityTime),
    LS_TEXT(LogonTime),
};
#undef LS_TEXT
#undef LS_NUMBER
static_assert(sizeof kFields / sizeof kFields[0] == 16, "every field of the record");

const Field* FindField(const wchar_t* name) {
  for (const Field& f : kFields) {
    if (wcscmp(f.name, name) == 0) return &f;
  }
  return nullptr;
}

wchar_t* TextOf(_LS_USER_INFO* r, const Field& f) {
  return reinterpret_cast<wchar_t*>(reinterpret_cast<unsigned char*>(r) + f.offset);
}
const wchar_t* TextOf(const _LS_USER_INFO* r, const Field& f) {
  return reinterpret_cast<const wchar_t*>(reinterpret_cast<const unsigned char*>(r) + f.offset);
}
int* NumberOf(_LS_USER_INFO* r, const Field& f) {
  return reinterpret_cast<int*>(reinterpret_cast<unsigned char*>(r) + f.offset);
}
int NumberOf(const _LS_USER_INFO* r, const Field& f) {
  return *reinterpret_cast<const int*>(reinterpret_cast<const unsigned char*>(r) + f.offset);
}

HMODULE ThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &self);
  return self;
}

// The store folder; empty when it cannot be named.
std::wstring StoreDir() {
  wchar_t dir[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUIX_STORE_DIR", dir, MAX_PATH);
  if (n >= MAX_PATH) return {};
  if (n > 0) {
    PathRemoveBackslashW(dir);
    return dir;
  }
  const DWORD m = GetModuleFileNameW(ThisModule(), dir, MAX_PATH);
  if (m == 0 || m >= MAX_PATH) return {};
  PathRemoveFileSpecW(dir);
  if (!PathAppendW(dir, L"store")) return {};
  return dir;
}

// The path of one of the store's files; empty when it cannot be named.
std::wstring StoreFile(const wchar_t* name) {
  const std::wstring dir = StoreDir();
  wchar_t path[MAX_PATH];
  if (dir.empty() || PathCombineW(path, dir.c_str(), name) == nullptr) return {};
  return path;
}

// Creates the folder and, as UTF-16 with a byte-order mark, the file, so that
// the profile functions keep every character written to it.
bool PrepareForWrite(const std::wstring& path) {
  const std::wstring dir = StoreDir();
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  qud::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError() == ERROR_FILE_EXISTS;
  static const unsigned char kBom[] = {0xFF, 0xFE};
  DWORD written = 0;
  return WriteFile(file.Get(), kBom, sizeof kBom, &written, nullptr) && written == sizeof kBom;
}

bool WriteValue(const std::wstring& path, const std::wstring& section, const wchar_t* key,
                const std::wstring& value) {
  if (path.empty() || !PrepareForWrite(path)) return false;
  const std::wstring quoted = L"\"" + value + L"\"";
  return WritePrivateProfileStringW(section.c_str(), key, quoted.c_str(), path.c_str()) != FALSE;
}

// A present key's whole value.
std::wstring ReadValue(const std::wstring& path, const std::wstring& section,
                       const std::wstring& key) {
  std::vector<wchar_t> buf(kValueCapacity);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buf.data(),
                                             static_cast<DWORD>(buf.size()), path.c_str());
    if (n + 1 < buf.size() || buf.size() >= (1u << 20)) return std::wstring(buf.data(), n);
    buf.resize(buf.size() * 4);
  }
}

bool HasKey(const std::wstring& path, const std::wstring& section, const wchar_t* key) {
  return standins::HasProfileKey(path.c_str(), section.c_str(), key);
}

}  // namespace

int SaveUser(const _LS_USER_INFO* record) {
  if (record == nullptr) return 0;
  const std::wstring guid(record->UserGUID, wcsnlen(record->UserGUID, LS_USER_GUID_LEN));
  if (guid.empty()) return 0;
  const std::wstring path = StoreFile(L"Users.ini");
  for (const Field& f : kFields) {
    // A text is taken up to its terminator, never past its field.
    const std::wstring value =
        f.width != 0 ? std::wstring(TextOf(record, f), wcsnlen(TextOf(record, f), f.width))
                     : std::to_wstring(NumberOf(record, f));
    if (!WriteValue(path, guid, f.name, value)) return 0;
  }
  return 1;
}

int LoadUser(const wchar_t* userGuid, _LS_USER_INFO* record) {
  if (userGuid == nullptr || *userGuid == L'\0' || record == nullptr) return 0;
  const std::wstring path = StoreFile(L"Users.ini");
  if (path.empty() || standins::ProfileKeys(path.c_str(), userGuid).empty()) return 0;
  *record = _LS_USER_INFO{};
  for (const Field& f : kFields) {
    if (!HasKey(path, userGuid, f.name)) continue;
    const std::wstring value = ReadValue(path, userGuid, f.name);
    if (f.width != 0) {
      wcsncpy(TextOf(record, f), value.c_str(), f.width - 1);  // the rest is already zero
    } else {
      *NumberOf(record, f) = _wtoi(value.c_str());
    }
  }
  return 1;
}

int GetUserValue(const wchar_t* keyName, wchar_t* value, const wchar_t* userGuid) {
  if (keyName == nullptr || value == nullptr || userGuid == nullptr || *userGuid == L'\0' ||
      FindField(keyName) == nullptr) {
    return 0;
  }
  const std::wstring path = StoreFile(L"Users.ini");
  if (path.empty() || !HasKey(path, userGuid, keyName)) return 0;
  // Cut to the buffer's 512 characters, always terminated.
  GetPrivateProfileStringW(userGuid, keyName, L"", value, kValueCapacity, path.c_str());
  return 1;
}

int SetUserValue(const wchar_t* userGuid, const wchar_t* keyName, const wchar_t* value) {
  if (userGuid == nullptr || *userGuid == L'\0' || keyName == nullptr || value == nullptr ||
      FindField(keyName) == nullptr) {
    return 0;
  }
  const std::wstring path = StoreFile(L"Users.ini");
  // A user created here carries its GUID like a saved record does.
  if (wcscmp(keyName, L"UserGUID") != 0 && !path.empty() && !HasKey(path, userGuid, L"UserGUID") &&
      !WriteValue(path, userGuid, L"UserGUID", userGuid)) {
    return 0;
  }
  return WriteValue(path, userGuid, keyName, value) ? 1 : 0;
}

int AppendPolicyItems(const wchar_t* userGuid, int type, std::list<std::wstring>* list) {
  if (userGuid == nullptr || list == nullptr) return 0;
  const std::wstring path = StoreFile(L"PolicyItems.ini");
  if (path.empty()) return 0;
  const std::wstring section = std::wstring(userGuid) + L":" + std::to_wstring(type);
  const std::vector<std::wstring> keys = standins::ProfileKeys(path.c_str(), section.c_str());
  if (keys.empty()) return 0;
  for (const std::wstring& key : keys) list->push_back(ReadValue(path, section, key));
  return 1;
}

int SetReadTimes(const wchar_t* first, const wchar_t* second, int times) {
  if (first == nullptr || second == nullptr || *first == L'\0' || *second == L'\0') return 0;
  return WriteValue(StoreFile(L"DsgReadTimes.ini"), first, second, std::to_wstring(times)) ? 1 : 0;
}

int GetReadTimes(const wchar_t* first, const wchar_t* second) {
  if (first == nullptr || second == nullptr || *first == L'\0' || *second == L'\0') return 0;
  const std::wstring path = StoreFile(L"DsgReadTimes.ini");
  if (path.empty() || !HasKey(path, first, second)) return 0;
  return _wtoi(ReadValue(path, first, second).c_str());
}

int DelReadTimes(const wchar_t* first, const wchar_t* second) {
  if (first == nullptr || second == nullptr || *first == L'\0' || *second == L'\0') return 0;
  const std::wstring path = StoreFile(L"DsgReadTimes.ini");
  if (path.empty() || !HasKey(path, first, second)) return 0;
  return WritePrivateProfileStringW(first, second, nullptr, path.c_str()) ? 1 : 0;
}

}  // namespace lodestore
