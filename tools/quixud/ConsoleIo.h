// The process's standard streams. A console gets UTF-16 through the console
// functions; a file or pipe gets UTF-8 bytes.
#pragma once

#include <windows.h>

#include "Io.h"

namespace quixud {

class StdOut : public OutStream {
 public:
  explicit StdOut(DWORD which);  // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
  void Write(const std::wstring& text) override;

 private:
  HANDLE handle_;  // the process's own; not closed here
  bool console_;
};

class StdIn : public InStream {
 public:
  StdIn();
  bool ReadLine(std::wstring* line) override;
  // False when the process has no standard input at all.
  bool Present() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  bool IsTerminal() const override { return console_; }

 private:
  HANDLE handle_;  // the process's own; not closed here
  bool console_;
};

}  // namespace quixud
