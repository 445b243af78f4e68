/*
 * Starts a program with its input on a pipe and its output in two files, then lets a test feed it,
 * wait for it and read back what it wrote. The constructor does all the setup; each later read
 * opens the file afresh, so output can be examined while the child runs. The input must be closed
 * before waiting on a child that reads to the end of its input.
 */
#include "ToolProcess.h"

#include <atomic>

#include "TestSupport.h"

namespace tooltest {

namespace {
// Shared with the child, which may still be writing the file.
std::string ReadWhole(const std::wstring& path) {
  const qud::UniqueFile h(CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return "";
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h.Get(), buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  return text;
}

HANDLE InheritableFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, /*bInheritHandle=*/TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

// Backslashes are literal unless a quote follows them, so they are counted and written once the
// next character is known. An empty argument becomes "", as it would otherwise vanish from the
// command line.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote gives 1 * 2 + 1 = 3, so x\"y becomes "x\\\"y".
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

ToolProcess::ToolProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         const std::wstring& dir) {
  // Shared by all instances, so processes using the same dir get separate files.
  static std::atomic<unsigned> counter{0};
  const std::wstring stem = dir + L"\\proc" + std::to_wstring(counter++);
  outPath_ = stem + L".out";
  errPath_ = stem + L".err";
  const bool path = program.find(L'\\') != std::wstring::npos;
  std::wstring command = QuoteArgument(path ? program : qudtest::BinDir() + L"\\" + program);
  for (const std::wstring& a : args) command += L" " + QuoteArgument(a);

  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, /*bInheritHandle=*/TRUE};
  qud::UniqueHandle readEnd;
  // On failure process_ stays null and Started() is false.
  if (!CreatePipe(readEnd.put(), input_.put(), &sa, 0)) return;
  // Only the child's end is inherited: the pipe ends when we close ours.
  SetHandleInformation(input_.Get(), HANDLE_FLAG_INHERIT, 0);
  const qud::UniqueFile out(InheritableFile(outPath_));
  const qud::UniqueFile err(InheritableFile(errPath_));
  const qudtest::ChildStdio stdio{readEnd.Get(), out.Get(), err.Get()};
  process_ = std::make_unique<qudtest::ChildProcess>(command, &stdio);
}

ToolProcess::~ToolProcess() { CloseInput(); }

void ToolProcess::WriteInput(const std::string& text) {
  DWORD written = 0;
  if (input_) WriteFile(input_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ToolProcess::CloseInput() { input_.Reset(); }

std::string ToolProcess::Out() const { return ReadWhole(outPath_); }
std::string ToolProcess::Err() const { return ReadWhole(errPath_); }

bool ToolProcess::WaitForOutput(const std::string& text, DWORD timeoutMs) const {
  const DWORD start = GetTickCount();
  for (;;) {
    if (Out().find(text) != std::string::npos) return true;
    // The unsigned difference stays right when the tick count wraps to zero.
    if (GetTickCount() - start > timeoutMs) return false;
    if (Started() && WaitForSingleObject(process_->Handle(), 0) == WAIT_OBJECT_0) {
      // The child may have written between the read above and its exit, so the file is read once
      // more.
      return Out().find(text) != std::string::npos;
    }
    Sleep(20);
  }
}

ToolRun RunQuixud(const std::vector<std::wstring>& args, const std::wstring& dir, const std::string& input,
                  const std::wstring& program) {
  ToolProcess p(program, args, dir);
  // -2 tells a failed start from the -1 of a timed-out wait.
  if (!p.Started()) return {-2, "", "not started"};
  p.WriteInput(input);
  p.CloseInput();
  const long status = p.Wait();
  return {status, p.Out(), p.Err()};
}

}  // namespace tooltest
