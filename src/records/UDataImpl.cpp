// CUDataImpl and the two instance functions.
#include "records/UDataImpl.h"

#include <cwchar>
#include <new>

#include "records/RecordFormat.h"
#include "records/RecordLock.h"
#include "records/UDataFile.h"

namespace {

namespace rf = qud::records;

constexpr unsigned long kKeyIdLen = UD_KEY_ID_LEN;
constexpr unsigned long kMaxRecords = rf::kMaxRecords;


bool Terminated(const wchar_t* text) { return wmemchr(text, L'\0', UD_TEXT_LEN) != nullptr; }
bool MatchTextsTerminated(const _UD_RECORD& r) {
  return Terminated(r.szName) && Terminated(r.szQualifier);
}
bool AllTextsTerminated(const _UD_RECORD& r) {
  return MatchTextsTerminated(r) && Terminated(r.szValue);
}

// Names and qualifiers match ignoring case as the C library folds it.
bool TextsEqual(const uint16_t* a, const uint16_t* b) {
  return _wcsicmp(reinterpret_cast<const wchar_t*>(a), reinterpret_cast<const wchar_t*>(b)) == 0;
}

const uint8_t* Bytes(const _UD_RECORD* record) { return reinterpret_cast<const uint8_t*>(record); }

// Takes the lock of lpKeyId's list for one operation: 0, noFolder when the
// record folder does not exist (so there is no list), or UD_E_OPEN_FAILED
// when the lock file cannot be opened or another operation on the list
// holds the lock beyond the wait. A reader that may not open or create the
// lock file goes on without it (RecordLock.h).
// A refused lock file name is noted in refused.
unsigned long LockList(const unsigned char* lpKeyId, unsigned long noFolder,
                       rf::RecordListLock* lock, rf::RefusedName* refused,
                       rf::RecordListLock::Mode mode = rf::RecordListLock::Mode::kWriter) {
  switch (lock->Acquire(lpKeyId, refused, mode)) {
    case rf::RecordListLock::Result::kLocked:
    case rf::RecordListLock::Result::kNotLocked:
      return UD_OK;
    case rf::RecordListLock::Result::kNoFolder:
      return noFolder;
    case rf::RecordListLock::Result::kFailed:
      break;
  }
  return UD_E_OPEN_FAILED;
}

// The stored list and its first record matching wanted, from one read of
// the file.
struct FoundRecord {
  rf::RecordList list;
  rf::EncodedRecord at;
  bool found = false;
};

unsigned long FindInList(CUDataFile& file, const unsigned char* lpKeyId,
                         UD_KEY_CALLBACK lpfnCallback, const _UD_RECORD& wanted,
                         FoundRecord* found, rf::RefusedName* refused, bool forRewrite = false) {
  const unsigned long rc =
      file.ReadRecordList(lpKeyId, lpfnCallback, &found->list, forRewrite, refused);
  if (rc != UD_OK) return rc;
  found->found = rf::FindFirstMatch(found->list.encoded, Bytes(&wanted), TextsEqual, &found->at);
  return UD_OK;
}

}  // namespace

unsigned long CUDataImpl::GetRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                     _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                     UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpnCount == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen) {
    return UD_E_INVALID_ARG;
  }
  rf::RefusedName refused;  // logged once the lock is released
  rf::RecordListLock lock;
  const unsigned long rc = LockList(lpKeyId, UD_E_OPEN_FAILED, &lock, &refused,
                                   rf::RecordListLock::Mode::kReader);
  if (rc != UD_OK) return rc;
  CUDataFile file;
  return file.ReadRecordFile(lpKeyId, kKeyIdLen, lpRecords, lpnCount, lpfnCallback, &refused);
}

unsigned long CUDataImpl::GetRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                         _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpRecord == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen || !MatchTextsTerminated(*lpRecord)) {
    return UD_E_INVALID_ARG;
  }
  rf::RefusedName refused;  // logged once the lock is released
  rf::RecordListLock lock;
  unsigned long rc = LockList(lpKeyId, UD_E_OPEN_FAILED, &lock, &refused,
                              rf::RecordListLock::Mode::kReader);
  if (rc != UD_OK) return rc;
  CUDataFile file;
  FoundRecord found;
  rc = FindInList(file, lpKeyId, lpfnCallback, *lpRecord, &found, &refused);
  if (rc != UD_OK) return rc;
  if (!found.found) return UD_E_NOT_FOUND;
  rf::CopyStoredValue(found.list.encoded, found.at, reinterpret_cast<uint8_t*>(lpRecord));
  return UD_OK;
}

unsigned long CUDataImpl::AddRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                     _UD_RECORD* lpRecords, unsigned long nCount,
                                     UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpRecords == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen) {
    return UD_E_INVALID_ARG;
  }
  // More records than the data area holds at 10 bytes each never fit, on a
  // fresh file or appended.
  if (nCount > kMaxRecords) return UD_E_LIST_TOO_LARGE;
  for (unsigned long i = 0; i < nCount; ++i) {
    if (!AllTextsTerminated(lpRecords[i])) return UD_E_INVALID_ARG;
  }

  rf::RefusedName refused;  // logged once the lock is released
  rf::RecordListLock lock;
  unsigned long rc = LockList(lpKeyId, UD_E_OPEN_FAILED, &lock, &refused);
  if (rc != UD_OK) return rc;
  CUDataFile file;
  rf::RecordList list;
  rc = file.ReadRecordList(lpKeyId, lpfnCallback, &list, /*forRewrite=*/true, &refused);
  // Only a list that is not there, or not one this identifier and callback
  // can read, is started afresh; a busy file is left alone.
  if (list.noList) {
    list.whole = rf::FileBuffer();  // the write builds its own data area
    return file.WriteRecordFile(lpKeyId, kKeyIdLen, lpRecords, nCount, lpfnCallback,
                                &list.security, &refused);
  }
  if (rc != UD_OK) return rc;
  rc = rf::AppendRecords(&list.encoded, Bytes(lpRecords), nCount);
  if (rc != UD_OK) return rc;
  return file.WriteRecordFile(lpKeyId, kKeyIdLen, nullptr, 0, lpfnCallback, &list.security,
                              &refused, &list.encoded);
}

unsigned long CUDataImpl::AddRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                    _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) {
  return AddRecords(lpKeyId, nKeyIdLen, lpRecord, 1, lpfnCallback);
}

unsigned long CUDataImpl::UpdateRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                            _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpRecord == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen || !AllTextsTerminated(*lpRecord)) {
    return UD_E_INVALID_ARG;
  }
  rf::RefusedName refused;  // logged once the lock is released
  rf::RecordListLock lock;
  unsigned long rc = LockList(lpKeyId, UD_E_OPEN_FAILED, &lock, &refused);
  if (rc != UD_OK) return rc;
  CUDataFile file;
  FoundRecord found;
  rc = FindInList(file, lpKeyId, lpfnCallback, *lpRecord, &found, &refused, /*forRewrite=*/true);
  if (rc != UD_OK) return rc;
  if (!found.found) return UD_E_NO_RECORD;
  rc = rf::ReplaceStoredValue(&found.list.encoded, found.at, Bytes(lpRecord));
  if (rc != UD_OK) return rc;
  return file.WriteRecordFile(lpKeyId, kKeyIdLen, nullptr, 0, lpfnCallback,
                              &found.list.security, &refused, &found.list.encoded);
}

unsigned long CUDataImpl::DelRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen) {
  if (lpKeyId == nullptr || nKeyIdLen != kKeyIdLen) return UD_E_INVALID_ARG;
  rf::RefusedName refused;  // logged once the lock is released
  rf::RecordListLock lock;
  const unsigned long rc = LockList(lpKeyId, UD_E_NOT_FOUND, &lock, &refused);
  if (rc != UD_OK) return rc;
  CUDataFile file;
  return file.DeleteRecordFile(lpKeyId, kKeyIdLen, &refused);
}

unsigned long CUDataImpl::DelRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                    _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpRecord == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen || !MatchTextsTerminated(*lpRecord)) {
    return UD_E_INVALID_ARG;
  }
  rf::RefusedName refused;  // logged once the lock is released
  rf::RecordListLock lock;
  unsigned long rc = LockList(lpKeyId, UD_E_OPEN_FAILED, &lock, &refused);
  if (rc != UD_OK) return rc;
  CUDataFile file;
  FoundRecord found;
  rc = FindInList(file, lpKeyId, lpfnCallback, *lpRecord, &found, &refused, /*forRewrite=*/true);
  if (rc != UD_OK) return rc;
  if (!found.found) return UD_E_NO_RECORD;
  if (found.list.encoded.count == 1) {
    // The last record of a list goes with its file; a frozen (read-only)
    // list is not changed, this way or by a rewrite.
    if ((found.list.security.attributes & FILE_ATTRIBUTE_READONLY) != 0) return UD_E_OPEN_FAILED;
    found.list.whole = rf::FileBuffer();
    return file.DeleteRecordFile(lpKeyId, kKeyIdLen, &refused);
  }
  // The records behind the match move up where the list was read.
  rf::RemoveStoredRecord(&found.list.encoded, found.at);
  return file.WriteRecordFile(lpKeyId, kKeyIdLen, nullptr, 0, lpfnCallback,
                              &found.list.security, &refused, &found.list.encoded);
}

unsigned long CUDataImpl::GetRecordsFromBuffer(const unsigned char* lpImage,
                                               unsigned long nImageLen,
                                               const unsigned char* lpKeyId,
                                               unsigned long nKeyIdLen, _UD_RECORD* lpRecords,
                                               unsigned long* lpnCount,
                                               UD_KEY_CALLBACK lpfnCallback) {
  // lpKeyId is tested only: the image names its own key identifier.
  if (lpImage == nullptr || lpKeyId == nullptr || lpnCount == nullptr ||
      lpfnCallback == nullptr || nKeyIdLen != kKeyIdLen) {
    return UD_E_INVALID_ARG;
  }
  CUDataFile file;
  return file.ReadRecordImage(lpImage, nImageLen, lpRecords, lpnCount, lpfnCallback);
}

extern "C" int QUD_CDECL UdCreateUDataInstance(IUData** ppData) {
  if (ppData == nullptr) return static_cast<int>(UD_E_INVALID_ARG);
  IUData* instance = new (std::nothrow) CUDataImpl;
  if (instance == nullptr) return static_cast<int>(UD_E_OUT_OF_MEMORY);
  *ppData = instance;
  return 0;
}

extern "C" int QUD_CDECL UdDeleteUDataInstance(IUData* pData) {
  // IUData has no destructor of its own; CUDataImpl's virtual one frees it.
  delete static_cast<CUDataImpl*>(pData);
  return 0;
}
