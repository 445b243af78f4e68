// What a rewritten record list takes over from the file it replaces: the
// access list (DACL) and the attributes, read through the opening that read
// the file, and only from a file that was read as a list of the caller's
// key identifier and callback.
//
// Whoever may create a file where a list does not exist yet could otherwise
// choose, by the file he plants there, who may later read, replace or roll
// back the list. A file that is no list of this key (missing, too short, of
// another key block or identifier, or anything else) gives the new list the
// folder's inherited access list and normal attributes; a null access list
// (full access for everyone) is never carried.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include "common/Win32Owners.h"

namespace qud::records {

// The attributes a rewritten list keeps. Read-only is not among them: a
// read-only list is not rewritten (CUDataFile::WriteRecordFile). A new
// file's archive bit stays set: it has changed since any backup.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// What FILE_BASIC_INFO can set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// The state of the file at a list's name, as the read before a rewrite
// found it (CUDataFile::ReadRecordList with forRewrite).
struct RecordFileSecurity {
  qud::UniqueLocal descriptor;        // holds the DACL
  PACL dacl = nullptr;                // inside descriptor; null for a null DACL
  SECURITY_INFORMATION daclInfo = 0;  // DACL_SECURITY_INFORMATION and its protection
  DWORD attributes = 0;               // kSettableAttributes only
  bool read = false;     // the file was there and the above were read from it
  bool missing = false;  // there was no file at the name
  // The file was read as a list of the caller's key identifier and callback
  // (its key check passed): its access list and attributes go on.
  bool lends = false;
};

// Reads the attributes and the access list of an open file (opened with
// READ_CONTROL) into security.
bool ReadSecurity(HANDLE file, RecordFileSecurity* security);

// Whether the access list of old must be set on the new file behind handle
// (opened with READ_CONTROL): only for a list that lends its rights, with a
// DACL that is not null, and where the new file would not have it already
// (an unprotected list of inherited entries only is inherited again in the
// same folder; one equal to the new file's own changes nothing).
bool MustSetAccessList(HANDLE newFile, const RecordFileSecurity& old);

}  // namespace qud::records
