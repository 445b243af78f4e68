// Corekit.dll stand-in: the agent's base library as QuixUserData.dll uses it.
//
// - CkEncryptData / CkDecryptData: AES-192 in CBC mode with a zero IV through
//   CNG, in place, no padding. Each call opens its own provider and key, so
//   nothing carries from one call to the next. 0, or the CNG status.
// - CkReadIniString / CkWriteIniString: the profile functions. A key that is
//   absent from its section is a failure (ERROR_NOT_FOUND). A value reads
//   back as it was written: new files are UTF-16, and a value with blanks at
//   its ends or enclosing quotes is written in quotes.
// - CkGetInstallDir: env QUIX_INSTALL_DIR, else the folder of Corekit.dll.
//   CkGetKeyDir: env QUIX_KEY_DIR, else the install dir + "\Key".
//   Both answer 0 when they succeed, or the number env QUIX_DIR_RESULT
//   names: the agent's own base library may answer anything there (a
//   length, TRUE), and its callers do not look.
//   CkGetRecordFilePath: env QUIX_RECORD_DIR (else the install dir +
//   "\Records") + "\" + the 32 upper-case hex digits of the 16-byte key
//   identifier + ".udr". The name is made of hex digits only, so no byte of
//   an identifier can steer the path out of its folder.
// - CkFormatBytes: upper-case hex, two digits per byte, bounded by capacity.
//
// Directory results have no trailing backslash. Output buffers without a
// size hold 512 characters; on failure they receive an empty string.
// Non-cipher operations answer 0 or a Win32 error code.
#include <windows.h>
#include <bcrypt.h>
#include <shlwapi.h>

#include <cwchar>
#include <cwctype>
#include <string>

#include "Corekit.h"
#include "HexText.h"
#include "common/Win32Owners.h"
#include "shared/ProfileKeys.h"

namespace {

constexpr ULONG kAesKeyLen = 24;      // AES-192
constexpr ULONG kAesBlockLen = 16;
constexpr unsigned long kKeyIdLen = 16;
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kStatusInvalidBufferSize = static_cast<NTSTATUS>(0xC0000206L);

// Owners of the CNG handles of one call.
void CloseAlgorithm(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, /*dwFlags=*/0); }
using AlgorithmHandle = qud::UniqueAny<BCRYPT_ALG_HANDLE, &CloseAlgorithm>;
using KeyHandle = qud::UniqueAny<BCRYPT_KEY_HANDLE, &::BCryptDestroyKey>;

NTSTATUS Cipher(bool encrypt, const unsigned char* key, const unsigned char* in,
                unsigned char* out, unsigned long len) {
  if (key == nullptr || ((in == nullptr || out == nullptr) && len != 0)) {
    return kStatusInvalidParameter;
  }
  if (len % kAesBlockLen != 0) return kStatusInvalidBufferSize;
  if (len == 0) return 0;

  AlgorithmHandle alg;
  NTSTATUS status = BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_AES_ALGORITHM, nullptr, 0);
  if (status != 0) return status;
  wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
  status = BCryptSetProperty(alg.Get(), BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                             sizeof mode, 0);
  if (status != 0) return status;
  KeyHandle k;
  status = BCryptGenerateSymmetricKey(alg.Get(), k.put(), nullptr, 0,
                                      const_cast<PUCHAR>(key), kAesKeyLen, 0);
  if (status != 0) return status;

  // CNG updates the IV it is given; a fresh zero IV per call keeps calls
  // independent.
  UCHAR iv[kAesBlockLen] = {};
  ULONG done = 0;
  PUCHAR input = const_cast<PUCHAR>(in);
  status = encrypt ? BCryptEncrypt(k.Get(), input, len, nullptr, iv, sizeof iv, out, len, &done, 0)
                   : BCryptDecrypt(k.Get(), input, len, nullptr, iv, sizeof iv, out, len, &done, 0);
  SecureZeroMemory(iv, sizeof iv);
  return status;
}

// The value of an environment setting that moves a directory. Returns
// ERROR_ENVVAR_NOT_FOUND when it is unset or empty.
DWORD ReadDirSetting(const wchar_t* name, wchar_t* out) {
  const DWORD n = GetEnvironmentVariableW(name, out, kCkPathChars);
  if (n == 0) {
    out[0] = L'\0';
    return ERROR_ENVVAR_NOT_FOUND;
  }
  if (n >= kCkPathChars) {  // the needed size, terminator included
    out[0] = L'\0';
    return ERROR_INSUFFICIENT_BUFFER;
  }
  PathRemoveBackslashW(out);
  return ERROR_SUCCESS;
}

DWORD ModuleFolder(wchar_t* out) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModuleFolder), &self)) {
    return GetLastError();
  }
  const DWORD n = GetModuleFileNameW(self, out, kCkPathChars);
  if (n == 0 || n >= kCkPathChars) {
    out[0] = L'\0';
    return n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
  }
  PathRemoveFileSpecW(out);
  return ERROR_SUCCESS;
}

DWORD InstallDir(wchar_t* out) {
  const DWORD rc = ReadDirSetting(L"QUIX_INSTALL_DIR", out);
  return rc == ERROR_ENVVAR_NOT_FOUND ? ModuleFolder(out) : rc;
}

// A setting's directory, or the install dir + "\" + sub.
DWORD DirOrDefault(const wchar_t* setting, const wchar_t* sub, wchar_t* out) {
  DWORD rc = ReadDirSetting(setting, out);
  if (rc != ERROR_ENVVAR_NOT_FOUND) return rc;
  rc = InstallDir(out);
  if (rc != ERROR_SUCCESS) return rc;
  // PathAppendW needs a buffer of MAX_PATH; ours holds 512.
  if (!PathAppendW(out, sub)) {
    out[0] = L'\0';
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return ERROR_SUCCESS;
}

// A file that does not exist yet is created as UTF-16 with a byte-order mark:
// the profile functions then keep every character, where a file they create
// themselves is in the ANSI code page. A file that exists is left as it is.
void CreateAsUtf16(const wchar_t* path) {
  qud::UniqueFile file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;  // exists already, or its folder does not: the write will tell
  static const unsigned char kBom[] = {0xFF, 0xFE};
  DWORD written = 0;
  WriteFile(file.Get(), kBom, sizeof kBom, &written, nullptr);
}

// Reading drops blanks around a value and one pair of enclosing quotes
// (Wine: single or double); a value that would lose either is written inside
// double quotes, so that it reads back as written.
bool NeedsQuotes(const wchar_t* value) {
  const size_t n = wcslen(value);
  if (n == 0) return false;
  if (iswspace(value[0]) || iswspace(value[n - 1])) return true;
  return n >= 2 && (value[0] == L'"' || value[0] == L'\'') && value[n - 1] == value[0];
}

}  // namespace

extern "C" {

int CK_API CkEncryptData(const unsigned char* key, const unsigned char* in, unsigned char* out,
                         unsigned long len) {
  return static_cast<int>(Cipher(/*encrypt=*/true, key, in, out, len));
}

int CK_API CkDecryptData(const unsigned char* key, const unsigned char* in, unsigned char* out,
                         unsigned long len) {
  return static_cast<int>(Cipher(/*encrypt=*/false, key, in, out, len));
}

int CK_API CkReadIniString(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                           wchar_t* out, unsigned long capacity) {
  if (out == nullptr || capacity == 0) return ERROR_INVALID_PARAMETER;
  out[0] = L'\0';
  if (path == nullptr || section == nullptr || key == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    if (!standins::HasProfileKey(path, section, key)) return ERROR_NOT_FOUND;
  } catch (...) {  // no memory for the key list: nothing may unwind into the caller
    return ERROR_OUTOFMEMORY;
  }
  // The value is cut to capacity - 1 characters and always terminated.
  GetPrivateProfileStringW(section, key, L"", out, capacity, path);
  return ERROR_SUCCESS;
}

int CK_API CkWriteIniString(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                            const wchar_t* value) {
  // A null key or value would delete rather than write.
  if (path == nullptr || section == nullptr || key == nullptr || value == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  CreateAsUtf16(path);
  std::wstring quoted;
  if (NeedsQuotes(value)) {
    try {
      quoted = L"\"" + std::wstring(value) + L"\"";
    } catch (...) {  // no memory for the quoted copy
      return ERROR_OUTOFMEMORY;
    }
    value = quoted.c_str();
  }
  if (WritePrivateProfileStringW(section, key, value, path)) return ERROR_SUCCESS;
  return static_cast<int>(qud::LastError(ERROR_WRITE_FAULT));
}

// What a directory operation answers: its failure, or on success 0 or the
// number QUIX_DIR_RESULT names.
int DirResult(DWORD rc) {
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  wchar_t text[16] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUIX_DIR_RESULT", text, 16);
  return n > 0 && n < 16 ? _wtoi(text) : 0;
}

int CK_API CkGetInstallDir(wchar_t* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  return DirResult(InstallDir(out));
}

int CK_API CkGetKeyDir(wchar_t* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  return DirResult(DirOrDefault(L"QUIX_KEY_DIR", L"Key", out));
}

int CK_API CkGetRecordFilePath(const unsigned char* keyId, unsigned long keyIdLen, wchar_t* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  out[0] = L'\0';
  if (keyId == nullptr || keyIdLen != kKeyIdLen) return ERROR_INVALID_PARAMETER;
  wchar_t name[2 * kKeyIdLen + 5];  // hex digits, ".udr", terminator
  corekit::FormatHexUpper(keyId, kKeyIdLen, name, 2 * kKeyIdLen + 1);
  wcscat(name, L".udr");
  const DWORD rc = DirOrDefault(L"QUIX_RECORD_DIR", L"Records", out);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  if (!PathAppendW(out, name)) {
    out[0] = L'\0';
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return ERROR_SUCCESS;
}

int CK_API CkFormatBytes(const unsigned char* bytes, unsigned long count, wchar_t* out,
                         unsigned long capacity) {
  if (out == nullptr || capacity == 0) return ERROR_INVALID_PARAMETER;
  out[0] = L'\0';
  if (bytes == nullptr && count != 0) return ERROR_INVALID_PARAMETER;
  const size_t written = corekit::FormatHexUpper(bytes, count, out, capacity);
  return written == count ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
}

}  // extern "C"
