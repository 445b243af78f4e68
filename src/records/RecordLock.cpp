// The lock of a record list (RecordLock.h).
#include "records/RecordLock.h"

#include <cassert>
#include <cwchar>

#include "common/LastError.h"
#include "records/FolderFile.h"
#include "records/UDataFile.h"

namespace qud::records {

namespace {

constexpr size_t kLockNameLen = sizeof kLockFileName / sizeof(wchar_t) - 1;
constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x00000100000001B3ull;

// The lock file beside the record file at recordPath; false when the path
// names no folder.
bool LockFilePath(const wchar_t* recordPath, wchar_t* lockPath, size_t capacity) {
  const wchar_t* slash = wcsrchr(recordPath, L'\\');
  if (slash == nullptr) return false;
  const size_t folderLen = static_cast<size_t>(slash - recordPath) + 1;  // with the backslash
  if (folderLen + kLockNameLen + 1 > capacity) return false;
  wmemcpy(lockPath, recordPath, folderLen);
  wmemcpy(lockPath + folderLen, kLockFileName, kLockNameLen + 1);
  return true;
}

}  // namespace

uint64_t LockOffset(const unsigned char* keyId) {
  uint64_t hash = kFnvOffsetBasis;  // FNV-1a
  for (size_t i = 0; i < UD_KEY_ID_LEN; ++i) {
    hash ^= keyId[i];
    hash *= kFnvPrime;
  }
  return hash >> 2;
}

RecordListLock::~RecordListLock() {
  // Closing the handle would release the range too; unlocking first frees it
  // at once rather than when the system gets round to the close.
  const qud::KeepLastError keep;
  if (locked_) UnlockFileEx(file_.Get(), 0, /*nNumberOfBytesToUnlockLow=*/1, 0, &range_);
}

RecordListLock::Result RecordListLock::Acquire(const unsigned char* keyId, RefusedName* refused,
                                               Mode mode) {
  assert(!file_ && "one lock per object");
  wchar_t recordPath[kPathCapacity];
  RecordFilePath(keyId, UD_KEY_ID_LEN, recordPath);
  wchar_t lockPath[kPathCapacity];
  if (!LockFilePath(recordPath, lockPath, kPathCapacity)) return Result::kFailed;

  // Read access is all LockFileEx needs, and all that a reader of the lists
  // may have. Shared for reading and writing: the range, not the file, is
  // the lock; not for deletion, which would let the name go to a fresh file
  // while the lock is held. A new lock file is created in the folder only
  // (never where a link leads) and inherits the folder's access list.
  switch (OpenOrCreate(&file_, lockPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       refused)) {
    case Opening::kOpen:
      break;
    case Opening::kMissing:
      return Result::kNoFolder;
    case Opening::kRefused:
      return Result::kFailed;
    default:
      // A list is replaced by one rename, so a reader sees the old list or
      // the new one whole: one that may not open or create the lock file
      // reads without it.
      return mode == Mode::kReader && file_.Error() == ERROR_ACCESS_DENIED ? Result::kNotLocked
                                                                          : Result::kFailed;
  }

  const uint64_t offset = LockOffset(keyId);
  range_.Offset = static_cast<DWORD>(offset);
  range_.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // Polled rather than waited for: a blocking LockFileEx has no time-out,
  // and an overlapped one is not available everywhere (Wine).
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   /*nNumberOfBytesToLockLow=*/1, 0, &range_)) {
      locked_ = true;
      return Result::kLocked;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return Result::kFailed;
    if (GetTickCount64() - start >= kLockWaitMs) return Result::kFailed;
    Sleep(kLockPollMs);
  }
}

}  // namespace qud::records
