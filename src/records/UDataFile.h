// CUDataFile: the four file-level routines of the protected record files.
//
// A worker without data members: build one on the stack per call. Every
// routine opens what it needs and closes it before it returns; the file is
// opened without sharing, so a second opener meanwhile fails with
// UD_E_OPEN_FAILED. The byte layout lives in RecordFormat.h; this is the
// Win32 shell around it (paths and cipher from Corekit, the caller's key
// callback, the file calls).
//
// Busy files: a sharing violation when a record file is opened, renamed or
// deleted is retried every kBusyRetryStepMs for about kBusyRetryMs (programs
// such as scanners and backup open files for a moment behind our back), and
// so is the access denial that a rename over, or the deletion of, a file held
// open gives. After that the file counts as busy: UD_E_OPEN_FAILED, and the
// file stays as it is.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "Corekit.h"
#include "common/Win32Owners.h"
#include "QuixUserData.h"
#include "records/RecordEdit.h"
#include "records/RefusedName.h"

namespace qud::records {
constexpr DWORD kBusyRetryStepMs = 50;
constexpr DWORD kBusyRetries = 20;  // 20 x 50 ms: about one second
constexpr DWORD kBusyRetryMs = kBusyRetryStepMs * kBusyRetries;

// The access list and attributes of a record file, read through the opening
// that read the list, for the file that replaces it
// (CUDataFile::WriteRecordFile).
struct RecordFileSecurity {
  qud::UniqueLocal descriptor;        // holds the DACL
  PACL dacl = nullptr;                // inside descriptor; null for a null DACL
  SECURITY_INFORMATION daclInfo = 0;  // DACL_SECURITY_INFORMATION and its protection
  DWORD attributes = 0;               // those SetFileAttributesW can set
  bool read = false;
};

// A whole list read in one opening of its file (CUDataFile::ReadRecordList).
struct RecordList {
  // With forRewrite: the file's access list, when the file was opened.
  RecordFileSecurity security;
  FileBuffer whole;     // the file as read, its data area deciphered
  EncodedList encoded;  // the stored records, in whole's data area
  // Set with a failure that means "no list this key identifier and callback
  // can read": the file does not exist, or it ends inside its header or key
  // check block, is not of this key, or has no record list. Never one: a
  // file that exists but cannot be opened or read, and a list whose key
  // check fails while the key block still holds its fill in every byte (a
  // callback that produced nothing must not replace a list written under a
  // real key; the failure is UD_E_NOT_THIS_KEY).
  bool noList = false;
};
}  // namespace qud::records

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
  // The whole list of lpKeyId (16 bytes) in one opening and one read of its
  // file: the stored records, encoded (RecordEdit.h). Results as a count
  // read followed by a full read, plus list->noList (above).
  // forRewrite: the list is about to be rewritten; its file's access list
  // and attributes are read through the same opening (list->security), and
  // a failure to read them is UD_E_OPEN_FAILED.
  // Reads (here and in ReadRecordFile) that fail give UD_E_OPEN_FAILED: only
  // a file that ends early is a short one.
  unsigned long ReadRecordList(const unsigned char* lpKeyId, UD_KEY_CALLBACK lpfnCallback,
                               qud::records::RecordList* list,
                               bool forRewrite = false);
  // Replaces the file of lpKeyId with one that holds nCount records (0 is
  // allowed). At every moment the file holds the whole old list or the whole
  // new one: the new file is written beside the old one under the name
  // kNewFileSuffix gives, flushed, given the old file's access list (DACL)
  // and attributes, and put in place by one rename that replaces the old
  // file. A read-only old file loses that attribute just before the rename
  // and the new one gets it just after. A leftover new file of an earlier,
  // interrupted write is removed first. Any failure before the rename leaves
  // the old file as it was and no new file behind.
  // With security read (ReadRecordList with forRewrite, under the same hold
  // of the list's lock), the old file's access list and attributes are those
  // rather than ones read again by the file's name.
  // The access list is set on the new file only where it would differ: not
  // when it is unprotected and holds inherited entries only (the new file,
  // in the same folder, inherits them again), nor when it equals the one the
  // new file was created with.
  // A leftover new file is removed only when it is a plain file of one link;
  // a directory, a reparse point or a hard link at its name is left alone
  // and noted in *refused (when given; else logged as the write returns),
  // and the write fails with UD_E_OPEN_FAILED.
  // With encoded, the list written is that one (edited where ReadRecordList
  // left it, and enciphered in place), and lpRecords and nCount are unused.
  unsigned long WriteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                const _UD_RECORD* lpRecords, unsigned long nCount,
                                UD_KEY_CALLBACK lpfnCallback,
                                const qud::records::RecordFileSecurity* security = nullptr,
                                qud::records::RefusedName* refused = nullptr,
                                const qud::records::EncodedList* encoded = nullptr);
  // Removes the file of lpKeyId, read-only or not, and a leftover new file
  // of an interrupted write: 0, UD_E_NOT_FOUND when there is no file, or
  // UD_E_OPEN_FAILED when it is busy or may not be deleted (the file then
  // stays as it was). A leftover that is not a plain file of one link stays
  // and is noted as for WriteRecordFile; the list is gone all the same.
  // Neither routine changes the attributes of a record file that is not a
  // plain file of one link (a hard link shares them with another file): a
  // read-only one is then not replaced or deleted but noted, with
  // UD_E_OPEN_FAILED.
  unsigned long DeleteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                 qud::records::RefusedName* refused = nullptr);
};

namespace qud::records {

// Corekit's path buffers (no size is passed).
constexpr size_t kPathCapacity = kCkPathChars;
// The path of keyId's record file from Corekit into path (kPathCapacity
// units), always terminated; empty when Corekit gives none.
void RecordFilePath(const unsigned char* keyId, unsigned long keyIdLen, wchar_t* path);

// The name of the file that a write prepares beside the record file at path
// (the record file's name + ".new"). The library creates and removes files
// of this name only; it deletes no other.
constexpr wchar_t kNewFileSuffix[] = L".new";

// Test seam: the Win32 file calls and Corekit's cipher calls of the record
// files and of the lock file (createFile, getFileInformationByHandleEx). A
// null entry means the system's (or Corekit's) own function. Tests
// set entries to force a failure and call ResetRecordFileCalls() when done.
// Not for use while other threads work on record files.
struct RecordFileCalls {
  decltype(&::CreateFileW) createFile;
  decltype(&::ReadFile) readFile;
  decltype(&::WriteFile) writeFile;
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::MoveFileExW) moveFileEx;
  decltype(&::DeleteFileW) deleteFile;
  decltype(&::GetFileAttributesW) getFileAttributes;
  decltype(&::SetFileAttributesW) setFileAttributes;
  decltype(&::GetNamedSecurityInfoW) getNamedSecurityInfo;
  decltype(&::GetSecurityInfo) getSecurityInfo;  // through the list's opening
  decltype(&::SetSecurityInfo) setSecurityInfo;
  decltype(&::GetFileInformationByHandleEx) getFileInformationByHandleEx;
  decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
  decltype(&::Sleep) sleep;  // between retries of a busy file
  decltype(&::CkEncryptData) encryptData;
  decltype(&::CkDecryptData) decryptData;
};
RecordFileCalls& RecordFileCallTable();
void ResetRecordFileCalls();
// The seam's CreateFileW as the lock file uses it: the system's own when unset.
decltype(&::CreateFileW) CreateFileCall();
// The attributes (with FILE_ATTRIBUTE_REPARSE_POINT and _DIRECTORY) and the
// number of links of an open file, through the seam. (Not
// GetFileInformationByHandle: it also asks for the volume, which costs a
// round trip to the mount manager under Wine.)
bool FileNameInfo(HANDLE file, DWORD* attributes, DWORD* links);

}  // namespace qud::records
