// CUDataFile: the four file-level routines of the protected record files.
//
// A worker without data members: build one on the stack per call. Every
// routine opens what it needs and closes it before it returns; the file is
// opened without sharing, so a second opener meanwhile fails with
// UD_E_OPEN_FAILED. The byte layout lives in RecordFormat.h; this is the
// Win32 shell around it (paths and cipher from Corekit, the caller's key
// callback, the file calls).
#pragma once

#include <windows.h>

#include "Corekit.h"
#include "QuixUserData.h"

class CUDataFile {
 public:
  // With lpRecords null, *lpnCount receives the number of stored records.
  // Otherwise *lpnCount is the capacity of lpRecords: the first
  // min(capacity, stored) records are written and *lpnCount stays as it is.
  unsigned long ReadRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                               _UD_RECORD* lpRecords, unsigned long* lpnCount,
                               UD_KEY_CALLBACK lpfnCallback);
  // The same from nImageLen bytes at lpImage that hold a record file's image;
  // the key block is derived from the identifier in the image's header.
  unsigned long ReadRecordImage(const unsigned char* lpImage, unsigned long nImageLen,
                                _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                UD_KEY_CALLBACK lpfnCallback);
  // Replaces the file of lpKeyId with one that holds nCount records (0 is
  // allowed). The new file is written and flushed beside the old one and then
  // takes its place, so a failure at any step leaves the previous file as it
  // was and no other file behind. An old file is replaced with ReplaceFileW,
  // which carries its access list and attributes over to the new one where
  // the system does so (Wine's carries neither).
  unsigned long WriteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                const _UD_RECORD* lpRecords, unsigned long nCount,
                                UD_KEY_CALLBACK lpfnCallback);
  // Removes the file of lpKeyId, read-only or not: 0, or UD_E_NOT_FOUND when
  // there is none.
  unsigned long DeleteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen);
};

namespace qud::records {

// The name of the file that a write prepares beside the record file at path
// (the record file's name + ".new").
constexpr wchar_t kNewFileSuffix[] = L".new";

// Test seam: the Win32 file calls and Corekit's cipher calls of the record
// files. A null entry means the system's (or Corekit's) own function. Tests
// set entries to force a failure and call ResetRecordFileCalls() when done.
// Not for use while other threads work on record files.
struct RecordFileCalls {
  decltype(&::CreateFileW) createFile;
  decltype(&::ReadFile) readFile;
  decltype(&::WriteFile) writeFile;
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::MoveFileExW) moveFileEx;
  decltype(&::ReplaceFileW) replaceFile;
  decltype(&::DeleteFileW) deleteFile;
  decltype(&::GetFileAttributesW) getFileAttributes;
  decltype(&::SetFileAttributesW) setFileAttributes;
  decltype(&::CkEncryptData) encryptData;
  decltype(&::CkDecryptData) decryptData;
};
RecordFileCalls& RecordFileCallTable();
void ResetRecordFileCalls();

}  // namespace qud::records
