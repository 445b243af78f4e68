// FolderFile: one of the record folder's names (a list, a write's new file,
// the lock file) opened by its name and proven, from the handle, to be the
// folder's own plain file of one link. Every operation reaches those names
// through this class only, and every change to such a file (attributes,
// deletion, rename) is made through the handle that was proven.
//
// Anyone who may create files in the record folder can plant something at
// a name before the library uses it: a directory, a reparse point or a
// symbolic link (which would lead an opening, a creation or an attribute
// change to another file), or a hard link to another file (which shares
// its attributes and content with it). The proof of an existing name:
//  1. the name itself is opened (FILE_FLAG_OPEN_REPARSE_POINT), and a
//     directory opens too (backup semantics), to be told apart;
//  2. its attributes show no reparse point and no directory, and it has
//     one link;
//  3. the file that the handle reaches has the name's own path, in the
//     folder's own path. A Unix symbolic link under Wine shows neither
//     attribute nor reparse tag, and opening it, with or without
//     FILE_FLAG_OPEN_REPARSE_POINT, reaches its target, whose path differs.
// Anything else is noted in a RefusedName (one log line) and left exactly
// as it is. A name created here (CREATE_NEW) needs no proof: the creation
// fails on any name that exists, a link to nowhere included.
#pragma once

#include <windows.h>

#include "common/Win32Owners.h"
#include "records/RefusedName.h"

namespace qud::records {

enum class Opening {
  kOpen,     // the folder's own plain file of one link, held by the FolderFile
  kMissing,  // nothing at the name, or no folder (Error() tells which)
  kExists,   // Create only: something is at the name already
  kRefused,  // something that is not the folder's own file: noted, left alone
  kFailed,   // busy beyond the retries, access denied, or any other failure
};

class FolderFile {
 public:
  FolderFile() = default;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  // Opens the existing file at path and proves it (above). A sharing
  // conflict is retried while busy (RecordFileCalls.h).
  Opening Open(const wchar_t* path, DWORD access, DWORD share, RefusedName* refused);
  // Creates a new file at path (CREATE_NEW, normal attributes, the
  // folder's inherited access list).
  Opening Create(const wchar_t* path, DWORD access, DWORD share);

  explicit operator bool() const { return static_cast<bool>(file_); }
  HANDLE Get() const { return file_.Get(); }
  // The error of the opening that failed.
  DWORD Error() const { return error_; }
  // The attributes seen when the file was proven (0 for a created file).
  DWORD Attributes() const { return attributes_; }

  // Sets the attributes (0 for normal); the times stay. Needs
  // FILE_WRITE_ATTRIBUTES.
  bool SetAttributes(DWORD attributes);
  // Marks the file for deletion: it goes when the handle is closed. Needs
  // DELETE.
  bool MarkForDeletion();
  // Gives the file the name path, replacing the directory entry that is
  // there (never what a link there leads to), retried while that file is
  // busy. Needs DELETE.
  bool RenameOver(const wchar_t* path);
  void Close() { file_.Reset(); }

 private:
  qud::UniqueFile file_;
  DWORD attributes_ = 0;
  DWORD error_ = ERROR_SUCCESS;
};

// The existing file at path, else a new one: kOpen, kMissing (no folder),
// kRefused or kFailed. A name that exists but cannot be opened (a link to
// nowhere) is refused.
Opening OpenOrCreate(FolderFile* file, const wchar_t* path, DWORD access, DWORD share,
                     RefusedName* refused);

// The attributes (with FILE_ATTRIBUTE_REPARSE_POINT and _DIRECTORY) and the
// number of links of an open file, through the seam. Two queries that Wine
// answers from the file itself, about 1 us each; GetFileInformationByHandle,
// one call, also asks for the volume, which costs a round trip to the mount
// manager (about 650 us).
bool FileNameInfo(HANDLE file, DWORD* attributes, DWORD* links);

}  // namespace qud::records
