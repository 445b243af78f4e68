// Starts `quixud host` on a console of its own, presses Ctrl-C once the host
// holds the areas, and waits for the host to end. Its exit status is the
// host's (or 90 and up for a failure of its own); the host's output is in
// the file named by the first argument.
//
// Ctrl-C reaches every process of a console, so this program gets a console
// of its own, where it and the host are alone, and survives the key itself.
#include <windows.h>

#include <string>

namespace {
BOOL WINAPI Survive(DWORD) { return TRUE; }

bool OutputHas(const wchar_t* path, const char* text) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string content;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  CloseHandle(h);
  return content.find(text) != std::string::npos;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 90;
  FreeConsole();
  if (!AllocConsole()) return 91;
  SetConsoleCtrlHandler(Survive, TRUE);

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  dir.resize(dir.find_last_of(L'\\'));
  std::wstring command = L"\"" + dir + L"\\quixud.exe\" host --ignore-stdin --seconds 60";

  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, /*bInheritHandle=*/TRUE};
  HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 92;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, /*bInheritHandles=*/TRUE, 0,
                                      nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!started) return 93;
  CloseHandle(pi.hThread);

  int status = 94;
  for (int i = 0; i < 1000 && !OutputHas(argv[1], "host: holding"); ++i) Sleep(20);
  if (OutputHas(argv[1], "host: holding") && GenerateConsoleCtrlEvent(CTRL_C_EVENT, /*dwProcessGroupId=*/0) &&
      WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    status = static_cast<int>(code);
  } else {
    TerminateProcess(pi.hProcess, 95);
    WaitForSingleObject(pi.hProcess, 10000);
  }
  CloseHandle(pi.hProcess);
  return status;
}
