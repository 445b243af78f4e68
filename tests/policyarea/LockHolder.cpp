// A second process that holds the policy area's lock: takes it, signals the
// event named by argument 1, waits (at most 60 s) for the event named by
// argument 2, then releases the lock. Exit code 0 when all went so.
#include <windows.h>

#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 10;
  qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaLockName));
  if (!lock) return 11;
  qud::UniqueHandle held(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
  qud::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  if (!held || !release) return 12;
  if (WaitForSingleObject(lock.Get(), 10000) != WAIT_OBJECT_0) return 13;
  SetEvent(held.Get());
  const DWORD waited = WaitForSingleObject(release.Get(), 60000);
  SetEvent(lock.Get());
  return waited == WAIT_OBJECT_0 ? 0 : 14;
}
