#include "userdata/HexCodec.h"

namespace qud {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr int kFieldWidth = 2;  // the "%2x" of the stored form

// The C library's white space in the "C" locale.
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One "%2x" conversion over text[pos, end). Returns false when no number is
// read; the field width counts the sign, a "0x" prefix and the digits, but
// not the white space skipped before them. Within two characters a "0x"
// prefix leaves no room for a digit, so it never yields a number, while a
// sign followed by 0 reads as 0.
bool ScanHexField(const uint8_t* text, size_t pos, size_t end, uint8_t* out) {
  size_t q = pos;
  while (q < end && IsSpace(text[q])) ++q;
  int width = kFieldWidth;
  bool negative = false;
  if (q < end && (text[q] == '+' || text[q] == '-')) {
    negative = text[q] == '-';
    ++q;
    --width;
  }
  bool seenDigit = false;
  unsigned value = 0;
  if (width != 0 && q < end && text[q] == '0') {
    ++q;
    --width;
    seenDigit = true;
    if (width != 0 && q < end && (text[q] == 'x' || text[q] == 'X')) {
      ++q;
      --width;
      seenDigit = false;
    }
  }
  while (width != 0 && q < end && HexValue(text[q]) >= 0) {
    value = value * 16 + static_cast<unsigned>(HexValue(text[q]));
    ++q;
    --width;
    seenDigit = true;
  }
  if (!seenDigit) return false;
  // The conversion stores the negated number; its low byte is kept.
  *out = static_cast<uint8_t>(negative ? 0u - value : value);
  return true;
}

}  // namespace

int HexEncodeAnsi(const uint8_t* ansiText, size_t ansiSize, uint8_t* digitText,
                  size_t digitCapacity) {
  for (size_t i = 0; i < ansiSize && ansiText[i] != 0 && 2 * i + 2 < digitCapacity; ++i) {
    digitText[2 * i] = static_cast<uint8_t>(kUpperDigits[ansiText[i] >> 4]);
    digitText[2 * i + 1] = static_cast<uint8_t>(kUpperDigits[ansiText[i] & 0x0F]);
    digitText[2 * i + 2] = 0;
  }
  return 1;
}

int HexDecodeAnsi(const uint8_t* digitText, size_t digitSize, uint8_t* ansiText,
                  size_t ansiCapacity) {
  if (ansiCapacity == 0) return 1;
  size_t end = 0;
  while (end < digitSize && digitText[end] != 0) ++end;
  size_t i = 0;
  // Position 2i at or past the end would start a field beyond the text.
  while (i + 1 < ansiCapacity && 2 * i < end && ScanHexField(digitText, 2 * i, end, &ansiText[i])) {
    ++i;
  }
  ansiText[i] = 0;
  return 1;
}

}  // namespace qud
