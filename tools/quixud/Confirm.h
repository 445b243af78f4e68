// The question quixud asks on standard input before a step that cannot be
// undone (unlock, records drop), which --force skips.
#pragma once

#include <string>

#include "Io.h"

namespace quixud {

// Writes "question [y/N] " to `prompt` and reads one line. True for y, Y or
// yes; otherwise *why says why not: an answer that was not yes, no answer
// at a terminal, or an input that ended without one ("give --force to
// <forceDoes> without asking").
bool Confirmed(Io& io, OutStream& prompt, const std::wstring& question, const std::wstring& forceDoes,
               std::wstring* why);

}  // namespace quixud
