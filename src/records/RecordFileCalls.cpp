// The seam of the record files' calls (RecordFileCalls.h).
#include "records/RecordFileCalls.h"

namespace qud::records {

namespace {
// Zero-initialised: every entry starts as "the system's own".
RecordFileCalls g_calls;
}  // namespace

RecordFileCalls& RecordFileCallTable() { return g_calls; }
void ResetRecordFileCalls() { g_calls = RecordFileCalls{}; }

RecordFileCalls Calls() {
  RecordFileCalls c;
  c.createFile = Pick(g_calls.createFile, &::CreateFileW);
  c.readFile = Pick(g_calls.readFile, &::ReadFile);
  c.writeFile = Pick(g_calls.writeFile, &::WriteFile);
  c.flushFileBuffers = Pick(g_calls.flushFileBuffers, &::FlushFileBuffers);
  c.getSecurityInfo = Pick(g_calls.getSecurityInfo, &::GetSecurityInfo);
  c.setSecurityInfo = Pick(g_calls.setSecurityInfo, &::SetSecurityInfo);
  c.getFileInformationByHandleEx =
      Pick(g_calls.getFileInformationByHandleEx, &::GetFileInformationByHandleEx);
  c.setFileInformationByHandle =
      Pick(g_calls.setFileInformationByHandle, &::SetFileInformationByHandle);
  c.sleep = Pick(g_calls.sleep, &::Sleep);
  c.encryptData = Pick(g_calls.encryptData, &::CkEncryptData);
  c.decryptData = Pick(g_calls.decryptData, &::CkDecryptData);
  return c;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
bool IsSharingConflict(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
bool IsBusyForRename(DWORD error) {
  return IsSharingConflict(error) || error == ERROR_ACCESS_DENIED;
}

}  // namespace qud::records
