#include "surface/UdLogBreaks.h"

#include <windows.h>

namespace qud::log {

void MaskUnicodeControls(wchar_t* line, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (IsUnicodeControl(line[i])) line[i] = static_cast<wchar_t>(kControlMask);
  }
}

void MaskControlBytes(char* line, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    if (IsDBCSLeadByte(b) && i + 1 < count) {
      ++i;  // its trail byte
    } else if ((b < 0x20 && b != '\t') || b == 0x7F) {
      line[i] = kControlMask;
    }
  }
}

}  // namespace qud::log
