// The Win32 shell of the record files: Corekit for paths and cipher, the
// caller's key callback, and the file calls (through the test seam).
#include "records/UDataFile.h"

#include <cwchar>

#include "Corekit.h"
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

// Corekit's path buffers hold 512 characters; no size is passed.
constexpr size_t kPathCapacity = 512;
constexpr size_t kSuffixLen = sizeof rf::kNewFileSuffix / sizeof(wchar_t) - 1;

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

void RecordFilePath(const unsigned char* keyId, unsigned long keyIdLen, wchar_t* path) {
  wmemset(path, L'\0', kPathCapacity);
  CkGetRecordFilePath(keyId, keyIdLen, path);
  path[kPathCapacity - 1] = L'\0';  // whatever Corekit left, the path ends in the buffer
}

// Reads up to len bytes; returns how many arrived (fewer only at the end of
// the file or on a failed read, which both count as a short file).
DWORD ReadUpTo(HANDLE file, uint8_t* buffer, DWORD len) {
  const auto readFile = Pick(g_calls.readFile, &::ReadFile);
  DWORD total = 0;
  while (total < len) {
    DWORD got = 0;
    if (!readFile(file, buffer + total, len - total, &got, nullptr) || got == 0) break;
    total += got;
  }
  return total;
}

bool WriteAll(HANDLE file, const uint8_t* buffer, DWORD len) {
  DWORD written = 0;
  return Pick(g_calls.writeFile, &::WriteFile)(file, buffer, len, &written, nullptr) &&
         written == len;
}

// What stands where the new file is to go.
enum class Target { kMissing, kPresent, kBusy };

// DELETE access meets a handle that shares no deletion, as replacing the file
// would. Wine's ReplaceFileW moves the old file aside under a temporary name
// of its own and leaves that temporary file behind when the old file is held
// open; asking first keeps that from happening.
Target ProbeTarget(const wchar_t* path) {
  const qud::UniqueFile probe(Pick(g_calls.createFile, &::CreateFileW)(
      path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (probe) return Target::kPresent;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? Target::kMissing : Target::kBusy;
}

// The file that a write prepares: its handle, and its removal unless it was
// put in place. The handle is closed before the file is deleted.
class NewFile {
 public:
  NewFile(const wchar_t* path, HANDLE handle)
      : file_(handle), path_(handle != INVALID_HANDLE_VALUE ? path : nullptr) {}
  ~NewFile() {
    file_.Reset();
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

}  // namespace qud::records

unsigned long CUDataFile::ReadRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                         _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                         UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpnCount == nullptr || lpfnCallback == nullptr) {
    return UD_E_INVALID_ARG;
  }
  wchar_t path[kPathCapacity];
  RecordFilePath(lpKeyId, nKeyIdLen, path);
  qud::UniqueFile file(Pick(g_calls.createFile, &::CreateFileW)(
      path, GENERIC_READ, /*dwShareMode=*/0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
      nullptr));
  if (!file) return UD_E_OPEN_FAILED;

  uint8_t header[rf::kHeaderSize];
  if (ReadUpTo(file.Get(), header, sizeof header) < sizeof header) return UD_E_FILE_TOO_SHORT;
  uint32_t rc = rf::CheckHeaderMarks(header);
  if (rc != UD_OK) return rc;
  if (nKeyIdLen != rf::kKeyIdSize ||
      memcmp(header + rf::kHdrKeyIdOffset, lpKeyId, rf::kKeyIdSize) != 0) {
    return UD_E_NOT_THIS_KEY;
  }

  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::KeyBlock key;
  key.Derive(ops, lpKeyId);

  uint8_t keyCheck[rf::kKeyCheckSize];
  if (ReadUpTo(file.Get(), keyCheck, sizeof keyCheck) < sizeof keyCheck) {
    return UD_E_FILE_TOO_SHORT;
  }
  uint32_t enciphered = 0;
  rc = rf::OpenKeyCheck(key, ops, keyCheck, &enciphered);
  if (rc != UD_OK) return rc;

  // A directory cut short is a malformed file rather than a short one.
  uint8_t directory[rf::kDirectorySize];
  if (ReadUpTo(file.Get(), directory, sizeof directory) < sizeof directory) {
    return UD_E_NOT_THIS_KEY;
  }
  uint16_t stored = 0;
  rc = rf::OpenDirectory(key, ops, directory, enciphered, &stored);
  if (rc != UD_OK) return rc;
  if (lpRecords == nullptr) {
    *lpnCount = stored;
    return UD_OK;
  }

  rf::DataAreaBuffer data;
  if (!data.Allocate()) return UD_E_OUT_OF_MEMORY;
  if (ReadUpTo(file.Get(), data.Get(), rf::kDataAreaSize) < rf::kDataAreaSize) {
    return UD_E_FILE_TOO_SHORT;
  }
  if (ops.decrypt(key.Get(), data.Get(), rf::kDataAreaSize) != UD_OK) return UD_E_NOT_FOUND;
  const size_t n = *lpnCount < stored ? *lpnCount : stored;
  return rf::ParseDataArea(data.Get(), rf::kDataAreaSize, reinterpret_cast<uint8_t*>(lpRecords),
                           n);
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
                                          UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || nKeyIdLen != rf::kKeyIdSize || lpfnCallback == nullptr ||
      (lpRecords == nullptr && nCount != 0)) {
    return UD_E_INVALID_ARG;
  }
  // Everything that can fail short of the file system comes first.
  const rf::CryptoOps ops = MakeOps(&lpfnCallback);
  rf::FileParts parts;
  const uint32_t rc = rf::BuildFileParts(
      lpKeyId, reinterpret_cast<const uint8_t*>(lpRecords), nCount, ops, &parts);
  if (rc != UD_OK) return rc;

  wchar_t path[kPathCapacity];
  RecordFilePath(lpKeyId, nKeyIdLen, path);
  const size_t pathLen = wcslen(path);
  if (pathLen == 0) return UD_E_OPEN_FAILED;
  wchar_t newPath[kPathCapacity + kSuffixLen];
  wmemcpy(newPath, path, pathLen);
  wmemcpy(newPath + pathLen, rf::kNewFileSuffix, kSuffixLen + 1);

  // The new file is written beside the old one, in the same folder, so that
  // putting it in place below stays within one volume.
  NewFile file(newPath, Pick(g_calls.createFile, &::CreateFileW)(
                            newPath, GENERIC_WRITE, /*dwShareMode=*/0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return UD_E_OPEN_FAILED;
  if (!WriteAll(file.Get(), parts.header, rf::kHeaderSize) ||
      !WriteAll(file.Get(), parts.keyCheck, rf::kKeyCheckSize) ||
      !WriteAll(file.Get(), parts.directory, rf::kDirectorySize) ||
      !WriteAll(file.Get(), parts.data.Get(), rf::kDataAreaSize)) {
    return UD_E_WRITE_FAILED;
  }
  // The old file goes only once the new one is on disk.
  if (!Pick(g_calls.flushFileBuffers, &::FlushFileBuffers)(file.Get())) return UD_E_WRITE_FAILED;
  file.Close();  // an open file cannot take the old one's place
  // Putting the file in place fails where creating it in place would have:
  // the old file is held open by someone, or may not be replaced.
  const auto moveFile = Pick(g_calls.moveFileEx, &::MoveFileExW);
  switch (ProbeTarget(path)) {
    case Target::kBusy:
      return UD_E_OPEN_FAILED;
    case Target::kMissing:
      // Without REPLACE_EXISTING: a file that appeared meanwhile is not
      // overwritten with the folder's inherited access list.
      if (!moveFile(newPath, path, MOVEFILE_WRITE_THROUGH)) return UD_E_OPEN_FAILED;
      break;
    case Target::kPresent:
      // ReplaceFileW gives the new file the old one's access list and
      // attributes, which a rename would leave behind. No flags: when they
      // cannot be carried over the call fails and the old file stays, rather
      // than being replaced by one without them.
      if (!Pick(g_calls.replaceFile, &::ReplaceFileW)(path, newPath, /*lpBackupFileName=*/nullptr,
                                                      /*dwReplaceFlags=*/0, nullptr, nullptr)) {
        // Without a backup name this error means that the old file is gone
        // and the new one still has its own name: it takes the old one's
        // place, without its access list, so that the list is not lost.
        if (GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
            !moveFile(newPath, path, MOVEFILE_WRITE_THROUGH)) {
          return UD_E_OPEN_FAILED;
        }
      }
      break;
  }
  file.Keep();
  return UD_OK;
}

unsigned long CUDataFile::DeleteRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen) {
  if (lpKeyId == nullptr) return UD_E_INVALID_ARG;
  wchar_t path[kPathCapacity];
  RecordFilePath(lpKeyId, nKeyIdLen, path);
  if (Pick(g_calls.getFileAttributes, &::GetFileAttributesW)(path) == INVALID_FILE_ATTRIBUTES) {
    return UD_E_NOT_FOUND;
  }
  // Clears read-only, hidden and system, which would keep the delete out.
  Pick(g_calls.setFileAttributes, &::SetFileAttributesW)(path, FILE_ATTRIBUTE_NORMAL);
  Pick(g_calls.deleteFile, &::DeleteFileW)(path);
  return UD_OK;
}
