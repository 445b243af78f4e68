// RecordListLock: one operation on a record list at a time, across threads,
// processes and sessions.
//
// The lock is a LockFileEx byte-range lock, exclusive, on one byte of the lock
// file "records.lock" in the folder of the record files. The lock file is the
// one file in that folder that is not a record list; it is created on first
// use with the folder's inherited access list, holds no data (the ranges lie
// beyond its end) and is never deleted, DelRecordFile included. It is opened
// without delete sharing, so that it cannot be renamed or deleted while
// anyone holds it (a fresh file under its name would be a second lock), and
// never through a link: anything but the folder's own plain file of one
// link at its name is refused (FolderFile.h). Why this and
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
// UD_E_OPEN_FAILED and the list stays as it is. What a holder may take is
// not bounded by the library alone: its busy-file retries
// (RecordFileCalls.h, about kBusyRetryMs each) add up to about 3 s in the
// worst case (an AddRecord that retries the list's opening, a leftover new
// file and the rename), and on top of them come the caller's
// key callback, called twice (read and write), the cipher and the file
// system's own delays. A wait of 5 s covers every hold that meets no more
// than busy files; one behind a slow callback may run out.
#pragma once

#include <windows.h>

#include <cstdint>

#include "records/FolderFile.h"
#include "records/RefusedName.h"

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
    kNotLocked,  // a reader may neither open nor create the lock file
  };
  // A reader only reads the list; a writer may change it.
  enum class Mode { kReader, kWriter };

  RecordListLock() = default;
  ~RecordListLock();  // releases the range, then closes the lock file
  RecordListLock(const RecordListLock&) = delete;
  RecordListLock& operator=(const RecordListLock&) = delete;

  // Takes the lock of the list of keyId (16 bytes) for the life of this
  // object. Taken once per object. A lock file name that is refused is
  // noted in *refused (kFailed). A reader that lacks the rights to open or
  // create the lock file gets kNotLocked and reads without it.
  Result Acquire(const unsigned char* keyId, RefusedName* refused, Mode mode = Mode::kWriter);

 private:
  FolderFile file_;
  OVERLAPPED range_ = {};
  bool locked_ = false;
};

}  // namespace qud::records
