// Keeps a log line on its one line, in the bytes that reach the file: the
// writer appends the only CR LF.
#pragma once

#include <cstddef>

namespace qud::log {

// What a control byte inside a line is written as: one visible byte for
// one, so a line keeps its length.
constexpr char kControlMask = '?';

// The controls of Unicode beyond those of ASCII: the C1 controls (U+0085
// next line, U+009B the 8-bit escape introducer, which terminals and log
// viewers act upon) and the line and paragraph separators. A code page that
// holds them (UTF-8) would hand them to the file as they are.
constexpr bool IsUnicodeControl(wchar_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Replaces each of them among the first `count` units of `line`, before the
// conversion, with one kControlMask, in place.
void MaskUnicodeControls(wchar_t* line, size_t count);

// Replaces every control byte (below 0x20, and 0x7F) but tab among the
// first `count` bytes of `line`, text in the system's ANSI code page, with
// kControlMask, in place. A tab can neither end a line nor start one. The
// trail byte of a double-byte character is left alone: it is
// part of that character, not a control of its own.
void MaskControlBytes(char* line, size_t count);

}  // namespace qud::log
