// Takes the policy area's lock and keeps it until killed, as a process that
// dies while holding the lock leaves it. Prints "taken" once it holds it.
#include <windows.h>

#include <cstdio>

int main() {
  HANDLE lock = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                           L"Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}");
  if (lock == nullptr) {
    std::printf("no lock: %lu\n", GetLastError());
    return 1;
  }
  if (WaitForSingleObject(lock, 5000) != WAIT_OBJECT_0) {
    std::printf("busy\n");
    CloseHandle(lock);
    return 1;
  }
  std::printf("taken\n");
  std::fflush(stdout);
  Sleep(INFINITE);  // the test kills this process: the lock stays taken
  return 0;
}
