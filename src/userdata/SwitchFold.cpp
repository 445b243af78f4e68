// The folding of key names to the switch names' letters (SwitchFold.h).
#include "userdata/SwitchFold.h"

#include <cstdint>
#include <cstring>

namespace qud::configtext {

namespace {

struct Fold {
  uint32_t codePoint;
  char spelling[4];  // ASCII, lower case, at most 3 letters
};

constexpr Fold kFolds[] = {
#include "userdata/SwitchFoldTable.inc"
};

constexpr bool Ascending() {
  for (size_t i = 1; i < sizeof kFolds / sizeof kFolds[0]; ++i) {
    if (kFolds[i - 1].codePoint >= kFolds[i].codePoint) return false;
  }
  return true;
}
static_assert(Ascending(), "the table is searched by halves");

const char* SpellingOf(uint32_t codePoint) {
  size_t low = 0, high = sizeof kFolds / sizeof kFolds[0];
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (kFolds[mid].codePoint < codePoint) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < sizeof kFolds / sizeof kFolds[0] && kFolds[low].codePoint == codePoint
             ? kFolds[low].spelling
             : nullptr;
}

}  // namespace

bool SpellsUnderAnyCaseRule(const char16_t* text, size_t length, const char* name) {
  const size_t nameLength = strlen(name);
  size_t at = 0;  // letters of name matched so far
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    char ascii[2] = {};
    const char* spelling = ascii;
    if (c < 0x80) {
      ascii[0] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if ((spelling = SpellingOf(c)) == nullptr) {
      return false;
    }
    for (const char* s = spelling; *s != '\0'; ++s) {
      if (at == nameLength || name[at] != *s) return false;
      ++at;
    }
  }
  return at == nameLength;
}

}  // namespace qud::configtext
