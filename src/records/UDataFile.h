// CUDataFile: the four file-level routines of the protected record files.
//
// A worker without data members: build one on the stack per call. Every
// routine opens what it needs and closes it before it returns; the file is
// opened without sharing, so a second opener meanwhile fails with
// UD_E_OPEN_FAILED. The byte layout lives in RecordFormat.h; this is the
// Win32 shell around it (paths and cipher from Corekit, the caller's key
// callback, the file calls).
//
// Every name of the record folder is opened through FolderFile (proven to
// be the folder's own plain file of one link) and changed only through that
// opening; the calls go through the seam of RecordFileCalls.h.
#pragma once

#include <windows.h>


#include "Corekit.h"
#include "QuixUserData.h"
#include "records/ListRights.h"
#include "records/RecordEdit.h"
#include "records/RecordFileCalls.h"
#include "records/RefusedName.h"

namespace qud::records {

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
  // A name that is not the folder's own plain file of one link (FolderFile.h)
  // is not read: UD_E_OPEN_FAILED, noted in *refused (when given; else
  // logged as the routine returns). So in every routine below.
  unsigned long ReadRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                               _UD_RECORD* lpRecords, unsigned long* lpnCount,
                               UD_KEY_CALLBACK lpfnCallback,
                               qud::records::RefusedName* refused = nullptr);
  // The same from nImageLen bytes at lpImage that hold a record file's image;
  // the key block is derived from the identifier in the image's header.
  unsigned long ReadRecordImage(const unsigned char* lpImage, unsigned long nImageLen,
                                _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                UD_KEY_CALLBACK lpfnCallback);
  // The whole list of lpKeyId (16 bytes) in one opening and one read of its
  // file: the stored records, encoded (RecordEdit.h). Results as a count
  // read followed by a full read, plus list->noList (above).
  // forRewrite: the list is about to be rewritten; the state of the file
  // at its name (list->security: access list, attributes, whether it was
  // read as a list of this key) is read through the same opening, and a
  // failure to read it is UD_E_OPEN_FAILED.
  // Reads (here and in ReadRecordFile) that fail give UD_E_OPEN_FAILED: only
  // a file that ends early is a short one.
  unsigned long ReadRecordList(const unsigned char* lpKeyId, UD_KEY_CALLBACK lpfnCallback,
                               qud::records::RecordList* list, bool forRewrite = false,
                               qud::records::RefusedName* refused = nullptr);
  // Replaces the file of lpKeyId with one that holds nCount records (0 is
  // allowed). At every moment the file holds the whole old list or the whole
  // new one: the new file is created beside the old one under the name
  // kNewFileSuffix gives, written, flushed, given the old list's access list
  // (DACL) and attributes (ListRights.h: only a list of this key lends
  // them), and put in place by one rename of its own handle that replaces
  // the old file. A leftover new file of an earlier, interrupted write is
  // removed first. Any failure before the rename leaves the old file as it
  // was and no new file behind.
  // A read-only file at the list's name is not replaced: UD_E_OPEN_FAILED,
  // and it stays as it is (an administrator may freeze a list so).
  // security: the state of the file at the list's name as a read under the
  // same hold of the list's lock found it (ReadRecordList with forRewrite);
  // without it the write reads that state itself.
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
  // stays as it was, attributes included). A leftover that is not the
  // folder's own file stays and is noted; the list is gone all the same.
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

}  // namespace qud::records
