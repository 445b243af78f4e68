// Result codes of QuixUserData.dll. 0 is success; the high 16 bits name the
// family, the low 16 bits the error. Platform-neutral so that the byte-format
// code can share it when it is built natively.
#pragma once

#include <cstdint>

// Results of the record-file operations and IUData instances (0xC201xxxx).
constexpr uint32_t UD_OK = 0;
constexpr uint32_t UD_E_NOT_FOUND = 0xC2010000;       // not found or not readable
constexpr uint32_t UD_E_INVALID_ARG = 0xC2010001;     // invalid argument, image too short
constexpr uint32_t UD_E_OUT_OF_MEMORY = 0xC2010002;   // out of memory
constexpr uint32_t UD_E_LIST_TOO_LARGE = 0xC2010003;  // records need more than 40960 bytes
constexpr uint32_t UD_E_OPEN_FAILED = 0xC2010004;     // record file cannot be opened or created
constexpr uint32_t UD_E_NO_RECORD = 0xC2010005;       // no matching record, or no record list
constexpr uint32_t UD_E_WRITE_FAILED = 0xC2010006;    // write to a record file failed
constexpr uint32_t UD_E_FILE_TOO_SHORT = 0xC2010007;  // record file too short
constexpr uint32_t UD_E_NOT_THIS_KEY = 0xC2010008;    // not a record file of this key

// The last-error codes (GetLastError) that CUserData::GetValue,
// CUserData::GetUserInfo and CUserData::SetValue leave when they return 0,
// so that a caller can tell a busy area, worth a retry, from a value that is
// not there, and a refused or failed write from one that was stored. They
// are the system's own codes.
constexpr uint32_t UD_LAST_ERROR_LOCK_TIMEOUT = 258;   // WAIT_TIMEOUT: the policy area's lock was not obtained within 1000 ms
constexpr uint32_t UD_LAST_ERROR_NO_VALUE = 1168;      // ERROR_NOT_FOUND: no such value or record where the call looked
constexpr uint32_t UD_LAST_ERROR_INVALID_ARG = 87;     // ERROR_INVALID_PARAMETER: a required pointer is null
constexpr uint32_t UD_LAST_ERROR_REFUSED = 5;          // ERROR_ACCESS_DENIED: a write refused before anything was written
constexpr uint32_t UD_LAST_ERROR_NOT_STORED = 29;      // ERROR_WRITE_FAULT: the store or the configuration file did not take the write

// Results of the verified identity reader (0xC101xxxx); never reach callers.
constexpr uint32_t ACL_E_NO_IDENTITY = 0xC1010000;    // no verified identity present
constexpr uint32_t ACL_E_NULL_BUFFER = 0xC1010001;    // null output buffer
constexpr uint32_t ACL_E_ID_TOO_LONG = 0xC1010007;    // identity longer than 16 bytes
constexpr uint32_t ACL_E_OPEN_FAILED = 0xC1010030;    // area cannot be opened
constexpr uint32_t ACL_E_MAP_FAILED = 0xC1010031;     // area cannot be mapped

// Results of the policy area (0xC31Axxxx); never reach callers. The area
// operations also return the system's last-error code when a named object
// cannot be opened or mapped (2 when the area has not been created).
constexpr uint32_t MO_E_TOO_MANY_ENTRIES = 0xC31A0003;  // map larger than the slot, or a text over 511
constexpr uint32_t MO_E_NO_SLOT = 0xC31A0004;           // no slot for the policy type
constexpr uint32_t MO_E_NO_REGION = 0xC31A0005;         // no data region for the status
constexpr uint32_t MO_E_LOCK_TIMEOUT = 0xC31A0006;      // lock not obtained within 1000 ms
constexpr uint32_t MO_E_BAD_HEADER = 0xC31A0007;        // area header invalid
