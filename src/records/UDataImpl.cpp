// CUDataImpl and the two instance functions.
#include "records/UDataImpl.h"

#include <cwchar>
#include <memory>
#include <new>

#include "records/RecordFormat.h"
#include "records/UDataFile.h"

namespace {

constexpr unsigned long kKeyIdLen = UD_KEY_ID_LEN;
constexpr unsigned long kMaxRecords = qud::records::kMaxRecords;

using RecordArray = std::unique_ptr<_UD_RECORD[]>;

// Zero-filled; null when no memory can be had.
RecordArray NewRecords(unsigned long n) { return RecordArray(new (std::nothrow) _UD_RECORD[n]()); }

bool Terminated(const wchar_t* text) { return wmemchr(text, L'\0', UD_TEXT_LEN) != nullptr; }
bool MatchTextsTerminated(const _UD_RECORD& r) {
  return Terminated(r.szName) && Terminated(r.szQualifier);
}
bool AllTextsTerminated(const _UD_RECORD& r) {
  return MatchTextsTerminated(r) && Terminated(r.szValue);
}

// szName and szQualifier, ignoring case as the C library folds it.
bool Matches(const _UD_RECORD& stored, const _UD_RECORD& wanted) {
  return _wcsicmp(stored.szName, wanted.szName) == 0 &&
         _wcsicmp(stored.szQualifier, wanted.szQualifier) == 0;
}

// The first match in file order, or n.
unsigned long FindFirst(const _UD_RECORD* records, unsigned long n, const _UD_RECORD& wanted) {
  unsigned long i = 0;
  while (i < n && !Matches(records[i], wanted)) ++i;
  return i;
}

// The text with its terminator; the units behind it stay as they were.
void CopyText(wchar_t* to, const wchar_t* from) { wmemcpy(to, from, wcslen(from) + 1); }

// The count read, then the full read into a fresh array of that many records.
unsigned long ReadList(CUDataFile& file, const unsigned char* lpKeyId,
                       UD_KEY_CALLBACK lpfnCallback, RecordArray* records, unsigned long* n) {
  unsigned long count = 0;
  unsigned long rc = file.ReadRecordFile(lpKeyId, kKeyIdLen, nullptr, &count, lpfnCallback);
  if (rc != UD_OK) return rc;
  // No data area holds more: the full read could not parse them either.
  if (count > kMaxRecords) return UD_E_NOT_FOUND;
  RecordArray array = NewRecords(count);
  if (!array) return UD_E_OUT_OF_MEMORY;
  rc = file.ReadRecordFile(lpKeyId, kKeyIdLen, array.get(), &count, lpfnCallback);
  if (rc != UD_OK) return rc;
  *records = std::move(array);
  *n = count;
  return UD_OK;
}

// The stored list and the index of its first record matching wanted (n when
// none matches).
struct FoundRecord {
  RecordArray records;
  unsigned long n = 0;
  unsigned long index = 0;
  bool Found() const { return index < n; }
};

unsigned long FindInList(CUDataFile& file, const unsigned char* lpKeyId,
                         UD_KEY_CALLBACK lpfnCallback, const _UD_RECORD& wanted,
                         FoundRecord* found) {
  const unsigned long rc = ReadList(file, lpKeyId, lpfnCallback, &found->records, &found->n);
  if (rc != UD_OK) return rc;
  found->index = FindFirst(found->records.get(), found->n, wanted);
  return UD_OK;
}

// A count read that found no list this identifier and callback can read.
bool StartsAfresh(unsigned long rc) {
  return rc == UD_E_OPEN_FAILED || rc == UD_E_NO_RECORD || rc == UD_E_FILE_TOO_SHORT ||
         rc == UD_E_NOT_THIS_KEY;
}

}  // namespace

unsigned long CUDataImpl::GetRecords(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                     _UD_RECORD* lpRecords, unsigned long* lpnCount,
                                     UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpnCount == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen) {
    return UD_E_INVALID_ARG;
  }
  CUDataFile file;
  return file.ReadRecordFile(lpKeyId, kKeyIdLen, lpRecords, lpnCount, lpfnCallback);
}

unsigned long CUDataImpl::GetRecordValue(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                         _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpRecord == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen || !MatchTextsTerminated(*lpRecord)) {
    return UD_E_INVALID_ARG;
  }
  CUDataFile file;
  FoundRecord found;
  const unsigned long rc = FindInList(file, lpKeyId, lpfnCallback, *lpRecord, &found);
  if (rc != UD_OK) return rc;
  if (!found.Found()) return UD_E_NOT_FOUND;
  CopyText(lpRecord->szValue, found.records[found.index].szValue);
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

  CUDataFile file;
  unsigned long n = 0;
  unsigned long rc = file.ReadRecordFile(lpKeyId, kKeyIdLen, nullptr, &n, lpfnCallback);
  if (StartsAfresh(rc)) {
    return file.WriteRecordFile(lpKeyId, kKeyIdLen, lpRecords, nCount, lpfnCallback);
  }
  if (rc != UD_OK) return rc;
  if (n > kMaxRecords) return UD_E_NOT_FOUND;  // as the full read would find
  if (n + nCount > kMaxRecords) return UD_E_LIST_TOO_LARGE;

  RecordArray records = NewRecords(n + nCount);
  if (!records) return UD_E_OUT_OF_MEMORY;
  rc = file.ReadRecordFile(lpKeyId, kKeyIdLen, records.get(), &n, lpfnCallback);
  if (rc != UD_OK) return rc;
  for (unsigned long i = 0; i < nCount; ++i) records[n + i] = lpRecords[i];
  return file.WriteRecordFile(lpKeyId, kKeyIdLen, records.get(), n + nCount, lpfnCallback);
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
  CUDataFile file;
  FoundRecord found;
  const unsigned long rc = FindInList(file, lpKeyId, lpfnCallback, *lpRecord, &found);
  if (rc != UD_OK) return rc;
  if (!found.Found()) return UD_E_NO_RECORD;
  CopyText(found.records[found.index].szValue, lpRecord->szValue);
  return file.WriteRecordFile(lpKeyId, kKeyIdLen, found.records.get(), found.n, lpfnCallback);
}

unsigned long CUDataImpl::DelRecordFile(const unsigned char* lpKeyId, unsigned long nKeyIdLen) {
  if (lpKeyId == nullptr || nKeyIdLen != kKeyIdLen) return UD_E_INVALID_ARG;
  CUDataFile file;
  return file.DeleteRecordFile(lpKeyId, kKeyIdLen);
}

unsigned long CUDataImpl::DelRecord(const unsigned char* lpKeyId, unsigned long nKeyIdLen,
                                    _UD_RECORD* lpRecord, UD_KEY_CALLBACK lpfnCallback) {
  if (lpKeyId == nullptr || lpRecord == nullptr || lpfnCallback == nullptr ||
      nKeyIdLen != kKeyIdLen || !MatchTextsTerminated(*lpRecord)) {
    return UD_E_INVALID_ARG;
  }
  CUDataFile file;
  FoundRecord found;
  const unsigned long rc = FindInList(file, lpKeyId, lpfnCallback, *lpRecord, &found);
  if (rc != UD_OK) return rc;
  if (!found.Found()) return UD_E_NO_RECORD;
  const unsigned long n = found.n;
  if (n == 1) {
    // The last record of a list goes with its file.
    found.records.reset();
    return file.DeleteRecordFile(lpKeyId, kKeyIdLen);
  }
  RecordArray kept = NewRecords(n - 1);
  if (!kept) return UD_E_OUT_OF_MEMORY;
  for (unsigned long j = 0, k = 0; j < n; ++j) {
    if (j != found.index) kept[k++] = found.records[j];
  }
  found.records.reset();
  return file.WriteRecordFile(lpKeyId, kKeyIdLen, kept.get(), n - 1, lpfnCallback);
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
