// RecordListLock: one operation on a record list at a time, across threads,
// processes and sessions.
//
// The lock is a LockFileEx byte-range lock, exclusive, on one byte of the lock
// file "records.lock" in the folder of the record files. The lock file is the
// one file in that folder that is not a record list; it is created on first
// use with the folder's inherited access list, holds no data (the ranges lie
// beyond its end) and is never deleted, DelRecordFile included. Why this and
// not a named mutex:
//  - the system releases a range when the handle that took it is closed,
//    which includes the death of its process: a killed holder blocks no one
//    beyond the moment the system has closed its handles;
//  - who may take it is whoever may open a file in the record folder, the
//    same accounts that may open the record files; a name in the global
//    object namespace could be created first, with its own access list, by
//    any account;
//  - the ranges are per handle, so two threads of one process exclude each
//    other as two processes do.
// Each key identifier has its own byte, at an offset that a 64-bit hash of
// its 16 bytes gives (LockOffset). Two identifiers that share a byte, about
// one pair in 2^62, only wait for each other: an operation holds one range
// and takes no other while it does, so no wait can close a cycle.
//
// Waiting: the range is asked for without blocking every kLockPollMs until
// kLockWaitMs have passed; then the operation gives up with
// UD_E_OPEN_FAILED. The bound is above the longest an operation holds the
// lock (its busy-file retries, UDataFile.h, under a second each).
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/Win32Owners.h"

namespace qud::records {

constexpr wchar_t kLockFileName[] = L"records.lock";
constexpr DWORD kLockWaitMs = 5000;
constexpr DWORD kLockPollMs = 1;

// The byte of the lock file that stands for a key identifier (16 bytes):
// below 2^62, far from where any offset arithmetic could overflow.
uint64_t LockOffset(const unsigned char* keyId);

class RecordListLock {
 public:
  enum class Result {
    kLocked,
    kNoFolder,  // the record folder does not exist: there is no list to guard
    kFailed,    // the lock file cannot be opened, or the wait ran out
  };

  RecordListLock() = default;
  ~RecordListLock();  // releases the range, then closes the lock file
  RecordListLock(const RecordListLock&) = delete;
  RecordListLock& operator=(const RecordListLock&) = delete;

  // Takes the lock of the list of keyId (16 bytes) for the life of this
  // object. Taken once per object.
  Result Acquire(const unsigned char* keyId);

 private:
  qud::UniqueFile file_;
  OVERLAPPED range_ = {};
  bool locked_ = false;
};

}  // namespace qud::records
