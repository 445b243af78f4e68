// The test seam of the record files: the Win32 file calls and Corekit's
// cipher calls that the record files and their lock file make, and the
// bounded retries on busy files.
//
// Every call on one of the record folder's names after it was opened goes
// through the handle of that opening (FolderFile.h): there is no entry for a
// call by name other than the opening itself.
//
// Busy files: a sharing violation when a record file is opened is retried
// every kBusyRetryStepMs for about kBusyRetryMs (programs such as scanners
// and backup open files for a moment behind our back), and so is the access
// denial that a rename over a file held open gives. After that the file
// counts as busy: UD_E_OPEN_FAILED, and the file stays as it is.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include "Corekit.h"

namespace qud::records {

constexpr DWORD kBusyRetryStepMs = 50;
constexpr DWORD kBusyRetries = 20;  // 20 x 50 ms: about one second
constexpr DWORD kBusyRetryMs = kBusyRetryStepMs * kBusyRetries;

// A null entry means the system's (or Corekit's) own function. Tests set
// entries to force a failure and call ResetRecordFileCalls() when done. Not
// for use while other threads work on record files.
struct RecordFileCalls {
  decltype(&::CreateFileW) createFile;
  decltype(&::ReadFile) readFile;
  decltype(&::WriteFile) writeFile;
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::GetSecurityInfo) getSecurityInfo;  // through the list's opening
  decltype(&::SetSecurityInfo) setSecurityInfo;
  decltype(&::GetFileInformationByHandleEx) getFileInformationByHandleEx;
  // Attributes, deletion and rename of an opened name.
  decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
  decltype(&::Sleep) sleep;  // between retries of a busy file
  decltype(&::CkEncryptData) encryptData;
  decltype(&::CkDecryptData) decryptData;
};
RecordFileCalls& RecordFileCallTable();
void ResetRecordFileCalls();

// The entry if set, else the system's own.
template <typename Fn>
Fn Pick(Fn override, Fn system) {
  return override != nullptr ? override : system;
}
// The current calls, each the seam's entry or the system's own.
RecordFileCalls Calls();

bool IsMissing(DWORD error);
// Another opener holds the file without sharing with us.
bool IsSharingConflict(DWORD error);
// A rename over a file that someone holds open fails with
// ERROR_ACCESS_DENIED rather than a sharing violation.
bool IsBusyForRename(DWORD error);

// Runs attempt() until it succeeds, or fails with an error that busy()
// refuses, or kBusyRetries retries have failed. The last error stays as the
// last attempt left it.
template <typename Attempt>
bool RetryWhileBusy(Attempt attempt, bool (*busy)(DWORD)) {
  for (DWORD retry = 0;; ++retry) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!busy(error) || retry == kBusyRetries) return false;
    Calls().sleep(kBusyRetryStepMs);
    SetLastError(error);
  }
}

}  // namespace qud::records
