// A program of the build folder run as a real second process, with its
// standard input on a pipe that the test writes and closes, and its
// standard output and error in files that the test reads.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tooltest {

class ToolProcess {
 public:
  // program: a file name in the build folder; outputs go to files in dir.
  ToolProcess(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& dir);
  ~ToolProcess();  // kills the process if it still runs
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  void WriteInput(const std::string& text);
  void CloseInput();
  // The exit status, or -1 when the process is still running after timeoutMs.
  long Wait(DWORD timeoutMs = 60000);
  void Kill();
  std::string Out() const;
  std::string Err() const;
  // Polls standard output until it holds text; false after timeoutMs.
  bool WaitForOutput(const std::string& text, DWORD timeoutMs = 20000) const;

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;  // our end of the input pipe
  std::wstring outPath_;
  std::wstring errPath_;
};

struct ToolRun {
  long status;
  std::string out;
  std::string err;
};

// Runs quixud.exe with args to its end, feeding it `input`.
ToolRun RunQuixud(const std::vector<std::wstring>& args, const std::wstring& dir,
                  const std::string& input = "");

// The command line form of an argument (quoted when needed).
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace tooltest
