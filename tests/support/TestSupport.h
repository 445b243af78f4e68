// Helpers shared by the test programs: a fresh folder per test, scoped
// environment settings, second processes, file bytes, handle counts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Win32Owners.h"

namespace qudtest {

// The folder that holds the running program (and every built binary).
std::wstring BinDir();

// The upper bound of a timed check: a call that waits for a lock or retries
// a busy file returns well within it however loaded the machine is. Only a
// call that never returns fails it; how long a call should take is the
// lower bound's business, and speed the benchmark's.
constexpr unsigned kWatchdogMs = 30000;

// A fresh, empty folder, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// The standard handles a child is given (inheritable, owned by the caller,
// which may close them once the child has started).
struct ChildStdio {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

struct OutputForwarder;

// A second process started from a command line; killed, with every process
// it started in turn, when the object goes away or this process ends (the
// child runs in a job object that kills its members when its last handle
// closes, and the system closes that handle when this process dies).
//
// The child never gets this process's standard handles, which under Wine it
// would otherwise keep even without inheritance (and a test runner waits on
// them for as long as any holder lives): with `stdio` it gets those handles
// and no others of this process; without, its input is NUL and its output
// and errors come through a pipe of its own to this process's error stream.
class ChildProcess {
 public:
  explicit ChildProcess(const std::wstring& commandLine, const ChildStdio* stdio = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Started() const { return static_cast<bool>(process_); }
  // Waits up to timeoutMs; returns the exit code, or -1 on time-out.
  long Wait(DWORD timeoutMs = 60000);
  // Ends the child alone (its own children live on until the object goes).
  void Kill();
  HANDLE Handle() const { return process_.Get(); }
  DWORD Id() const { return id_; }

 private:
  qud::UniqueHandle job_;
  qud::UniqueHandle process_;
  DWORD id_ = 0;
  // Copies the child's output to this process's error stream.
  std::shared_ptr<OutputForwarder> forwarder_;
};

// Runs a program of the build folder to its end and returns its exit code.
long RunAndWait(const std::wstring& commandLine, DWORD timeoutMs = 60000);

std::vector<uint8_t> ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::wstring& path);

// The number of handles the calling process holds, found by probing its own
// handle values (never from the system's handle list: see TestSupport.cpp).
long CountProcessHandles();

// A count from the environment (trials of a kill loop, length of a stress
// run): `fallback` when the variable is unset or not a positive number.
int EnvCount(const wchar_t* name, int fallback);

// UTF-16 to UTF-8, for readable assertion messages.
std::string Narrow(const std::wstring& text);

// The ANSI code page that run-under-codepage.sh set for this program
// (QUD_TEST_ACP), 0 when none was named.
unsigned ExpectedCodePage();

// What an ANSI file or log line holds for a text: the system's best-fit
// conversion of the whole text to the ANSI code page, as the profile
// functions and the log writer make it.
std::string AnsiImage(const std::wstring& text);

}  // namespace qudtest
