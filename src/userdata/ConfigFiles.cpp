#include "userdata/ConfigFiles.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cwchar>

#include "Corekit.h"
#include "common/Win32Owners.h"
#include "surface/UdWriteLog.h"
#include "userdata/ConfigRules.h"
#include "userdata/ConfigTextForm.h"
#include "userdata/HexCodec.h"

namespace {

constexpr wchar_t kEncodedFile[] = L"MaConfig.dll";
constexpr wchar_t kKeyFile[] = L"KeyConfig.sys";
constexpr wchar_t kGlobalFile[] = L"Data\\GlobalConfig.sys";
constexpr wchar_t kClientSection[] = L"Client";
constexpr wchar_t kSettingsSection[] = L"Settings";
constexpr wchar_t kReadFailedLine[] = L"QuixUserData::CUserData::GetValue Ret:%d";
// Which directory the base library did not give, and its result (0 when it
// answered success with an empty or relative directory).
constexpr wchar_t kNoDirectoryLine[] =
    L"QuixUserData::CUserData::ConfigFile %s directory unobtainable Ret:%d";

static_assert(qud::kHexBufferSize == qud::kValueChars, "digit buffers match the value buffers");

// Where a key lives. path is empty when no path could be built.
struct ConfigFile {
  wchar_t path[kCkPathChars] = {};
  const wchar_t* section = kClientSection;
  bool encoded = false;
};

// A key as the file will hold it: the profile functions drop blanks, tabs,
// the other C0 white space and 0x1A around it before they store or look it
// up, so " ServerAddress" is the key ServerAddress. Only the routing looks
// at this form; the base library gets the key as the caller wrote it.
class RoutedKey {
 public:
  explicit RoutedKey(const wchar_t* key) {
    const wchar_t* first = key;
    while (*first != L'\0' && qud::configtext::IsProfileTrim(*first)) ++first;
    size_t length = wcslen(first);
    while (length > 0 && qud::configtext::IsProfileTrim(first[length - 1])) --length;
    // Longer than any routed name: none of them.
    if (length >= kCapacity) return;
    wmemcpy(key_, first, length);
    key_[length] = L'\0';
  }
  bool Is(const wchar_t* name) const { return lstrcmpiW(key_, name) == 0; }

 private:
  static constexpr size_t kCapacity = 32;
  wchar_t key_[kCapacity] = {};
};

bool IsServerKey(const RoutedKey& key) {
  return key.Is(L"ServerAddress") || key.Is(L"installServerIP");
}

// PathAppendW puts the backslash between directory and name. It works within
// MAX_PATH characters, which the 512-character buffer always holds; when the
// result would be longer it fails and the path is left empty, so nothing is
// read from or written to a file of some other folder.
bool AppendName(wchar_t* path, const wchar_t* name) {
  if (PathAppendW(path, name)) return true;
  path[0] = L'\0';
  return false;
}

// A directory that names its drive or share: nothing about it depends on
// the current directory or drive ("Data", "\\Data" and "C:Data" all do).
bool IsFullDirectory(const wchar_t* dir) {
  const bool drive = ((dir[0] >= L'A' && dir[0] <= L'Z') || (dir[0] >= L'a' && dir[0] <= L'z')) &&
                     dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/');
  const bool share = (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/') &&
                     dir[2] != L'\0' && dir[2] != L'\\' && dir[2] != L'/';  // a server name follows
  return drive || share;
}

enum class OnFailure { kLog, kQuiet };

// Fills path with one of the base library's directories. Its result is not
// looked at (the agent's base library may answer a length or TRUE there);
// what it wrote is: a directory that is empty or relative leaves path empty,
// as a file name appended to it would name a file of whatever the current
// directory is. The line names the result all the same.
bool PutDirectory(wchar_t* path, int (CK_API* getDir)(wchar_t*), const wchar_t* which,
                  OnFailure onFailure) {
  const int rc = getDir(path);
  path[kCkPathChars - 1] = L'\0';  // the base library is trusted with the size, not the terminator
  if (IsFullDirectory(path)) return true;
  SecureZeroMemory(path, kCkPathChars * sizeof path[0]);
  if (onFailure == OnFailure::kLog) UdWriteLog(kNoDirectoryLine, which, rc);
  return false;
}

ConfigFile ChooseFile(const wchar_t* lpstrKeyName, OnFailure onFailure) {
  const RoutedKey key(lpstrKeyName);
  ConfigFile file;
  if (IsServerKey(key)) {
    if (!PutDirectory(file.path, CkGetInstallDir, L"install", onFailure)) return file;
    if (AppendName(file.path, kEncodedFile) && PathFileExistsW(file.path)) {
      file.encoded = true;
      return file;
    }
    SecureZeroMemory(file.path, sizeof file.path);
  }
  if (key.Is(L"LastLogon")) {
    file.section = kSettingsSection;
    if (PutDirectory(file.path, CkGetKeyDir, L"key", onFailure)) AppendName(file.path, kKeyFile);
  } else if (PutDirectory(file.path, CkGetInstallDir, L"install", onFailure)) {
    AppendName(file.path, kGlobalFile);
  }
  return file;
}

char* AsChars(uint8_t* bytes) { return reinterpret_cast<char*>(bytes); }

// A failed read of the base library: logged with its result unless quiet.
int ReadFailed(int rc, OnFailure onFailure) {
  if (onFailure == OnFailure::kLog) UdWriteLog(kReadFailedLine, rc);
  return 0;
}

int ReadEncoded(const wchar_t* path, const wchar_t* lpstrKeyName, wchar_t* lpstrValue,
                OnFailure onFailure);

int ReadConfig(const wchar_t* lpstrKeyName, wchar_t* lpstrValue, OnFailure onFailure) {
  if (lpstrKeyName == nullptr || lpstrValue == nullptr) return 0;
  const ConfigFile file = ChooseFile(lpstrKeyName, onFailure);
  if (file.path[0] == L'\0') return 0;
  if (file.encoded) return ReadEncoded(file.path, lpstrKeyName, lpstrValue, onFailure);
  const int rc = CkReadIniString(file.path, file.section, lpstrKeyName, lpstrValue, qud::kValueChars);
  return rc != 0 ? ReadFailed(rc, onFailure) : 1;
}

}  // namespace

int GetConfigValue(const wchar_t* lpstrKeyName, wchar_t* lpstrValue) {
  return ReadConfig(lpstrKeyName, lpstrValue, OnFailure::kLog);
}

int PeekConfigValue(const wchar_t* lpstrKeyName, wchar_t* lpstrValue) {
  return ReadConfig(lpstrKeyName, lpstrValue, OnFailure::kQuiet);
}

int SetConfigValue(const wchar_t* lpstrKeyName, const wchar_t* lpstrValue) {
  if (lpstrKeyName == nullptr || lpstrValue == nullptr) return 0;
  // The key reaches the file as it is in either form; the value only in the
  // plain one (the hexadecimal form stores digits).
  if (qud::ConfigWriteRefusal(lpstrKeyName, nullptr) != qud::ConfigRefusal::kNone) return 0;
  const ConfigFile file = ChooseFile(lpstrKeyName, OnFailure::kLog);
  if (file.path[0] == L'\0') return 0;
  if (file.encoded) return WriteEncodedValue(file.path, lpstrKeyName, lpstrValue);
  if (qud::ConfigWriteRefusal(lpstrKeyName, lpstrValue) != qud::ConfigRefusal::kNone) return 0;
  return CkWriteIniString(file.path, file.section, lpstrKeyName, lpstrValue) == 0 ? 1 : 0;
}

int ReadEncodedValue(const wchar_t* path, const wchar_t* lpstrKeyName, wchar_t* lpstrValue) {
  return ReadEncoded(path, lpstrKeyName, lpstrValue, OnFailure::kLog);
}

namespace {

int ReadEncoded(const wchar_t* path, const wchar_t* lpstrKeyName, wchar_t* lpstrValue,
                OnFailure onFailure) {
  if (path == nullptr || lpstrKeyName == nullptr || lpstrValue == nullptr) return 0;
  wchar_t wideDigits[qud::kValueChars] = {};
  const int rc = CkReadIniString(path, kClientSection, lpstrKeyName, wideDigits, qud::kValueChars);
  if (rc != 0) return ReadFailed(rc, onFailure);
  // The conversions' results are not examined: a digit text that does not
  // convert decodes to whatever bytes it gives, and the decoder stops at
  // the end of its buffer even when the text fills it unterminated.
  uint8_t digits[qud::kHexBufferSize] = {};
  WideCharToMultiByte(CP_ACP, /*dwFlags=*/0, wideDigits, -1, AsChars(digits), sizeof digits,
                      /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  uint8_t ansi[qud::kHexBufferSize] = {};
  qud::HexDecodeAnsi(digits, sizeof digits, ansi, sizeof ansi);
  const int ansiLen = lstrlenA(AsChars(ansi));
  const int chars = MultiByteToWideChar(GetACP(), /*dwFlags=*/0, AsChars(ansi), ansiLen,
                                        lpstrValue, qud::kValueChars - 1);
  lpstrValue[chars > 0 ? chars : 0] = L'\0';
  return 1;
}

}  // namespace

int WriteEncodedValue(const wchar_t* path, const wchar_t* lpstrKeyName, const wchar_t* lpstrValue) {
  if (path == nullptr || lpstrKeyName == nullptr || lpstrValue == nullptr) return 0;
  // The conversion's own result tells the length: 0 when even 511 bytes and
  // the terminator do not hold it. Anything past 255 bytes is refused before
  // the file is touched; cutting it would store some other value.
  uint8_t ansi[qud::kHexBufferSize] = {};
  const int converted = WideCharToMultiByte(CP_ACP, /*dwFlags=*/0, lpstrValue, -1, AsChars(ansi),
                                            sizeof ansi, /*lpDefaultChar=*/nullptr,
                                            /*lpUsedDefaultChar=*/nullptr);
  if (converted <= 0 || static_cast<size_t>(converted - 1) > qud::kMaxHexValueBytes) return 0;

  if (!PathFileExistsW(path)) {
    // Only when the file vanished after it was chosen.
    qud::UniqueFile created(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, /*dwShareMode=*/0,
                                        /*lpSecurityAttributes=*/nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));
    if (!created) return 0;
  }

  uint8_t digits[qud::kHexBufferSize] = {};
  qud::HexEncodeAnsi(ansi, sizeof ansi, digits, sizeof digits);
  wchar_t wideDigits[qud::kValueChars] = {};
  MultiByteToWideChar(GetACP(), /*dwFlags=*/0, AsChars(digits), -1, wideDigits, qud::kValueChars);
  return CkWriteIniString(path, kClientSection, lpstrKeyName, wideDigits) == 0 ? 1 : 0;
}
