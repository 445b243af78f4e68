#include "ResultCodes.h"

#include "QuixUserDataResults.h"

namespace quixud {

namespace {
// System error and status values, spelled out so that this table needs no
// system header; their names are the system's own.
constexpr ResultInfo kTable[] = {
    {UD_OK, L"UD_OK", L"success"},
    // The library's record files and IUData instances.
    {UD_E_NOT_FOUND, L"UD_E_NOT_FOUND",
     L"not found or not readable (no matching record, no file to delete, a data area that does not parse)"},
    {UD_E_INVALID_ARG, L"UD_E_INVALID_ARG", L"invalid argument, or a record image too short"},
    {UD_E_OUT_OF_MEMORY, L"UD_E_OUT_OF_MEMORY", L"out of memory"},
    {UD_E_LIST_TOO_LARGE, L"UD_E_LIST_TOO_LARGE",
     L"record list too large for the 40960-byte data area of a record file"},
    {UD_E_OPEN_FAILED, L"UD_E_OPEN_FAILED",
     L"record file cannot be opened or created (no list for this key identifier, the file in use or "
     L"not accessible, or the list's lock in \"records.lock\" held by another operation)"},
    {UD_E_NO_RECORD, L"UD_E_NO_RECORD", L"no matching record, or no record list"},
    {UD_E_WRITE_FAILED, L"UD_E_WRITE_FAILED", L"write to a record file failed"},
    {UD_E_FILE_TOO_SHORT, L"UD_E_FILE_TOO_SHORT", L"record file too short"},
    {UD_E_NOT_THIS_KEY, L"UD_E_NOT_THIS_KEY",
     L"not a record file of this key (another key identifier, or a wrong key block)"},
    // The verified identity area.
    {ACL_E_NO_IDENTITY, L"ACL_E_NO_IDENTITY", L"no verified identity present"},
    {ACL_E_NULL_BUFFER, L"ACL_E_NULL_BUFFER", L"null output buffer"},
    {ACL_E_ID_TOO_LONG, L"ACL_E_ID_TOO_LONG", L"verified identity longer than 16 bytes"},
    {ACL_E_OPEN_FAILED, L"ACL_E_OPEN_FAILED",
     L"verified identity area cannot be opened (it does not exist, or access is denied)"},
    {ACL_E_MAP_FAILED, L"ACL_E_MAP_FAILED", L"verified identity area cannot be mapped"},
    // The policy area.
    {MO_E_TOO_MANY_ENTRIES, L"MO_E_TOO_MANY_ENTRIES",
     L"policy map has more entries than its type's slot holds, or a text longer than 511 characters"},
    {MO_E_NO_SLOT, L"MO_E_NO_SLOT", L"no slot for the policy type"},
    {MO_E_NO_REGION, L"MO_E_NO_REGION", L"no data region for the policy status (only status 0 has one)"},
    {MO_E_LOCK_TIMEOUT, L"MO_E_LOCK_TIMEOUT",
     L"policy area lock not obtained within 1000 ms (busy, or left taken by a process that died: see quixud "
     L"unlock)"},
    {MO_E_BAD_HEADER, L"MO_E_BAD_HEADER", L"policy area header invalid"},
    // System errors that the area operations pass on.
    {2, L"ERROR_FILE_NOT_FOUND", L"no such file, or no named object of that name"},
    {3, L"ERROR_PATH_NOT_FOUND", L"the path does not exist"},
    {5, L"ERROR_ACCESS_DENIED",
     L"access denied by the object's access list (SetValue: the write was refused before anything was written)"},
    {6, L"ERROR_INVALID_HANDLE", L"invalid handle"},
    {8, L"ERROR_NOT_ENOUGH_MEMORY", L"not enough memory"},
    {14, L"ERROR_OUTOFMEMORY", L"not enough storage"},
    {29, L"ERROR_WRITE_FAULT", L"a write failed (SetValue: the store or the configuration file did not take it)"},
    {32, L"ERROR_SHARING_VIOLATION", L"the file is in use by another process"},
    {87, L"ERROR_INVALID_PARAMETER", L"invalid parameter"},
    {122, L"ERROR_INSUFFICIENT_BUFFER", L"buffer too small"},
    {126, L"ERROR_MOD_NOT_FOUND", L"a DLL, or one that it imports, was not found"},
    {127, L"ERROR_PROC_NOT_FOUND", L"a DLL lacks an entry point that its caller imports"},
    {161, L"ERROR_BAD_PATHNAME", L"bad path name"},
    {183, L"ERROR_ALREADY_EXISTS", L"the named object already exists"},
    {193, L"ERROR_BAD_EXE_FORMAT", L"not a module for this system (a 64-bit DLL in a 32-bit process)"},
    {258, L"WAIT_TIMEOUT", L"the wait timed out"},
    {267, L"ERROR_DIRECTORY", L"a folder where a file was expected"},
    {487, L"ERROR_INVALID_ADDRESS", L"invalid address (the view cannot be mapped)"},
    {1168, L"ERROR_NOT_FOUND",
     L"not found (GetValue and GetUserInfo: no such value or record where they looked; SetValue: stored, but no "
     L"user map of this user with the key to change)"},
    {1307, L"ERROR_INVALID_OWNER",
     L"the named object exists with an owner that is not one of the area's accounts (made by another "
     L"account)"},
    {1314, L"ERROR_PRIVILEGE_NOT_HELD",
     L"a required privilege is not held (creating global objects needs SeCreateGlobalPrivilege)"},
    {1336, L"ERROR_INVALID_ACL",
     L"the named object exists with an access list that admits accounts beyond the area's (or everyone)"},
    {1450, L"ERROR_NO_SYSTEM_RESOURCES", L"insufficient system resources"},
    {1455, L"ERROR_COMMITMENT_LIMIT", L"the paging file is too small for the area"},
    // Status values of the system's cipher, which record files pass on.
    {0xC0000001, L"STATUS_UNSUCCESSFUL", L"cipher operation failed"},
    {0xC000000D, L"STATUS_INVALID_PARAMETER", L"cipher rejected a parameter"},
    {0xC0000017, L"STATUS_NO_MEMORY", L"cipher out of memory"},
    {0xC00000BB, L"STATUS_NOT_SUPPORTED", L"cipher operation not supported"},
    {0xC0000206, L"STATUS_INVALID_BUFFER_SIZE", L"cipher rejected the buffer size"},
};
// "0x" and eight upper-case digits.
std::wstring Hex32(uint32_t value) {
  // The text starts as ten characters with every digit zero. The loop overwrites indexes 2 to 9
  // only, so the "0x" stays and small values keep their leading zeros.
  std::wstring s = L"0x00000000";
  // Fills from the right, lowest four bits first. For 1314 (0x522) s[9] and s[8] become '2', s[7]
  // becomes '5' and the rest '0', giving "0x00000522". Stopping at index 2 also keeps the unsigned
  // index from wrapping below zero.
  for (size_t i = 9; i >= 2; --i, value >>= 4) s[i] = L"0123456789ABCDEF"[value & 0xF];
  return s;
}
}  // namespace

// count is written without a test, so it must not be null.
const ResultInfo* ResultTable(size_t* count) {
  *count = sizeof kTable / sizeof kTable[0];
  // The array lives as long as the program: the caller may keep the pointer and must not free it.
  return kTable;
}

// The first entry with the code wins, so a second entry for the same code further down the table
// would never be found.
const ResultInfo* FindResult(uint32_t code) {
  for (const ResultInfo& info : kTable) {
    // info is a reference into kTable, so this address stays valid after the return. With a loop
    // variable held by value it would dangle.
    if (info.code == code) return &info;
  }
  return nullptr;
}

// The long form: code, name and meaning. Code 5 gives "0x00000005 ERROR_ACCESS_DENIED: access
// denied by the object's access list".
std::wstring DescribeResult(uint32_t code) {
  // Zero leaves here, so the name and meaning of a table entry for zero are not part of the text.
  if (code == 0) return Hex32(code) + L" success";
  const ResultInfo* info = FindResult(code);
  // This test has to come before the line below, which reads through info.
  if (info == nullptr) return Hex32(code) + L" (unknown code)";
  // The std::wstring from Hex32 must stay leftmost: it makes each + a string concatenation, where
  // two plain wchar_t pointers could not be added.
  return Hex32(code) + L" " + info->name + L": " + info->meaning;
}

// The short form, for places where the meaning would be too much. Code 258 (0x102) gives
// "0x00000102 WAIT_TIMEOUT", and zero reads the same as in DescribeResult.
std::wstring ResultName(uint32_t code) {
  if (code == 0) return Hex32(code) + L" success";
  const ResultInfo* info = FindResult(code);
  // The parentheses are needed because + binds tighter than the conditional operator. Both
  // outcomes are plain text pointers, so an unknown code still gets its number in front.
  return Hex32(code) + L" " + (info != nullptr ? info->name : L"(unknown code)");
}

}  // namespace quixud
