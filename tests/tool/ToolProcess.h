// A program of the build folder run as a real second process, with its
// standard input on a pipe that the test writes and closes, and its
// standard output and error in files that the test reads.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tooltest {

class ToolProcess {
 public:
  // program: a file name in the build folder, or a path; outputs go to files
  // in dir.
  ToolProcess(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& dir);
  ~ToolProcess();  // closes the input; the process is killed if it still runs
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool Started() const { return process_ && process_->Started(); }
  void WriteInput(const std::string& text);
  void CloseInput();
  // The exit status, or -1 when the process is still running after timeoutMs.
  long Wait(DWORD timeoutMs = 60000) { return process_ ? process_->Wait(timeoutMs) : -1; }
  void Kill() {
    if (process_) process_->Kill();
  }
  std::string Out() const;
  std::string Err() const;
  // Polls standard output until it holds text; false after timeoutMs.
  bool WaitForOutput(const std::string& text, DWORD timeoutMs = 20000) const;

 private:
  qud::UniqueHandle input_;  // our end of the input pipe
  std::unique_ptr<qudtest::ChildProcess> process_;
  std::wstring outPath_;
  std::wstring errPath_;
};

struct ToolRun {
  long status;
  std::string out;
  std::string err;
};

// Runs quixud.exe (of the build folder, or `program`) with args to its end,
// feeding it `input`.
ToolRun RunQuixud(const std::vector<std::wstring>& args, const std::wstring& dir,
                  const std::string& input = "", const std::wstring& program = L"quixud.exe");

// The command line form of an argument (quoted when needed).
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace tooltest
