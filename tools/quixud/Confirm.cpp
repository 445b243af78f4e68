#include "Confirm.h"

namespace quixud {

bool Confirmed(Io& io, OutStream& prompt, const std::wstring& question, const std::wstring& forceDoes,
               std::wstring* why) {
  prompt.Write(question + L" [y/N] ");
  std::wstring answer;
  const bool got = io.in.ReadLine(&answer);
  if (!got) prompt.Line(L"");
  if (got && (answer == L"y" || answer == L"Y" || answer == L"yes")) return true;
  // Say why: an answer that was not yes, or no answer at all.
  *why = got                ? std::wstring(L"the answer was not y or yes")
         : io.in.IsTerminal() ? std::wstring(L"no answer")
                              : L"standard input ended without an answer: give --force to " + forceDoes +
                                    L" without asking";
  return false;
}

}  // namespace quixud
