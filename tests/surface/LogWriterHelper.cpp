// The second processes of the log writer tests.
//
//   write <writer> <lines> <go event> <stats file> [fallback]
//       Waits for go, then logs <lines> lines (LogLines.h), timing each
//       call and its wait for the exclusion (from the call's start to the
//       moment it holds it). Writes "worst_wait_us W worst_call_us C
//       dropped D" to <stats file>. With "fallback": the log mutex can be
//       neither opened nor created, so the byte lock serves.
//   hold <held event>
//       Logs one line and stops between taking the exclusion and writing:
//       signals held and sleeps until it is killed.
//   lock <held event> <release event>
//       Opens the log for reading (ordinary sharing), locks every byte of
//       it, signals held, and ends when release is signalled (at most 120 s).
// Exit codes: 0 success, 1 usage, 2 an operation failed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "LogLines.h"
#include "common/Win32Owners.h"
#include "surface/LogExclusion.h"
#include "surface/UdWriteLog.h"

namespace {

double NowUs() {
  static const double perUs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1e6;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perUs;
}

double g_callStart = 0;
double g_heldAt = 0;
bool g_held = false;
HANDLE g_heldEvent = nullptr;

void NoteHeld(qud::log::LogHeld) {
  g_heldAt = NowUs();
  g_held = true;
}

HANDLE WINAPI NoMutex(DWORD, BOOL, LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}
HANDLE WINAPI NoNewMutex(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

int Write(int writer, int lines, const wchar_t* go, const wchar_t* stats, bool fallback) {
  const qud::UniqueHandle goEvent(OpenEventW(SYNCHRONIZE, FALSE, go));
  if (!goEvent) return 2;
  qud::log::LogCalls& calls = qud::log::LogCallTable();
  calls.holding = &NoteHeld;
  if (fallback) {
    calls.openMutex = &NoMutex;
    calls.createMutex = &NoNewMutex;
  }
  if (WaitForSingleObject(goEvent.Get(), 60000) != WAIT_OBJECT_0) return 2;
  double worstWait = 0, worstCall = 0;
  int dropped = 0;
  for (int n = 0; n < lines; ++n) {
    const std::string text = logtest::Message(writer, n);
    const std::wstring message(text.begin(), text.end());
    g_held = false;
    g_callStart = NowUs();
    UdWriteLog(L"%s", message.c_str());
    const double end = NowUs();
    if (!g_held) ++dropped;
    if (g_held && g_heldAt - g_callStart > worstWait) worstWait = g_heldAt - g_callStart;
    if (end - g_callStart > worstCall) worstCall = end - g_callStart;
  }
  FILE* out = _wfopen(stats, L"w");
  if (out == nullptr) return 2;
  std::fprintf(out, "worst_wait_us %.0f worst_call_us %.0f dropped %d\n", worstWait, worstCall, dropped);
  std::fclose(out);
  return 0;
}

void StopHolding(qud::log::LogHeld) {
  SetEvent(g_heldEvent);
  Sleep(INFINITE);
}

int Hold(const wchar_t* held) {
  g_heldEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, held);
  if (g_heldEvent == nullptr) return 2;
  qud::log::LogCallTable().holding = &StopHolding;
  UdWriteLog(L"the line of a writer that dies holding the exclusion");
  return 2;  // never reached: the holder is killed
}

int Lock(const wchar_t* held, const wchar_t* release) {
  const qud::UniqueHandle heldEvent(OpenEventW(EVENT_MODIFY_STATE, FALSE, held));
  const qud::UniqueHandle releaseEvent(OpenEventW(SYNCHRONIZE, FALSE, release));
  if (!heldEvent || !releaseEvent) return 2;
  const qud::UniqueFile log(CreateFileW(L"c:\\log\\vantrel\\okr\\UserData.log", GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) return 2;
  OVERLAPPED range = {};
  if (!LockFileEx(log.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &range))
    return 2;
  SetEvent(heldEvent.Get());
  const DWORD waited = WaitForSingleObject(releaseEvent.Get(), 120000);
  UnlockFileEx(log.Get(), 0, MAXDWORD, MAXDWORD, &range);
  return waited == WAIT_OBJECT_0 ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if ((argc == 6 || argc == 7) && std::wcscmp(argv[1], L"write") == 0)
    return Write(_wtoi(argv[2]), _wtoi(argv[3]), argv[4], argv[5], argc == 7 && std::wcscmp(argv[6], L"fallback") == 0);
  if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2]);
  if (argc == 4 && std::wcscmp(argv[1], L"lock") == 0) return Lock(argv[2], argv[3]);
  return 1;
}
