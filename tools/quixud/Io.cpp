/*
 * Hands out the held text one line per call; a last line without a line end still counts as one.
 */
#include "Io.h"

namespace quixud {

bool StringIn::ReadLine(std::wstring* line) {
  if (pos_ >= text_.size()) return false;
  size_t end = text_.find(L'\n', pos_);
  if (end == std::wstring::npos) end = text_.size();
  *line = text_.substr(pos_, end - pos_);
  if (!line->empty() && line->back() == L'\r') line->pop_back();
  pos_ = end + 1;
  return true;
}

}  // namespace quixud
