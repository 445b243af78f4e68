// The agent's base library, Corekit.dll.
//
// QuixUserData.dll binds to these eight operations by ordinal (Corekit.def).
// Windows API calling convention; text is UTF-16, zero-terminated.
#pragma once

#define CK_API __stdcall

// Characters of the path buffers of CkGetInstallDir, CkGetKeyDir and
// CkGetRecordFilePath, terminator included: the size is agreed, never passed.
constexpr unsigned long kCkPathChars = 512;

extern "C" {
// 8 / 9: encipher or decipher len bytes (a multiple of 16) in place under the
// 24-byte key; out is always in. 0 for success. No state between calls.
int CK_API CkEncryptData(const unsigned char* key, const unsigned char* in, unsigned char* out,
                         unsigned long len);
int CK_API CkDecryptData(const unsigned char* key, const unsigned char* in, unsigned char* out,
                         unsigned long len);
// 62: reads a key of a section into out (capacity in characters). 0: the value
// is in out; non-zero (a key that is absent included): failure.
int CK_API CkReadIniString(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                           wchar_t* out, unsigned long capacity);
// 64: writes a key of a section. 0 for success.
int CK_API CkWriteIniString(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                            const wchar_t* value);
// 110 / 115: the installation directory and the key directory, without a
// trailing backslash, into a buffer of kCkPathChars characters.
int CK_API CkGetInstallDir(wchar_t* out);
int CK_API CkGetKeyDir(wchar_t* out);
// 118: the full path of the record file of a key identifier, into a buffer of
// kCkPathChars characters; the same every time for the same key.
int CK_API CkGetRecordFilePath(const unsigned char* keyId, unsigned long keyIdLen, wchar_t* out);
// 135: count bytes (1 to 16) as text into out, bounded by capacity characters.
int CK_API CkFormatBytes(const unsigned char* bytes, unsigned long count, wchar_t* out,
                         unsigned long capacity);
}
