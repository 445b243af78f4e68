// qudtest::ChildProcess and the test programs' main: a child holds none of
// this process's standard handles, whatever it starts ends with it (also
// when the program that started it is killed), its output reaches this
// process, and a program killed in a case has shown that case.
//
// The second processes are this program itself, running one of the
// ChildHelper cases (disabled, so only a --gtest_filter naming them with
// --gtest_also_run_disabled_tests runs them). They read their settings
// from the environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "common/Win32Owners.h"

namespace {

constexpr wchar_t kReadyVar[] = L"QUD_CHILD_READY";      // event a helper signals
constexpr wchar_t kPidFileVar[] = L"QUD_CHILD_PID_FILE";  // where it notes its child
constexpr char kOutputMarker[] = "child-output-marker";   // no line end: still buffered
constexpr char kErrorLine[] = "child-error-line";

std::wstring Env(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

bool SignalReady() {
  const qud::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, Env(kReadyVar).c_str()));
  return ready && SetEvent(ready.Get());
}

std::wstring HelperCommand(const char* helperCase) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string name(helperCase);
  return L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=ChildHelper." +
         std::wstring(name.begin(), name.end());
}

// --- the second processes --------------------------------------------------

TEST(ChildHelper, DISABLED_PrintsAndWaits) {
  std::printf("%s", kOutputMarker);
  ASSERT_TRUE(SignalReady());
  Sleep(INFINITE);
}

TEST(ChildHelper, DISABLED_Waits) { Sleep(INFINITE); }

TEST(ChildHelper, DISABLED_WritesBothStreams) {
  std::printf("%s\n", kOutputMarker);
  std::fprintf(stderr, "%s\n", kErrorLine);
}

// Starts DISABLED_Waits as its own child, notes that child's id in the pid
// file, signals ready and waits to be killed.
TEST(ChildHelper, DISABLED_StartsAChildAndWaits) {
  qudtest::ChildProcess child(HelperCommand("DISABLED_Waits"));
  ASSERT_TRUE(child.Started());
  const std::string id = std::to_string(child.Id());
  ASSERT_TRUE(qudtest::WriteFileBytes(Env(kPidFileVar), std::vector<uint8_t>(id.begin(), id.end())));
  ASSERT_TRUE(SignalReady());
  Sleep(INFINITE);
}

// --- the tests ---------------------------------------------------------------

// A pipe whose write end this process holds.
struct Pipe {
  Pipe(bool inheritable) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, inheritable ? TRUE : FALSE};
    ok = CreatePipe(read.put(), write.put(), &sa, 1 << 16) != FALSE;
    if (ok) SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0);
  }
  // Everything written until the last writer closed its end, read after
  // this process closed its own. False when a writer still holds it.
  bool ReadToEnd(std::string& out) {
    write.Reset();
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(read.Get(), nullptr, 0, nullptr, &available, nullptr)) {
        return GetLastError() == ERROR_BROKEN_PIPE;
      }
      if (available == 0) return false;
      std::string chunk(available, '\0');
      DWORD got = 0;
      if (!ReadFile(read.Get(), &chunk[0], available, &got, nullptr)) return false;
      out.append(chunk, 0, got);
    }
  }
  bool ok = false;
  qud::UniqueHandle read;
  qud::UniqueHandle write;
};

// This process's standard handles replaced for the life of the object.
class ScopedStdHandles {
 public:
  explicit ScopedStdHandles(HANDLE h)
      : in_(GetStdHandle(STD_INPUT_HANDLE)),
        out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_INPUT_HANDLE, h);
    SetStdHandle(STD_OUTPUT_HANDLE, h);
    SetStdHandle(STD_ERROR_HANDLE, h);
  }
  ~ScopedStdHandles() {
    SetStdHandle(STD_INPUT_HANDLE, in_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_ERROR_HANDLE, err_);
  }
  ScopedStdHandles(const ScopedStdHandles&) = delete;
  ScopedStdHandles& operator=(const ScopedStdHandles&) = delete;

 private:
  HANDLE in_, out_, err_;
};

class NamedEvent {
 public:
  NamedEvent() {
    static int counter = 0;
    name_ = L"qud-child-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    handle_.Reset(CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, name_.c_str()));
  }
  const std::wstring& Name() const { return name_; }
  // True when the event came before the process ended or the watchdog.
  bool WaitFor(HANDLE process) const {
    const HANDLE both[] = {handle_.Get(), process};
    return WaitForMultipleObjects(2, both, FALSE, qudtest::kWatchdogMs) == WAIT_OBJECT_0;
  }

 private:
  std::wstring name_;
  qud::UniqueHandle handle_;
};

bool Running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// Whether a child holds our standard handles, with and without handles of its
// own: our standard handles are the write end of a pipe that no one was
// meant to inherit, and the pipe must break once we close that end, while the
// child still runs.
TEST(ChildProcessTest, ChildHoldsNoneOfOurStandardHandles) {
  for (const bool ownStdio : {false, true}) {
    SCOPED_TRACE(ownStdio ? "with its own handles" : "with the default handles");
    Pipe ours(/*inheritable=*/false);
    Pipe its(/*inheritable=*/true);
    ASSERT_TRUE(ours.ok && its.ok);
    const qudtest::ChildStdio stdio{its.write.Get(), its.write.Get(), its.write.Get()};
    std::unique_ptr<qudtest::ChildProcess> child;
    {
      const ScopedStdHandles swapped(ours.write.Get());
      child = std::make_unique<qudtest::ChildProcess>(HelperCommand("DISABLED_Waits"),
                                                      ownStdio ? &stdio : nullptr);
    }
    ASSERT_TRUE(child->Started());
    its.write.Reset();
    std::string got;
    EXPECT_TRUE(ours.ReadToEnd(got)) << "the child holds this process's standard handles";
    EXPECT_TRUE(Running(child->Handle()));
  }
}

// Each case kills the program that started the helper (or lets its
// ChildProcess go) and checks that the helper's own child ends too.
// QUD_CHILD_TRIALS: how many times each case runs (default 2).
TEST(ChildProcessTest, ChildOfAChildEndsWithIt) {
  enum class End { kObjectGoes, kStarterKilled };
  const int trials = qudtest::EnvCount(L"QUD_CHILD_TRIALS", 2);
  for (int trial = 0; trial < trials; ++trial)
  for (const End end : {End::kObjectGoes, End::kStarterKilled}) {
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " +
                 (end == End::kObjectGoes ? "the ChildProcess goes" : "the starting program is killed"));
    qudtest::TempDir dir;
    NamedEvent ready;
    const qudtest::ScopedEnv readyVar(kReadyVar, ready.Name());
    const qudtest::ScopedEnv pidVar(kPidFileVar, dir / L"pid.txt");
    qud::UniqueHandle starter;   // a program outside any job, as a test program is
    qud::UniqueHandle grandchild;
    {
      std::unique_ptr<qudtest::ChildProcess> child;
      if (end == End::kObjectGoes) {
        child = std::make_unique<qudtest::ChildProcess>(HelperCommand("DISABLED_StartsAChildAndWaits"));
        ASSERT_TRUE(child->Started());
        ASSERT_TRUE(ready.WaitFor(child->Handle()));
      } else {
        const qud::UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(nul);
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        qud::UniqueHandle nulCopy;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), nul.Get(), GetCurrentProcess(), nulCopy.put(), 0,
                                    sa.bInheritHandle, DUPLICATE_SAME_ACCESS));
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = nulCopy.Get();
        PROCESS_INFORMATION pi = {};
        std::wstring cmd = HelperCommand("DISABLED_StartsAChildAndWaits");
        ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, /*bInheritHandles=*/TRUE, 0, nullptr,
                                   nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        starter.Reset(pi.hProcess);
        ASSERT_TRUE(ready.WaitFor(starter.Get()));
      }
      const std::vector<uint8_t> pid = qudtest::ReadFileBytes(dir / L"pid.txt");
      grandchild.Reset(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(std::string(pid.begin(), pid.end()))));
      ASSERT_TRUE(grandchild);
      ASSERT_TRUE(Running(grandchild.Get()));
      if (end == End::kStarterKilled) {
        ASSERT_TRUE(TerminateProcess(starter.Get(), 99));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(starter.Get(), qudtest::kWatchdogMs));
      }
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(grandchild.Get(), qudtest::kWatchdogMs))
        << "the helper's child outlived its starter";
  }
}

// What a helper writes without a line end is in the pipe before it is
// killed, and so is the case it was in.
TEST(ChildProcessTest, ProgramKilledInACaseHasShownThatCase) {
  NamedEvent ready;
  const qudtest::ScopedEnv readyVar(kReadyVar, ready.Name());
  Pipe output(/*inheritable=*/true);
  ASSERT_TRUE(output.ok);
  const qud::UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const qudtest::ChildStdio stdio{nul.Get(), output.write.Get(), output.write.Get()};
  qudtest::ChildProcess child(HelperCommand("DISABLED_PrintsAndWaits"), &stdio);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(ready.WaitFor(child.Handle()));
  child.Kill();
  std::string got;
  ASSERT_TRUE(output.ReadToEnd(got));
  EXPECT_NE(std::string::npos, got.find("[ RUN      ] ChildHelper.DISABLED_PrintsAndWaits")) << got;
  EXPECT_NE(std::string::npos, got.find(kOutputMarker)) << got;
}

// Without handles of its own, what the child writes to either stream comes
// to this process's error stream.
TEST(ChildProcessTest, ChildOutputReachesOurErrorStream) {
  Pipe ours(/*inheritable=*/false);
  ASSERT_TRUE(ours.ok);
  {
    const ScopedStdHandles swapped(ours.write.Get());
    qudtest::ChildProcess child(HelperCommand("DISABLED_WritesBothStreams"));
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(0, child.Wait(qudtest::kWatchdogMs));
  }
  std::string got;
  ASSERT_TRUE(ours.ReadToEnd(got));
  EXPECT_NE(std::string::npos, got.find(kOutputMarker)) << got;
  EXPECT_NE(std::string::npos, got.find(kErrorLine)) << got;
}

}  // namespace
