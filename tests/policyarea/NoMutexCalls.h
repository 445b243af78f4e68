// The lock's seam set as for a process that finds no mutex of the lock and
// may not create one (an owner that predates it, no right to create global
// objects): the take is then the event and the record alone.
#pragma once

#include <windows.h>

#include "policyarea/AreaLock.h"

namespace areatest {

inline HANDLE WINAPI NoMutexOpen(DWORD, BOOL, LPCWSTR) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}
inline HANDLE WINAPI NoMutexCreate(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}
// Drops this process's mutex handle and makes it find none from now on;
// ResetAreaLockCalls() undoes it.
inline void TakeWithoutMutex() {
  ResetAreaLockCalls();
  AreaLockCallTable().openMutex = &NoMutexOpen;
  AreaLockCallTable().createMutex = &NoMutexCreate;
}

}  // namespace areatest
