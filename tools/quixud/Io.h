// The tool's standard streams behind small interfaces, so that command
// parsing and dispatch run in tests against strings.
#pragma once

#include <string>

namespace quixud {

class OutStream {
 public:
  virtual ~OutStream() = default;
  virtual void Write(const std::wstring& text) = 0;
  void Line(const std::wstring& text) { Write(text + L"\n"); }
};

class InStream {
 public:
  virtual ~InStream() = default;
  // One line without its line end; false at the end of the input.
  virtual bool ReadLine(std::wstring* line) = 0;
  // True when a person can answer on it (a console), not a pipe or file.
  virtual bool IsTerminal() const { return false; }
};

struct Io {
  OutStream& out;
  OutStream& err;
  InStream& in;
};

// Streams over strings, for tests.
class StringOut : public OutStream {
 public:
  void Write(const std::wstring& text) override { text_ += text; }
  const std::wstring& Text() const { return text_; }

 private:
  std::wstring text_;
};

class StringIn : public InStream {
 public:
  explicit StringIn(std::wstring text = L"") : text_(std::move(text)) {}
  bool ReadLine(std::wstring* line) override;

 private:
  std::wstring text_;
  size_t pos_ = 0;
};

}  // namespace quixud
