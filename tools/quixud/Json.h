// A writer of one compact JSON document, for the --json output of the
// inspecting commands (schema: `quixud help json`). Free of windows.h; text
// is 16-bit code units, written out as UTF-8 by the standard streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quixud {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object.
  JsonWriter& Key(const std::wstring& name);
  JsonWriter& String(const std::wstring& value);
  JsonWriter& Number(long long value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Key and value in one step.
  JsonWriter& Field(const std::wstring& name, const std::wstring& value) { return Key(name).String(value); }
  JsonWriter& Field(const std::wstring& name, const wchar_t* value) { return Key(name).String(value); }
  JsonWriter& Field(const std::wstring& name, long long value) { return Key(name).Number(value); }
  JsonWriter& Field(const std::wstring& name, int value) { return Key(name).Number(value); }
  JsonWriter& Field(const std::wstring& name, uint32_t value) { return Key(name).Number(value); }
  JsonWriter& Field(const std::wstring& name, bool value) { return Key(name).Bool(value); }

  // The document; every object and array must be closed.
  const std::wstring& Text() const { return text_; }

 private:
  void BeforeValue();
  std::wstring text_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

// A JSON string literal of text, quotes included.
std::wstring JsonQuote(const std::wstring& text);

}  // namespace quixud
