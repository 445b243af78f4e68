// Keeps a log message on its one line: the writer appends the only CR LF.
#pragma once

#include <cstddef>

namespace qud::log {

// What a carriage return or a line feed inside a message is written as: one
// visible character for one, so a message keeps its length.
constexpr wchar_t kLineBreakMask = L'?';

// Replaces every CR and LF among the first `chars` characters of `message`
// with kLineBreakMask, in place; nothing else changes.
void MaskLineBreaks(wchar_t* message, size_t chars);

}  // namespace qud::log
