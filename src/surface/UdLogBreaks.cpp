#include "surface/UdLogBreaks.h"

namespace qud::log {

void MaskLineBreaks(wchar_t* message, size_t chars) {
  for (size_t i = 0; i < chars; ++i) {
    if (message[i] == L'\r' || message[i] == L'\n') message[i] = kLineBreakMask;
  }
}

}  // namespace qud::log
