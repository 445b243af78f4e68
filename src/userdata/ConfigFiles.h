// The agent's own configuration values, kept in three section-and-key files
// that the base library reads and writes:
//
//   "MaConfig.dll"           install dir  "Client"    ServerAddress and
//                                                     installServerIP while
//                                                     the file exists, as
//                                                     hexadecimal text
//   "KeyConfig.sys"          key dir      "Settings"  LastLogon
//   "Data\GlobalConfig.sys"  install dir  "Client"    every other key
//
// The file is chosen from the key name alone, case-insensitively; the key
// reaches the file as the caller spelled it. A path is only ever built on a
// full directory (drive and root, or a share) that the base library gave:
// when it fails or gives an empty or relative one, there is no file for the
// key, and reads and writes fail as for a missing file, with one log line
// naming the directory (none for the quiet reads of the switches).
#pragma once

namespace qud {
// Characters of a value buffer, terminator included.
constexpr unsigned long kValueChars = 512;
}  // namespace qud

// Reads a key's value into lpstrValue (kValueChars characters). 1 when read;
// 0 when the base library fails the read (logged with its result), the
// buffer then holding what the base library left in it, or when the key's
// directory is unobtainable (logged, the buffer untouched).
int GetConfigValue(const wchar_t* lpstrKeyName, wchar_t* lpstrValue);
// As GetConfigValue, without the log line of a failed read: for switches
// that are polled and usually absent.
int PeekConfigValue(const wchar_t* lpstrKeyName, wchar_t* lpstrValue);
// Writes a key's value. 1 when written, else 0. Refused with 0 before any
// file is touched: whatever qud::ConfigWriteRefusal refuses (ConfigRules.h).
// The hexadecimal form stores only digits and takes any value.
int SetConfigValue(const wchar_t* lpstrKeyName, const wchar_t* lpstrValue);

// The hexadecimal form, in section "Client" of the file at path.
// ReadEncodedValue fills lpstrValue (kValueChars characters) and returns 1
// once the base library has read the digits; a digit text that stops early
// gives the bytes decoded up to there.
int ReadEncodedValue(const wchar_t* path, const wchar_t* lpstrKeyName, wchar_t* lpstrValue);
// Refuses with 0, leaving the stored value as it was, a value whose ANSI
// form has more than 255 bytes: its digits would not fit the stored form.
// Creates the file empty when it is missing.
int WriteEncodedValue(const wchar_t* path, const wchar_t* lpstrKeyName, const wchar_t* lpstrValue);
