// The checked opening of the record folder's names (FolderFile.h).
#include "records/FolderFile.h"

#include <cwchar>

#include "records/RecordFileCalls.h"

namespace qud::records {

namespace {

// Room for a path that the proof compares: a record path from Corekit (512
// units) with the new file's suffix, and the prefix of a final path.
constexpr DWORD kProofChars = 600;

// The path of the file that handle reaches, as GetFullPathNameW would write
// it: without "\\?\", and a share's "\\?\UNC\" as "\\".
bool ReachedPath(HANDLE handle, wchar_t* out) {
  wchar_t reached[kProofChars];
  const DWORD n = GetFinalPathNameByHandleW(handle, reached, kProofChars,
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= kProofChars) return false;
  const wchar_t* from = reached;
  if (wcsncmp(from, L"\\\\?\\UNC\\", 8) == 0) {
    from += 8;
    wcscpy(out, L"\\\\");
    wcscat(out, from);
    return true;
  }
  if (wcsncmp(from, L"\\\\?\\", 4) == 0) from += 4;
  wcscpy(out, from);
  return true;
}

bool SamePath(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

// Whether the file behind handle is the one of path's own name in path's
// own folder. The folder itself may lie behind links of its own (an install
// folder moved elsewhere and linked back, say): then the file must be the
// name's in the folder's reached path.
bool ReachesItsOwnName(HANDLE handle, const wchar_t* path) {
  wchar_t reached[kProofChars], full[kProofChars];
  if (!ReachedPath(handle, reached)) return false;
  const DWORD n = GetFullPathNameW(path, kProofChars, full, nullptr);
  if (n == 0 || n >= kProofChars) return false;
  if (SamePath(reached, full)) return true;
  wchar_t* slash = wcsrchr(full, L'\\');
  if (slash == nullptr) return false;
  *slash = L'\0';
  const wchar_t* name = slash + 1;
  const qud::UniqueFile folder(Calls().createFile(
      full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  wchar_t folderReached[kProofChars];
  if (!folder || !ReachedPath(folder.Get(), folderReached)) return false;
  const size_t folderLen = wcslen(folderReached);
  if (folderLen + 1 + wcslen(name) + 1 > kProofChars) return false;
  folderReached[folderLen] = L'\\';
  wcscpy(folderReached + folderLen + 1, name);
  return SamePath(reached, folderReached);
}

}  // namespace

bool FileNameInfo(HANDLE file, DWORD* attributes, DWORD* links) {
  const auto query = Calls().getFileInformationByHandleEx;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  FILE_STANDARD_INFO standard = {};
  if (!query(file, FileAttributeTagInfo, &tag, sizeof tag) ||
      !query(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  *attributes = tag.FileAttributes;
  *links = standard.NumberOfLinks;
  return true;
}

Opening FolderFile::Open(const wchar_t* path, DWORD access, DWORD share, RefusedName* refused) {
  const auto createFile = Calls().createFile;
  const bool opened = RetryWhileBusy(
      [&] {
        file_.Reset(createFile(path, access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr));
        return static_cast<bool>(file_);
      },
      IsSharingConflict);
  if (!opened) {
    error_ = GetLastError();
    return IsMissing(error_) ? Opening::kMissing : Opening::kFailed;
  }
  DWORD links = 0;
  if (!FileNameInfo(file_.Get(), &attributes_, &links)) {
    error_ = GetLastError();
    file_.Reset();
    return Opening::kFailed;
  }
  Planted what;
  if (IsPlanted(attributes_, links, &what)) {
    refused->Note(path, what, links);
  } else if (!ReachesItsOwnName(file_.Get(), path)) {
    // Opened through: a link to the file it reached.
    refused->Note(path, Planted::kReparsePoint, links);
  } else {
    return Opening::kOpen;
  }
  file_.Reset();
  return Opening::kRefused;
}

Opening FolderFile::Create(const wchar_t* path, DWORD access, DWORD share) {
  file_.Reset(Calls().createFile(path, access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (file_) {
    attributes_ = 0;
    return Opening::kOpen;
  }
  error_ = GetLastError();
  if (error_ == ERROR_FILE_EXISTS || error_ == ERROR_ALREADY_EXISTS) return Opening::kExists;
  return IsMissing(error_) ? Opening::kMissing : Opening::kFailed;
}

bool FolderFile::SetAttributes(DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (!Calls().setFileInformationByHandle(file_.Get(), FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  attributes_ = attributes;
  return true;
}

bool FolderFile::MarkForDeletion() {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return Calls().setFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition,
                                            sizeof disposition) != FALSE;
}

bool FolderFile::RenameOver(const wchar_t* path) {
  const size_t len = wcslen(path);
  if (len >= kProofChars) return false;
  // FILE_RENAME_INFO ends in the name; room for the longest one.
  alignas(FILE_RENAME_INFO) unsigned char buffer[sizeof(FILE_RENAME_INFO) +
                                                 kProofChars * sizeof(wchar_t)] = {};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(len * sizeof(wchar_t));
  wmemcpy(rename->FileName, path, len);
  const auto setInformation = Calls().setFileInformationByHandle;
  return RetryWhileBusy(
      [&] {
        return setInformation(file_.Get(), FileRenameInfo, rename,
                              static_cast<DWORD>(sizeof(FILE_RENAME_INFO) +
                                                 len * sizeof(wchar_t))) != FALSE;
      },
      IsBusyForRename);
}

Opening OpenOrCreate(FolderFile* file, const wchar_t* path, DWORD access, DWORD share,
                     RefusedName* refused) {
  // Twice at most: a creator of the same name may come between the two.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Opening opened = file->Open(path, access, share, refused);
    if (opened != Opening::kMissing) return opened;
    if (file->Error() == ERROR_PATH_NOT_FOUND) return Opening::kMissing;  // no folder
    const Opening created = file->Create(path, access, share);
    if (created != Opening::kExists) return created;
  }
  // A name that exists and cannot be opened: a link to nowhere.
  refused->Note(path, Planted::kReparsePoint, 1);
  return Opening::kRefused;
}

}  // namespace qud::records
