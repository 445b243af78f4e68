#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qudtest {

// Cuts the program's path at its last backslash, so C:\t\a.exe gives C:\t; callers add their own
// separator.
std::wstring BinDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  return p.substr(0, p.find_last_of(L'\\'));
}

// Works depth first, because RemoveDirectoryW refuses a folder that still has content. Failures
// are ignored, so a file that is still held open leaves its folder chain behind.
static void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  const qud::UniqueFind h(FindFirstFileW((dir + L"\\*").c_str(), &fd));
  if (h) {
    do {
      std::wstring name = fd.cFileName;
      // Following these two entries would recurse into the same folder again or climb out of the
      // tree.
      if (name == L"." || name == L"..") continue;
      std::wstring full = dir + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        // DeleteFileW fails on a read-only file, so the attribute is cleared first.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(h.Get(), &fd));
  }
  RemoveDirectoryW(dir.c_str());
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  wchar_t name[64];
  // The process id separates programs running at once, the counter separates objects within one
  // program, and the tick count guards against a reused process id. GetTempPathW ends its result
  // with a backslash, so the name is appended directly.
  swprintf(name, 64, L"qudtest-%lu-%u-%lu", GetCurrentProcessId(), counter++, GetTickCount());
  path_ = std::wstring(base) + name;
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() { RemoveTree(path_); }

ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  // On success n is the length without the terminator; for a value that does not fit it is the
  // size needed, which the upper bound rejects.
  if (n > 0 && n < 32768) {
    had_ = true;
    old_.assign(buf, n);
  }
  SetEnvironmentVariableW(name, value.c_str());
}

// A null value deletes the variable, which is how one that was not there before is restored.
ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

// Copies what a child writes to its output pipe to this process's error
// stream, on a thread of its own that ends when every writer has closed the
// pipe. Shared by the ChildProcess and the thread, so that a thread still
// blocked when the ChildProcess goes (a writer outside the child's job) stays
// valid.
struct OutputForwarder {
  qud::UniqueHandle readEnd;
  HANDLE target = nullptr;
  qud::UniqueHandle thread;

  static DWORD WINAPI Run(void* param) {
    // Takes over the heap-allocated reference made by the ChildProcess constructor, so it is
    // dropped when the thread returns.
    const std::unique_ptr<std::shared_ptr<OutputForwarder>> self(
        static_cast<std::shared_ptr<OutputForwarder>*>(param));
    char buf[4096];
    DWORD got = 0;
    while (ReadFile((*self)->readEnd.Get(), buf, sizeof buf, &got, nullptr) && got > 0) {
      DWORD wrote = 0;
      WriteFile((*self)->target, buf, got, &wrote, nullptr);
    }
    return 0;
  }
};

namespace {
// How long a ChildProcess waits at its end for the last of the child's
// output: every writer has been killed by then, so only a pipe held outside
// the child's job makes it wait this long.
constexpr DWORD kForwarderEndMs = 10000;

// Inheritable handles exist only while one child is being created, so no
// other child of this process picks them up.
std::mutex g_creating;
}  // namespace

// Each early return leaves process_ empty, which is what Started() reports and what makes Wait()
// return -1.
ChildProcess::ChildProcess(const std::wstring& commandLine, const ChildStdio* stdio) {
  // Declared first and so destroyed last: the local inheritable handles are closed before the next
  // creation may begin.
  const std::lock_guard<std::mutex> creating(g_creating);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, /*bInheritHandle=*/TRUE};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  qud::UniqueFile nul;
  qud::UniqueHandle readEnd;
  qud::UniqueHandle writeEnd;
  if (stdio != nullptr) {
    si.hStdInput = stdio->input;
    si.hStdOutput = stdio->output;
    si.hStdError = stdio->error;
  } else {
    nul.Reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul || !CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return;
    // CreatePipe made both ends inheritable, but the child is meant to get just the write end.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    si.hStdInput = nul.Get();
    si.hStdOutput = writeEnd.Get();
    si.hStdError = writeEnd.Get();
  }
  job_.Reset(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job_ || !SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits)) {
    return;
  }
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets a modifiable copy.
  std::wstring cmd = commandLine;
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, /*bInheritHandles=*/TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &si, &pi)) {
    return;
  }
  const qud::UniqueHandle thread(pi.hThread);
  qud::UniqueHandle process(pi.hProcess);
  if (!AssignProcessToJobObject(job_.Get(), process.Get())) {
    // A child of a process that is itself a ChildProcess is already in that
    // process's job (jobs do not nest here), which ends it just as well.
    BOOL inJob = FALSE;
    // A null job asks whether the process is in any job at all. If it is in none, nothing would
    // end its descendants, so it is killed while still suspended.
    if (!IsProcessInJob(process.Get(), nullptr, &inJob) || !inJob) {
      TerminateProcess(process.Get(), 99);
      return;
    }
  }
  if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.Get(), 99);
    return;
  }
  process_ = std::move(process);
  id_ = pi.dwProcessId;
  if (readEnd) {
    auto forwarder = std::make_shared<OutputForwarder>();
    forwarder->readEnd = std::move(readEnd);
    forwarder->target = GetStdHandle(STD_ERROR_HANDLE);
    // The thread needs a reference of its own that outlives this constructor. Run frees it; if no
    // thread was created, it is freed here. The local writeEnd closes on return, without which the
    // pipe would never report its end.
    auto* ref = new std::shared_ptr<OutputForwarder>(forwarder);
    forwarder->thread.Reset(CreateThread(nullptr, 0, &OutputForwarder::Run, ref, 0, nullptr));
    if (!forwarder->thread) delete ref;
    forwarder_ = std::move(forwarder);
  }
}

ChildProcess::~ChildProcess() {
  // Needed besides ending the job: a child that could not be assigned is not a member of job_.
  if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) Kill();
  // Whatever the child started goes with it.
  if (job_) TerminateJobObject(job_.Get(), 99);
  // Comes after the kills, since the thread ends once the pipe's writers are gone. Waiting lets
  // the last output through.
  if (forwarder_ && forwarder_->thread) WaitForSingleObject(forwarder_->thread.Get(), kForwarderEndMs);
}

// A time-out leaves the child running, so Wait may be called again. A child that never started
// also gives -1.
long ChildProcess::Wait(DWORD timeoutMs) {
  if (!process_) return -1;
  if (WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  return static_cast<long>(code);
}

void ChildProcess::Kill() {
  if (process_) {
    TerminateProcess(process_.Get(), 99);
    // TerminateProcess returns before the process is gone; the wait lets its handles be released
    // first.
    WaitForSingleObject(process_.Get(), 10000);
  }
}

// On a time-out the result is -1, and the child is killed as the local object goes.
long RunAndWait(const std::wstring& commandLine, DWORD timeoutMs) {
  ChildProcess child(commandLine);
  return child.Wait(timeoutMs);
}

// A file that cannot be opened and an empty file both give an empty vector. Sharing is for reading
// alone, so the open fails while another handle has write access.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> out;
  const qud::UniqueFile h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return out;
  DWORD size = GetFileSize(h.Get(), nullptr);
  out.resize(size);
  DWORD got = 0;
  if (size > 0) ReadFile(h.Get(), out.data(), size, &got, nullptr);
  // Trims to what was really read; a failed read leaves nothing.
  out.resize(got);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  const qud::UniqueFile h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD wrote = 0;
  // With no bytes the write is skipped and wrote stays 0, which equals the size, so creating an
  // empty file counts as success.
  BOOL ok = bytes.empty() ||
            WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  return ok && wrote == bytes.size();
}

// Also true for a folder, as any attributes count.
bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Counts this process's open handles by asking the handle table of this
// process alone: each value 4, 8, 12, ... is tried with GetHandleInformation,
// and the walk ends after kHandleGap invalid values in a row. Wine 8 hands
// out the lowest free values, so a table of n handles has no gap that long.
// The system's handle list (NtQuerySystemInformation, class 16) is not asked:
// Wine 8's server reads past the table of a process that has just started
// (its table still empty) and dies, taking every program of the prefix with
// it. GetProcessHandleCount returns 0 under this Wine.
long CountProcessHandles() {
  constexpr uintptr_t kHandleStep = 4;
  constexpr uintptr_t kHandleGap = 1024;
  const DWORD savedError = GetLastError();
  long n = 0;
  uintptr_t invalidInARow = 0;
  for (uintptr_t value = kHandleStep; invalidInARow < kHandleGap; value += kHandleStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++n;
      invalidInARow = 0;
    } else {
      ++invalidInARow;
    }
  }
  SetLastError(savedError);
  return n;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call measures and the second converts. The explicit length keeps a terminator out of
  // the count: a single U+00E9 gives n = 2.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

unsigned ExpectedCodePage() {
  wchar_t text[16] = {};
  if (GetEnvironmentVariableW(L"QUD_TEST_ACP", text, 16) == 0) return 0;
  // Text that does not start with a number also gives 0.
  return static_cast<unsigned>(wcstoul(text, nullptr, 10));
}

std::string AnsiImage(const std::wstring& text) {
  if (text.empty()) return std::string();
  // Four bytes per UTF-16 unit leaves room for multibyte code pages, so one call is enough. Three
  // ASCII letters get 12 bytes, cut to 3 afterwards.
  std::string bytes(text.size() * 4, '\0');
  const int n = WideCharToMultiByte(CP_ACP, /*dwFlags=*/0, text.data(), static_cast<int>(text.size()), &bytes[0],
                                    static_cast<int>(bytes.size()), /*lpDefaultChar=*/nullptr,
                                    /*lpUsedDefaultChar=*/nullptr);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

int EnvCount(const wchar_t* name, int fallback) {
  wchar_t text[32] = {};
  const DWORD n = GetEnvironmentVariableW(name, text, 32);
  // A result of 32 or more is the size needed, meaning that text does not hold the value.
  if (n == 0 || n >= 32) return fallback;
  // _wtoi reads leading digits and gives 0 for none, so "20" yields 20, while "0", "-5" and "abc"
  // yield the fallback.
  const int value = _wtoi(text);
  return value > 0 ? value : fallback;
}

}  // namespace qudtest
