// Keeps a log line on its one line, in the bytes that reach the file: the
// writer appends the only CR LF.
#pragma once

#include <cstddef>

namespace qud::log {

// What a control byte inside a line is written as: one visible byte for
// one, so a line keeps its length.
constexpr char kControlMask = '?';

// Replaces every control byte (below 0x20, and 0x7F) but tab among the
// first `count` bytes of `line`, text in the system's ANSI code page, with
// kControlMask, in place. A tab can neither end a line nor start one. The trail byte of a double-byte character is left alone: it is
// part of that character, not a control of its own.
void MaskControlBytes(char* line, size_t count);

}  // namespace qud::log
