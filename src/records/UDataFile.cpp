// The Win32 shell of the record files: Corekit for paths and cipher, the
// caller's key callback, and the file calls (through the test seam).
#include "records/UDataFile.h"

#include <cwchar>
#include <memory>
#include <new>

#include "Corekit.h"
#include "common/LastError.h"
#include "common/Win32Owners.h"
#include "records/RecordFormat.h"

namespace rf = qud::records;

static_assert(sizeof(_UD_RECORD) == rf::kRecordBytes &&
                  offsetof(_UD_RECORD, szName) == rf::kNameOffset &&
                  offsetof(_UD_RECORD, szValue) == rf::kValueOffset &&
                  offsetof(_UD_RECORD, szQualifier) == rf::kQualifierOffset &&
                  sizeof(wchar_t) == 2,
              "_UD_RECORD is the record layout of the format code");
static_assert(UD_KEY_ID_LEN == rf::kKeyIdSize && UD_KEY_BLOCK_LEN == rf::kKeyBlockSize, "");

namespace {

constexpr size_t kPathCapacity = rf::kPathCapacity;
constexpr size_t kSuffixLen = sizeof rf::kNewFileSuffix / sizeof(wchar_t) - 1;

// The attributes a rewritten list keeps besides read-only, which a rename
// target must not have and is dealt with on its own. A new file's archive
// bit stays set: it has changed since any backup.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Those that keep DeleteFileW out or that SetFileAttributesW(NORMAL) clears.
constexpr DWORD kDeleteBlockingAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// What SetFileAttributesW can set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// Zero-initialised: every entry starts as "the system's own".
rf::RecordFileCalls g_calls;

template <typename Fn>
Fn Pick(Fn override, Fn system) {
  return override != nullptr ? override : system;
}

uint32_t CorekitEncrypt(const uint8_t* key, uint8_t* data, uint32_t len) {
  return static_cast<uint32_t>(Pick(g_calls.encryptData, &::CkEncryptData)(key, data, data, len));
}
uint32_t CorekitDecrypt(const uint8_t* key, uint8_t* data, uint32_t len) {
  return static_cast<uint32_t>(Pick(g_calls.decryptData, &::CkDecryptData)(key, data, data, len));
}

// context: the caller's UD_KEY_CALLBACK. Its result is never read.
void CallKeyCallback(void* context, const uint8_t* keyId, uint32_t keyIdLen, uint8_t* keyBlock,
                     uint32_t* keyBlockLen) {
  const UD_KEY_CALLBACK callback = *static_cast<const UD_KEY_CALLBACK*>(context);
  unsigned long length = *keyBlockLen;
  callback(keyId, keyIdLen, keyBlock, &length);
}

rf::CryptoOps MakeOps(const UD_KEY_CALLBACK* callback) {
  return rf::CryptoOps{CallKeyCallback, const_cast<UD_KEY_CALLBACK*>(callback), CorekitEncrypt,
                       CorekitDecrypt};
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
// Another opener holds the file without sharing with us.
bool IsSharingConflict(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
// A rename over, or the deletion of, a file that someone holds open fails
// with ERROR_ACCESS_DENIED rather than a sharing violation.
bool IsBusyForRenameOrDelete(DWORD error) {
  return IsSharingConflict(error) || error == ERROR_ACCESS_DENIED;
}

// Runs attempt() until it succeeds, or fails with an error that busy()
// refuses, or kBusyRetries retries have failed. The last error stays as the
// last attempt left it.
template <typename Attempt>
bool RetryWhileBusy(Attempt attempt, bool (*busy)(DWORD)) {
  for (DWORD retry = 0;; ++retry) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!busy(error) || retry == rf::kBusyRetries) return false;
    Pick(g_calls.sleep, &::Sleep)(rf::kBusyRetryStepMs);
    SetLastError(error);
  }
}

// The new file's path: the record file's + kNewFileSuffix. False when
// Corekit gave no path.
bool NewFilePath(const wchar_t* path, wchar_t* newPath) {
  const size_t pathLen = wcslen(path);
  if (pathLen == 0) return false;
  wmemcpy(newPath, path, pathLen);
  wmemcpy(newPath + pathLen, rf::kNewFileSuffix, kSuffixLen + 1);
  return true;
}

enum class Opened { kOpen, kMissing, kBusy };

// Opens a record file for reading: existing files only, no sharing.
Opened OpenForReading(const wchar_t* path, qud::UniqueFile* file, DWORD access = GENERIC_READ) {
  const auto createFile = Pick(g_calls.createFile, &::CreateFileW);
  const bool opened = RetryWhileBusy(
      [&] {
        file->Reset(createFile(path, access, /*dwShareMode=*/0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(*file);
      },
      IsSharingConflict);
  if (opened) return Opened::kOpen;
  return IsMissing(GetLastError()) ? Opened::kMissing : Opened::kBusy;
}

// Reads up to len bytes into buffer in one ReadFile (a second one only
// when the first brings fewer, to tell the end of the file). *got: how many
// arrived. False when a read fails: that is no short file.
bool ReadWhole(HANDLE file, uint8_t* buffer, DWORD len, DWORD* got) {
  const auto readFile = Pick(g_calls.readFile, &::ReadFile);
  DWORD total = 0;
  while (total < len) {
    DWORD part = 0;
    if (!readFile(file, buffer + total, len - total, &part, nullptr)) return false;
    if (part == 0) break;
    total += part;
  }
  *got = total;
  return true;
}

bool WriteAll(HANDLE file, const uint8_t* buffer, DWORD len) {
  DWORD written = 0;
  return Pick(g_calls.writeFile, &::WriteFile)(file, buffer, len, &written, nullptr) &&
         written == len;
}

// Reads `len` bytes of an open record file from its start (the head alone,
// or the whole file) into bytes and opens its head (OpenFileHead). A read
// that fails is UD_E_OPEN_FAILED.
uint32_t ReadHead(HANDLE file, uint8_t* bytes, DWORD len, const unsigned char* keyId,
                  const rf::CryptoOps& ops, rf::KeyBlock* key, rf::FileHead* head,
                  DWORD* got) {
  if (!ReadWhole(file, bytes, len, got)) return UD_E_OPEN_FAILED;
  return rf::OpenFileHead(bytes, *got, keyId, ops, key, head);
}

// The data area of a whole file read into bytes (got of them), after its
// head: deciphered in place. A failure of the cipher here makes the area
// "not readable".
uint32_t OpenDataArea(uint8_t* bytes, DWORD got, const rf::KeyBlock& key,
                      const rf::CryptoOps& ops) {
  if (got < rf::kFileSize) return UD_E_FILE_TOO_SHORT;
  if (ops.decrypt(key.Get(), bytes + rf::kDataAreaOffset, rf::kDataAreaSize) != UD_OK) {
    return UD_E_NOT_FOUND;
  }
  return UD_OK;
}

// A head failure after which a list is started afresh: the file is no list
// that this key identifier and callback can read.
bool IsNoList(uint32_t rc) {
  return rc == UD_E_NO_RECORD || rc == UD_E_FILE_TOO_SHORT || rc == UD_E_NOT_THIS_KEY;
}

// What the old record file hands on to the file that replaces it.
struct OldFile {
  bool exists = false;
  DWORD attributes = 0;  // kSettableAttributes only
  qud::UniqueLocal security;  // holds the DACL
  PACL dacl = nullptr;   // inside security; null for a null DACL
  SECURITY_INFORMATION daclInfo = 0;  // DACL_SECURITY_INFORMATION and its protection
};

// An unprotected access list of inherited entries only: a file created in
// the same folder inherits the same entries. An empty list (no access for
// anyone) and a null one (full access for everyone) are never inherited.
bool OnlyInherited(const PACL dacl, SECURITY_INFORMATION daclInfo) {
  if (dacl == nullptr || (daclInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0) return false;
  ACL_SIZE_INFORMATION size = {};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation) || size.AceCount == 0) {
    return false;
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) ||
        (static_cast<const ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0) {
      return false;
    }
  }
  return true;
}

// Room for the access list of a file as it is created; one that needs more
// is simply set.
constexpr DWORD kOwnDescriptorBytes = 1024;

// Whether the file behind handle (opened with READ_CONTROL) already has the
// access list dacl with the same protection: setting it would change
// nothing. False when it cannot be read. GetKernelObjectSecurity into a
// buffer of our own takes half the time of GetSecurityInfo under Wine.
bool HasAccessList(HANDLE file, const PACL dacl, SECURITY_INFORMATION daclInfo) {
  if (dacl == nullptr) return false;
  alignas(8) unsigned char own[kOwnDescriptorBytes];
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, own, sizeof own, &needed)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL ownDacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorDacl(own, &present, &ownDacl, &defaulted) || !present ||
      ownDacl == nullptr || !GetSecurityDescriptorControl(own, &control, &revision)) {
    return false;
  }
  const bool protectedOwn = (control & SE_DACL_PROTECTED) != 0;
  const bool protectedOld = (daclInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  return protectedOwn == protectedOld && ownDacl->AclSize == dacl->AclSize &&
         memcmp(ownDacl, dacl, dacl->AclSize) == 0;
}

// The DACL as it stands, with its inherited entries: the new file sits in
// the same folder, so an unprotected one inherits the same entries again.
bool DaclInfoOf(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION* info) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  *info = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                           ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return true;
}

// Reads the attributes and the access list of the file at path (the access
// list from `read` when it holds one); a missing file is no failure. False:
// the file is there but they cannot be read.
bool ReadOldFile(const wchar_t* path, const rf::RecordFileSecurity* read, OldFile* old) {
  if (read != nullptr && read->read) {
    old->dacl = read->dacl;
    old->daclInfo = read->daclInfo;
    old->exists = true;
    old->attributes = read->attributes;
    return true;
  }
  const DWORD attributes = Pick(g_calls.getFileAttributes, &::GetFileAttributesW)(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsMissing(GetLastError());
  {
    const DWORD rc = Pick(g_calls.getNamedSecurityInfo, &::GetNamedSecurityInfoW)(
        path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old->dacl, nullptr,
        old->security.put());
    if (rc != ERROR_SUCCESS) {
      old->dacl = nullptr;
      return IsMissing(rc);  // gone meanwhile: replaced as a missing file
    }
    if (!DaclInfoOf(old->security.Get(), &old->daclInfo)) return false;
  }
  old->exists = true;
  old->attributes = attributes & kSettableAttributes;
  return true;
}

// The access list and attributes of an open record file (opened with
// READ_CONTROL).
bool ReadSecurity(HANDLE file, rf::RecordFileSecurity* security) {
  FILE_BASIC_INFO basic = {};
  if (!Pick(g_calls.getFileInformationByHandleEx, &::GetFileInformationByHandleEx)(
          file, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  security->attributes = basic.FileAttributes & kSettableAttributes;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const DWORD rc = Pick(g_calls.getSecurityInfo, &::GetSecurityInfo)(
      file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return false;
  security->descriptor.Reset(descriptor);
  security->dacl = dacl;
  if (!DaclInfoOf(descriptor, &security->daclInfo)) return false;
  security->read = true;
  return true;
}

bool SetAttributes(const wchar_t* path, DWORD attributes) {
  return Pick(g_calls.setFileAttributes, &::SetFileAttributesW)(
      path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

// Removes a new file that an interrupted write left behind; true when there
// is none now. Everything goes through one opening of the name itself (a
// reparse point is not followed) that no one else shares: only a plain file
// of one link is the library's own leftover and is deleted, read-only or
// not (the old file's attributes are set on the new one before the rename).
// Anything else at the name is noted in refused and stays as it is.
bool RemoveLeftover(const wchar_t* newPath, rf::RefusedName* refused) {
  qud::UniqueFile leftover;
  const auto createFile = Pick(g_calls.createFile, &::CreateFileW);
  const bool opened = RetryWhileBusy(
      [&] {
        // Backup semantics: a directory opens too, and shows what it is.
        leftover.Reset(createFile(newPath, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  /*dwShareMode=*/0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
        return static_cast<bool>(leftover);
      },
      IsSharingConflict);
  if (!opened) return IsMissing(GetLastError());
  DWORD attributes = 0, links = 0;
  if (!rf::FileNameInfo(leftover.Get(), &attributes, &links)) return false;
  rf::Planted what;
  if (rf::IsPlanted(attributes, links, &what)) {
    refused->Note(newPath, what, links);
    return false;
  }
  const auto setInformation =
      Pick(g_calls.setFileInformationByHandle, &::SetFileInformationByHandle);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!setInformation(leftover.Get(), FileBasicInfo, &basic, sizeof basic)) return false;
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  // Gone once the handle is closed, below.
  return setInformation(leftover.Get(), FileDispositionInfo, &disposition,
                        sizeof disposition) != FALSE;
}

// Whether the library may change the attributes of the record file at path:
// only when it is a plain file of one link. A hard link shares its
// attributes with another file, which may be anything; a reparse point
// would lead the change elsewhere. Such a name is noted in refused.
bool MayChangeAttributes(const wchar_t* path, rf::RefusedName* refused) {
  // Attributes alone: no sharing conflicts with a reader or writer.
  const qud::UniqueFile file(Pick(g_calls.createFile, &::CreateFileW)(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr));
  DWORD attributes = 0, links = 0;
  if (!file || !rf::FileNameInfo(file.Get(), &attributes, &links)) return false;
  rf::Planted what;
  if (rf::IsPlanted(attributes, links, &what)) {
    refused->Note(path, what, links);
    return false;
  }
  return true;
}

// The file that a write prepares: its handle, and its removal unless it was
// put in place. The handle is closed before the file is deleted. Only a file
// that this write created is ever deleted here.
class NewFile {
 public:
  NewFile(const wchar_t* path, HANDLE handle)
      : file_(handle), path_(handle != INVALID_HANDLE_VALUE ? path : nullptr) {}
  ~NewFile() {
    const qud::KeepLastError keep;
    file_.Reset();
    // Never read-only before its rename: nothing keeps the delete out.
    if (path_ != nullptr) Pick(g_calls.deleteFile, &::DeleteFileW)(path_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  explicit operator bool() const { return static_cast<bool>(file_); }
  HANDLE Get() const { return file_.Get(); }
  void Close() { file_.Reset(); }
  void Keep() { path_ = nullptr; }

 private:
  qud::UniqueFile file_;
  const wchar_t* path_;  // null: nothing to delete
};

}  // namespace

namespace qud::records {

RecordFileCalls& RecordFileCallTable() { return g_calls; }
void ResetRecordFileCalls() { g_calls = RecordFileCalls{}; }
decltype(&::CreateFileW) CreateFileCall() { return Pick(g_calls.createFile, &::CreateFileW); }
bool FileNameInfo(HANDLE file, DWORD* attributes, DWORD* links) {
  const auto query = Pick(g_calls.getFileInformationByHandleEx, &::GetFileInformationByHandleEx);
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

void RecordFilePath(const unsigned char* keyId, unsigned long keyIdLen, wchar_t* path) {
  wmemset(path, L'\0', kPathCapacity);
  CkGetRecordFilePath(keyId, keyIdLen, path);
  path[kPathCapacity - 1] = L'\0';  // whatever Corekit left, the path ends in the buffer
}

}  // namespace qud::records

unsigned long CUDataFile::ReadRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                         _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                         UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpnCount == nullptr || lpfnCallback == nullptr) {
    return UD_E_INVALID_ARG;
  }
  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, nKeyIdLen, path);
  qud::UniqueFile file;
  if (OpenForReading(path, &file) != Opened::kOpen) return UD_E_OPEN_FAILED;

  // A count needs the head alone; records need the whole file, in one read.
  uint8_t head[rf::kDataAreaOffset];
  rf::FileBuffer whole;
  if (lpRecords != nullptr && !whole.Allocate()) return UD_E_OUT_OF_MEMORY;
  uint8_t* bytes = lpRecords != nullptr ? whole.Get() : head;
  const DWORD len = lpRecords != nullptr ? rf::kFileSize : rf::kDataAreaOffset;
  DWORD got = 0;
  if (nKeyIdLen != rf::kKeyIdSize) {
    // No identifier of another length is in any file's header.
    if (!ReadWhole(file.Get(), bytes, len, &got)) return UD_E_OPEN_FAILED;
    return got < rf::kKeyCheckOffset ? UD_E_FILE_TOO_SHORT : UD_E_NOT_THIS_KEY;
  }
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::KeyBlock key;
  rf::FileHead fileHead;
  uint32_t rc = ReadHead(file.Get(), bytes, len, lpKeyId, ops, &key, &fileHead, &got);
  if (rc != UD_OK) return rc;
  if (lpRecords == nullptr) {
    *lpnCount = fileHead.records;
    return UD_OK;
  }
  rc = OpenDataArea(bytes, got, key, ops);
  if (rc != UD_OK) return rc;
  const size_t n = *lpnCount < fileHead.records ? *lpnCount : fileHead.records;
  return rf::ParseDataArea(bytes + rf::kDataAreaOffset, rf::kDataAreaSize,
                           reinterpret_cast<uint8_t*>(lpRecords), n);
}

unsigned long CUDataFile::ReadRecordList(const unsigned char* lpKeyId,
                                         UD_KEY_CALLBACK lpfnCallback, rf::RecordList* list,
                                         bool forRewrite) {
  if (lpKeyId == nullptr || lpfnCallback == nullptr || list == nullptr) return UD_E_INVALID_ARG;
  list->noList = false;
  rf::FileBuffer& whole = list->whole;
  if (!whole.Allocate()) return UD_E_OUT_OF_MEMORY;
  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, rf::kKeyIdSize, path);
  qud::UniqueFile file;
  switch (OpenForReading(path, &file, forRewrite ? GENERIC_READ | READ_CONTROL : GENERIC_READ)) {
    case Opened::kOpen:
      break;
    case Opened::kMissing:
      list->noList = true;
      return UD_E_OPEN_FAILED;
    case Opened::kBusy:
      return UD_E_OPEN_FAILED;
  }

  // Read before anything else: a file that is no list is replaced as well.
  if (forRewrite && !ReadSecurity(file.Get(), &list->security)) return UD_E_OPEN_FAILED;
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::KeyBlock key;
  rf::FileHead head;
  DWORD got = 0;
  uint32_t rc =
      ReadHead(file.Get(), whole.Get(), rf::kFileSize, lpKeyId, ops, &key, &head, &got);
  if (rc != UD_OK) {
    // A callback that produced nothing says nothing about the list: the
    // list stays, though its key check fails under the fill.
    list->noList = IsNoList(rc) && !(head.keyCheckRefused && key.HoldsFill());
    return rc;
  }
  rc = OpenDataArea(whole.Get(), got, key, ops);
  if (rc != UD_OK) return rc;
  return rf::OpenEncodedList(whole.Get() + rf::kDataAreaOffset, head.records, &list->encoded);
}

unsigned long CUDataFile::ReadRecordImage(const unsigned char* lpImage, unsigned long nImageLen,
                                          _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                          UD_KEY_CALLBACK lpfnCallback) {
  if (lpImage == nullptr || lpnCount == nullptr || lpfnCallback == nullptr) {
    return UD_E_INVALID_ARG;
  }
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  uint32_t count = *lpnCount;
  const uint32_t rc =
      rf::ReadImage(lpImage, nImageLen, reinterpret_cast<uint8_t*>(lpRecords), &count, ops);
  if (rc == UD_OK) *lpnCount = count;
  return rc;
}

unsigned long CUDataFile::WriteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                          const _UD_RECORD* lpRecords, unsigned long nCount,
                                          UD_KEY_CALLBACK lpfnCallback,
                                          const rf::RecordFileSecurity* security,
                                          rf::RefusedName* refused,
                                          const rf::EncodedList* encoded) {
  // Without the caller's, the line is written as this routine returns.
  rf::RefusedName ownRefused;
  if (refused == nullptr) refused = &ownRefused;
  if (lpKeyId == nullptr || nKeyIdLen != rf::kKeyIdSize || lpfnCallback == nullptr ||
      (lpRecords == nullptr && nCount != 0)) {
    return UD_E_INVALID_ARG;
  }
  // Everything that can fail short of the file system comes first.
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::FileParts parts;
  const uint32_t rc =
      encoded != nullptr
          ? rf::SealEncodedList(lpKeyId, *encoded, ops, &parts)
          : rf::BuildFileParts(lpKeyId, reinterpret_cast<const uint8_t*>(lpRecords), nCount, ops,
                               &parts);
  if (rc != UD_OK) return rc;

  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, nKeyIdLen, path);
  wchar_t newPath[kPathCapacity + kSuffixLen];
  if (!NewFilePath(path, newPath)) return UD_E_OPEN_FAILED;

  // What the new file must keep of the old one is read before anything is
  // written: when it cannot be had, nothing changes.
  OldFile old;
  if (!ReadOldFile(path, security, &old)) return UD_E_OPEN_FAILED;
  // Read-only comes off the old file for the rename (below).
  if ((old.attributes & FILE_ATTRIBUTE_READONLY) != 0 && !MayChangeAttributes(path, refused)) {
    return UD_E_OPEN_FAILED;
  }
  // Beside the old file, in the same folder, so that the rename below stays
  // within one volume. WRITE_DAC and READ_CONTROL: the old file's access
  // list is compared with its own and set on it where they differ.
  const auto createNew = [&] {
    return Pick(g_calls.createFile, &::CreateFileW)(
        newPath, GENERIC_WRITE | WRITE_DAC | READ_CONTROL, /*dwShareMode=*/0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE created = createNew();
  // A new file of an interrupted write never becomes the list: it goes, and
  // this write's own takes its name. Usually there is none, which the
  // creation itself finds out. A directory at the name is refused access.
  if (created == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ||
       GetLastError() == ERROR_ACCESS_DENIED)) {
    if (!RemoveLeftover(newPath, refused)) return UD_E_OPEN_FAILED;
    created = createNew();
  }
  NewFile file(newPath, created);
  if (!file) return UD_E_OPEN_FAILED;
  if (!WriteAll(file.Get(), parts.header, rf::kHeaderSize) ||
      !WriteAll(file.Get(), parts.keyCheck, rf::kKeyCheckSize) ||
      !WriteAll(file.Get(), parts.directory, rf::kDirectorySize) ||
      !WriteAll(file.Get(), parts.area, rf::kDataAreaSize)) {
    return UD_E_WRITE_FAILED;
  }
  // The old file goes only once the new one is on disk.
  if (!Pick(g_calls.flushFileBuffers, &::FlushFileBuffers)(file.Get())) return UD_E_WRITE_FAILED;
  // Owner and label stay the writer's: only the access list is carried.
  const bool copyAccessList = old.exists && !OnlyInherited(old.dacl, old.daclInfo) &&
                              !HasAccessList(file.Get(), old.dacl, old.daclInfo);
  if (copyAccessList && Pick(g_calls.setSecurityInfo, &::SetSecurityInfo)(
                            file.Get(), SE_FILE_OBJECT, old.daclInfo, nullptr, nullptr,
                            old.dacl, nullptr) != ERROR_SUCCESS) {
    return UD_E_OPEN_FAILED;
  }
  file.Close();  // an open file cannot be renamed

  const DWORD carried = old.attributes & kCarriedAttributes;
  const bool readOnly = (old.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (carried != 0 && !SetAttributes(newPath, carried | FILE_ATTRIBUTE_ARCHIVE)) {
    return UD_E_OPEN_FAILED;
  }
  // The system refuses to rename over a read-only file.
  if (readOnly && !SetAttributes(path, old.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return UD_E_OPEN_FAILED;
  }
  // The one step that changes the list: it names the old file or the new one
  // at every moment, also to a process killed meanwhile or a reader after a
  // crash.
  const auto moveFile = Pick(g_calls.moveFileEx, &::MoveFileExW);
  if (!RetryWhileBusy(
          [&] {
            return moveFile(newPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
                   FALSE;
          },
          IsBusyForRenameOrDelete)) {
    if (readOnly) SetAttributes(path, old.attributes);
    return UD_E_OPEN_FAILED;
  }
  file.Keep();
  // The list is written as asked; should the attribute not come back (the
  // file held open by a scanner for over a second), the write still is.
  if (readOnly) {
    RetryWhileBusy([&] { return SetAttributes(path, carried | FILE_ATTRIBUTE_ARCHIVE |
                                                        FILE_ATTRIBUTE_READONLY); },
                   IsSharingConflict);
  }
  return UD_OK;
}

unsigned long CUDataFile::DeleteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                           rf::RefusedName* refused) {
  rf::RefusedName ownRefused;
  if (refused == nullptr) refused = &ownRefused;
  if (lpKeyId == nullptr) return UD_E_INVALID_ARG;
  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, nKeyIdLen, path);
  const DWORD attributes = Pick(g_calls.getFileAttributes, &::GetFileAttributesW)(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return IsMissing(GetLastError()) ? UD_E_NOT_FOUND : UD_E_OPEN_FAILED;
  }
  // Read-only keeps the delete out; hidden and system go with it.
  const bool cleared = (attributes & kDeleteBlockingAttributes) != 0;
  if (cleared &&
      (!MayChangeAttributes(path, refused) || !SetAttributes(path, FILE_ATTRIBUTE_NORMAL))) {
    return UD_E_OPEN_FAILED;
  }
  const auto deleteFile = Pick(g_calls.deleteFile, &::DeleteFileW);
  if (!RetryWhileBusy([&] { return deleteFile(path) != FALSE; }, IsBusyForRenameOrDelete)) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return UD_E_NOT_FOUND;  // gone meanwhile
    if (cleared) SetAttributes(path, attributes & kSettableAttributes);
    return UD_E_OPEN_FAILED;
  }
  wchar_t newPath[kPathCapacity + kSuffixLen];
  // The list is gone either way.
  if (NewFilePath(path, newPath)) RemoveLeftover(newPath, refused);
  return UD_OK;
}
