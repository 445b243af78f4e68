// The Win32 shell of the record files: Corekit for paths and cipher, the
// caller's key callback, and the file calls (through the test seam).
#include "records/UDataFile.h"

#include <cwchar>

#include "Corekit.h"
#include "common/LastError.h"
#include "common/Win32Owners.h"
#include "records/FolderFile.h"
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

uint32_t CorekitEncrypt(const uint8_t* key, uint8_t* data, uint32_t len) {
  return static_cast<uint32_t>(rf::Calls().encryptData(key, data, data, len));
}
uint32_t CorekitDecrypt(const uint8_t* key, uint8_t* data, uint32_t len) {
  return static_cast<uint32_t>(rf::Calls().decryptData(key, data, data, len));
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

// The new file's path: the record file's + kNewFileSuffix. False when
// Corekit gave no path.
bool NewFilePath(const wchar_t* path, wchar_t* newPath) {
  const size_t pathLen = wcslen(path);
  if (pathLen == 0) return false;
  wmemcpy(newPath, path, pathLen);
  wmemcpy(newPath + pathLen, rf::kNewFileSuffix, kSuffixLen + 1);
  return true;
}

// Reads up to len bytes into buffer in one ReadFile (a second one only
// when the first brings fewer, to tell the end of the file). *got: how many
// arrived. False when a read fails: that is no short file.
bool ReadWhole(HANDLE file, uint8_t* buffer, DWORD len, DWORD* got) {
  const auto readFile = rf::Calls().readFile;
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
  return rf::Calls().writeFile(file, buffer, len, &written, nullptr) && written == len;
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
// A head that passed the key check: the file was written under this key
// identifier and key block, and lends its rights (ListRights.h).
bool IsListOfThisKey(uint32_t rc) { return rc == UD_OK || rc == UD_E_NO_RECORD; }

// Opens the record file at path for reading, without sharing: kOpen,
// kMissing, kRefused (noted) or kFailed.
rf::Opening OpenList(const wchar_t* path, DWORD access, rf::FolderFile* file,
                     rf::RefusedName* refused) {
  return file->Open(path, access, /*share=*/0, refused);
}

// The state of the file at a list's name, for a write not told it by a
// read under the same lock: whether it is there, and when it is, its
// rights and whether it is a list of this key (its head is read).
uint32_t ReadOldState(const wchar_t* path, const unsigned char* keyId, const rf::CryptoOps& ops,
                      rf::RecordFileSecurity* old, rf::RefusedName* refused) {
  rf::FolderFile file;
  switch (OpenList(path, GENERIC_READ | READ_CONTROL, &file, refused)) {
    case rf::Opening::kOpen:
      break;
    case rf::Opening::kMissing:
      old->missing = true;
      return UD_OK;
    default:
      return UD_E_OPEN_FAILED;
  }
  if (!rf::ReadSecurity(file.Get(), old)) return UD_E_OPEN_FAILED;
  uint8_t head[rf::kDataAreaOffset];
  rf::KeyBlock key;
  rf::FileHead fileHead;
  DWORD got = 0;
  const uint32_t rc = ReadHead(file.Get(), head, sizeof head, keyId, ops, &key, &fileHead, &got);
  if (rc == UD_E_OPEN_FAILED) return rc;
  old->lends = IsListOfThisKey(rc);
  return UD_OK;
}

// Removes a new file that an interrupted write left behind; true when there
// is none now. Only the folder's own plain file of one link is the
// library's own leftover and is deleted, read-only or not, through its
// proven opening; anything else at the name is noted in refused and stays
// as it is. seenByCreation: a creation at the name found something there,
// so a name that does not open is a link to nowhere.
bool RemoveLeftover(const wchar_t* newPath, bool seenByCreation, rf::RefusedName* refused) {
  rf::FolderFile leftover;
  switch (leftover.Open(newPath, DELETE | FILE_WRITE_ATTRIBUTES, /*share=*/0, refused)) {
    case rf::Opening::kOpen:
      break;
    case rf::Opening::kMissing:
      if (!seenByCreation) return true;
      refused->Note(newPath, rf::Planted::kReparsePoint, 1);
      return false;
    default:
      return false;
  }
  if ((leftover.Attributes() & FILE_ATTRIBUTE_READONLY) != 0 && !leftover.SetAttributes(0)) {
    return false;
  }
  return leftover.MarkForDeletion();  // gone once the handle is closed, below
}

// The file that a write prepares: created new beside the list, and deleted
// through its own handle unless it was put in place.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() {
    const qud::KeepLastError keep;
    if (file_ && !kept_) file_.MarkForDeletion();
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file at newPath; a leftover of an interrupted write (which
  // never becomes the list) goes first, and this write's own takes its
  // name. Usually there is none, which the creation itself finds out.
  // WRITE_DAC and READ_CONTROL: the old list's access list is compared with
  // its own and set on it where they differ; DELETE: it is renamed or
  // deleted through this handle.
  bool Create(const wchar_t* newPath, rf::RefusedName* refused) {
    constexpr DWORD kAccess = GENERIC_WRITE | WRITE_DAC | READ_CONTROL | DELETE;
    rf::Opening created = file_.Create(newPath, kAccess, /*share=*/0);
    // A directory at the name is refused access rather than found.
    const bool exists = created == rf::Opening::kExists;
    if (exists || (created == rf::Opening::kFailed && file_.Error() == ERROR_ACCESS_DENIED)) {
      if (!RemoveLeftover(newPath, /*seenByCreation=*/exists, refused)) return false;
      created = file_.Create(newPath, kAccess, /*share=*/0);
    }
    return created == rf::Opening::kOpen;
  }
  rf::FolderFile& File() { return file_; }
  HANDLE Get() const { return file_.Get(); }
  // Puts the file in place of the list at path, in one step.
  bool PutInPlace(const wchar_t* path) {
    if (!file_.RenameOver(path)) return false;
    kept_ = true;
    return true;
  }

 private:
  rf::FolderFile file_;
  bool kept_ = false;
};

// Writes the four parts of a record file in order, then flushes: the old
// file goes only once the new one is on disk.
uint32_t WriteParts(HANDLE file, const rf::FileParts& parts) {
  if (!WriteAll(file, parts.header, rf::kHeaderSize) ||
      !WriteAll(file, parts.keyCheck, rf::kKeyCheckSize) ||
      !WriteAll(file, parts.directory, rf::kDirectorySize) ||
      !WriteAll(file, parts.area, rf::kDataAreaSize)) {
    return UD_E_WRITE_FAILED;
  }
  if (!rf::Calls().flushFileBuffers(file)) return UD_E_WRITE_FAILED;
  return UD_OK;
}

// Gives the new file what the old list lends it (ListRights.h): its access
// list where it would differ, and its attributes. Owner and label stay the
// writer's: only the access list is carried.
bool GiveRights(rf::FolderFile& file, const rf::RecordFileSecurity& old) {
  if (rf::MustSetAccessList(file.Get(), old) &&
      rf::Calls().setSecurityInfo(file.Get(), SE_FILE_OBJECT, old.daclInfo, nullptr, nullptr,
                                  old.dacl, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD carried = old.lends ? old.attributes & rf::kCarriedAttributes : 0;
  return carried == 0 || file.SetAttributes(carried | FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace

namespace qud::records {

void RecordFilePath(const unsigned char* keyId, unsigned long keyIdLen, wchar_t* path) {
  wmemset(path, L'\0', kPathCapacity);
  CkGetRecordFilePath(keyId, keyIdLen, path);
  path[kPathCapacity - 1] = L'\0';  // whatever Corekit left, the path ends in the buffer
}

}  // namespace qud::records

unsigned long CUDataFile::ReadRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                         _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                         UD_KEY_CALLBACK lpfnCallback, rf::RefusedName* refused) {
  rf::RefusedName ownRefused;  // without the caller's, logged as this routine returns
  if (refused == nullptr) refused = &ownRefused;
  if (lpKeyId == nullptr || lpnCount == nullptr || lpfnCallback == nullptr) {
    return UD_E_INVALID_ARG;
  }
  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, nKeyIdLen, path);
  rf::FolderFile file;
  if (OpenList(path, GENERIC_READ, &file, refused) != rf::Opening::kOpen) return UD_E_OPEN_FAILED;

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
                                         bool forRewrite, rf::RefusedName* refused) {
  rf::RefusedName ownRefused;
  if (refused == nullptr) refused = &ownRefused;
  if (lpKeyId == nullptr || lpfnCallback == nullptr || list == nullptr) return UD_E_INVALID_ARG;
  list->noList = false;
  rf::FileBuffer& whole = list->whole;
  if (!whole.Allocate()) return UD_E_OUT_OF_MEMORY;
  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, rf::kKeyIdSize, path);
  rf::FolderFile file;
  switch (OpenList(path, forRewrite ? GENERIC_READ | READ_CONTROL : GENERIC_READ, &file,
                   refused)) {
    case rf::Opening::kOpen:
      break;
    case rf::Opening::kMissing:
      list->noList = true;
      list->security.missing = true;
      return UD_E_OPEN_FAILED;
    default:
      return UD_E_OPEN_FAILED;
  }

  // Read before anything else: a file that is no list is replaced as well.
  if (forRewrite && !rf::ReadSecurity(file.Get(), &list->security)) return UD_E_OPEN_FAILED;
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::KeyBlock key;
  rf::FileHead head;
  DWORD got = 0;
  uint32_t rc =
      ReadHead(file.Get(), whole.Get(), rf::kFileSize, lpKeyId, ops, &key, &head, &got);
  list->security.lends = IsListOfThisKey(rc);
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
  rf::RefusedName ownRefused;
  if (refused == nullptr) refused = &ownRefused;
  if (lpKeyId == nullptr || nKeyIdLen != rf::kKeyIdSize || lpfnCallback == nullptr ||
      (lpRecords == nullptr && nCount != 0)) {
    return UD_E_INVALID_ARG;
  }
  // Everything that can fail short of the file system comes first.
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::FileParts parts;
  uint32_t rc = encoded != nullptr
                    ? rf::SealEncodedList(lpKeyId, *encoded, ops, &parts)
                    : rf::BuildFileParts(lpKeyId, reinterpret_cast<const uint8_t*>(lpRecords),
                                         nCount, ops, &parts);
  if (rc != UD_OK) return rc;

  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, nKeyIdLen, path);
  wchar_t newPath[kPathCapacity + kSuffixLen];
  if (!NewFilePath(path, newPath)) return UD_E_OPEN_FAILED;
  // What the new file must keep of the old one is known before anything is
  // written: when it cannot be had, nothing changes.
  rf::RecordFileSecurity own;
  if (security == nullptr || !(security->read || security->missing)) {
    rc = ReadOldState(path, lpKeyId, ops, &own, refused);
    if (rc != UD_OK) return rc;
    security = &own;
  }
  if (security->read && (security->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return UD_E_OPEN_FAILED;  // frozen: stays as it is
  }

  // Beside the old file, in the same folder, so that the rename stays
  // within one volume.
  NewFile file;
  if (!file.Create(newPath, refused)) return UD_E_OPEN_FAILED;
  rc = WriteParts(file.Get(), parts);
  if (rc != UD_OK) return rc;
  if (!GiveRights(file.File(), *security)) return UD_E_OPEN_FAILED;
  // The one step that changes the list: it names the old file or the new
  // one at every moment, also to a process killed meanwhile or a reader
  // after a crash. It replaces the name, never what a link there leads to.
  return file.PutInPlace(path) ? UD_OK : UD_E_OPEN_FAILED;
}

unsigned long CUDataFile::DeleteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                           rf::RefusedName* refused) {
  rf::RefusedName ownRefused;
  if (refused == nullptr) refused = &ownRefused;
  if (lpKeyId == nullptr) return UD_E_INVALID_ARG;
  wchar_t path[kPathCapacity];
  rf::RecordFilePath(lpKeyId, nKeyIdLen, path);
  rf::FolderFile file;
  switch (file.Open(path, DELETE | FILE_WRITE_ATTRIBUTES, /*share=*/0, refused)) {
    case rf::Opening::kOpen:
      break;
    case rf::Opening::kMissing:
      return UD_E_NOT_FOUND;
    default:
      return UD_E_OPEN_FAILED;
  }
  // Read-only keeps the deletion out; hidden and system go with it.
  const DWORD attributes = file.Attributes() & rf::kSettableAttributes;
  const bool cleared = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (cleared && !file.SetAttributes(attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return UD_E_OPEN_FAILED;
  }
  if (!file.MarkForDeletion()) {
    if (cleared) file.SetAttributes(attributes);
    return UD_E_OPEN_FAILED;
  }
  file.Close();
  wchar_t newPath[kPathCapacity + kSuffixLen];
  // The list is gone either way.
  if (NewFilePath(path, newPath)) RemoveLeftover(newPath, /*seenByCreation=*/false, refused);
  return UD_OK;
}
