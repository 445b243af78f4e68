#include "ConsoleIo.h"

#include "Text.h"

namespace quixud {

namespace {
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}
}  // namespace

StdOut::StdOut(DWORD which) : handle_(GetStdHandle(which)), console_(IsConsole(handle_)) {}

void StdOut::Write(const std::wstring& text) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || text.empty()) return;
  if (console_) {
    DWORD written = 0;
    WriteConsoleW(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = ToUtf8(text);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return;  // a closed pipe: the reader has gone, nothing to tell it
    }
    done += written;
  }
}

StdIn::StdIn() : handle_(GetStdHandle(STD_INPUT_HANDLE)), console_(IsConsole(handle_)) {}

bool StdIn::ReadLine(std::wstring* line) {
  if (!Present()) return false;
  if (console_) {
    std::wstring text;
    for (;;) {
      wchar_t c = 0;
      DWORD got = 0;
      if (!ReadConsoleW(handle_, &c, 1, &got, nullptr) || got == 0) {
        if (text.empty()) return false;
        break;
      }
      if (c == 0x1A && text.empty()) return false;  // Ctrl-Z: end of input
      if (c == L'\n') break;
      if (c != L'\r') text += c;
    }
    *line = text;
    return true;
  }
  // A file or pipe: one byte at a time, so that nothing after the line is
  // taken from the stream.
  std::string bytes;
  for (;;) {
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, &c, 1, &got, nullptr) || got == 0) {
      if (bytes.empty()) return false;
      break;
    }
    if (c == '\n') break;
    if (c != '\r') bytes += c;
  }
  *line = FromUtf8(bytes.data(), bytes.size());
  return true;
}

}  // namespace quixud
