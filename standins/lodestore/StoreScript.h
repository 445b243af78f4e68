// Scripted answers of the Lodestore.dll stand-in.
//
// With env QUIX_STORE_SCRIPT=<path> set, the file is read at every call. It
// holds lines of the form
//
//   <ordinal>=<int>
//
// (ASCII, CR LF or LF; blanks around either part allowed; empty lines and
// lines starting with # ignored; <int> decimal with an optional minus sign,
// -2147483648 to 4294967295, larger unsigned values wrapping to the 32-bit
// pattern). An operation whose ordinal is listed returns that int at once,
// without doing its work: nothing is read, stored or filled. When an ordinal
// is listed more than once, the last line counts. Lines of any other form
// are ignored.
#pragma once

#include <cstdint>
#include <string>

namespace lodestore {
namespace script {

namespace detail {
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A decimal number of the whole text (blanks around it allowed).
inline bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == end) return false;
  int64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > hi + 1) return false;  // keeps the sum far from overflow
  }
  if (negative) value = -value;
  if (value < lo || value > hi) return false;
  *out = value;
  return true;
}
}  // namespace detail

// The scripted answer for ordinal in the script's bytes; false when the
// ordinal is not listed.
inline bool Find(const std::string& bytes, int ordinal, int* answer) {
  bool found = false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos) lf = bytes.size();
    const std::string line = bytes.substr(start, lf - start);
    start = lf + 1;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    int64_t key = 0, value = 0;
    if (!detail::ParseNumber(line.substr(0, eq), 0, 0xFFFF, &key) || key != ordinal) continue;
    if (!detail::ParseNumber(line.substr(eq + 1), INT32_MIN, UINT32_MAX, &value)) continue;
    *answer = static_cast<int>(static_cast<uint32_t>(value));
    found = true;
  }
  return found;
}

}  // namespace script
}  // namespace lodestore
