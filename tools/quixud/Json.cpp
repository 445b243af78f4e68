/*
 * Builds JSON text by appending to one string as the calls arrive, so the calls must come in
 * document order. A stack with one flag per open container decides where commas go, and afterKey_
 * marks a member whose value is still due. Nesting mistakes are caught only by assertions.
 */
#include "Json.h"

#include <cassert>

namespace quixud {

std::wstring JsonQuote(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (static_cast<uint16_t>(c) < 0x20) {
          out += L"\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + L"\"";
}

// Runs before each key, value or opening bracket. For {"a":1,"b":2} the key a finds the flag true
// and clears it, the 1 follows a key and adds nothing, and the key b finds the flag false and
// writes the comma.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += L",";
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  // Must come before the push, so that the comma is judged by the enclosing container's flag and
  // not by the new one.
  BeforeValue();
  text_ += L"{";
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  assert(!first_.empty() && !afterKey_);
  first_.pop_back();
  text_ += L"}";
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_ += L"[";
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  assert(!first_.empty() && !afterKey_);
  first_.pop_back();
  text_ += L"]";
  return *this;
}

JsonWriter& JsonWriter::Key(const std::wstring& name) {
  assert(!afterKey_);
  BeforeValue();
  text_ += JsonQuote(name) + L":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::wstring& value) {
  BeforeValue();
  text_ += JsonQuote(value);
  return *this;
}

JsonWriter& JsonWriter::Number(long long value) {
  BeforeValue();
  text_ += std::to_wstring(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? L"true" : L"false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += L"null";
  return *this;
}

}  // namespace quixud
