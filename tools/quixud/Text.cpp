#include "Text.h"

#include <cstdint>

namespace quixud {

namespace {
const wchar_t kDigits[] = L"0123456789ABCDEF";

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool DecodeHex(const std::wstring& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  // Decoding goes into a local vector, so a bad digit halfway through leaves *out as it was.
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *out = std::move(bytes);
  return true;
}
}  // namespace

std::wstring Hex32(uint32_t value) {
  std::wstring s = L"0x00000000";
  // Fills from the last digit back to index 2, just after the "0x"; 0x1A gives 0x0000001A.
  // Stopping at 2 also keeps the unsigned index from wrapping.
  for (size_t i = 9; i >= 2; --i, value >>= 4) s[i] = kDigits[value & 0xF];
  return s;
}

std::wstring Dec(long long value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also covers the smallest long long, whose magnitude of 2^63
  // has no signed counterpart.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::wstring s;
  // The body runs at least once, so that 0 gives "0" and not an empty text.
  do {
    s.insert(s.begin(), static_cast<wchar_t>(L'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) s.insert(s.begin(), L'-');
  return s;
}

std::wstring HexBytes(const uint8_t* bytes, size_t count) {
  std::wstring s;
  s.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0xF];
  }
  return s;
}

const wchar_t kStoredNumberRule[] = L"a 32-bit decimal number, -2147483648 to 4294967295";

bool ParseStoredNumber(const std::wstring& text, uint32_t* pattern) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] >= L'0' && text[i] <= L'9') && !(i == 0 && text[i] == L'-')) return false;
  }
  long long value = 0;
  if (!ParseInteger(text, INT32_MIN, UINT32_MAX, &value)) return false;
  *pattern = static_cast<uint32_t>(value);
  return true;
}

bool ParseInteger(const std::wstring& text, long long min, long long max, long long* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == L'-') {
    negative = true;
    ++i;
  }
  int base = 10;
  // Hexadecimal needs a digit after the prefix and no minus sign; "0x" and "-0x10" stay decimal
  // and fail at the x.
  if (!negative && text.size() - i > 2 && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  // 2^40 bounds every value this tool accepts, far below overflow.
  constexpr unsigned long long kLimit = 1ULL << 40;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        base == 16 ? HexValue(text[i]) : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checked after each digit: the magnitude was at most 2^40 before, so one more step stays
    // below 2^45 and cannot overflow.
    if (magnitude > kLimit) return false;
  }
  const long long result = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (result < min || result > max) return false;
  *value = result;
  return true;
}

bool ParseHexExact(const std::wstring& text, size_t count, std::vector<uint8_t>* out) {
  if (text.size() != 2 * count) return false;
  return DecodeHex(text, out);
}

bool ParseHexUpTo(const std::wstring& text, size_t maxCount, std::vector<uint8_t>* out) {
  // An odd digit count passes this check and is refused by DecodeHex.
  if (text.empty() || text.size() > 2 * maxCount) return false;
  return DecodeHex(text, out);
}

std::wstring FromUtf8(const char* bytes, size_t count) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < count) {
    const unsigned char b = p[i];
    uint32_t cp = 0;
    size_t need = 0;
    // The smallest code point that needs this sequence length; a lower result is an overlong form,
    // such as C0 80 for 0.
    uint32_t minimum = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, need = 1, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, need = 2, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, need = 3, minimum = 0x10000;
    } else {
      out += wchar_t(0xFFFD);
      ++i;
      continue;
    }
    size_t j = 1;
    // Stops at the first byte that is not a continuation byte, leaving j as the number of bytes
    // used so far.
    for (; j <= need && i + j < count && (p[i + j] & 0xC0) == 0x80; ++j) cp = cp << 6 | (p[i + j] & 0x3F);
    if (j <= need || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += wchar_t(0xFFFD);
      // Skips only the bytes that were used: E2 82 41 gives one U+FFFD, and the 41 is then read as
      // A.
      i += j;
      continue;
    }
    i += j;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Narrowed to 16 bits first, so that a code unit is never sign-extended.
    uint32_t cp = static_cast<uint16_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<uint16_t>(text[i + 1]) <= 0xDFFF) {
      // The reverse of FromUtf8's split: D83D and DE00 give 0x1F600. The extra step over the low
      // half keeps it from being taken as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::wstring FieldText(const wchar_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::wstring(field, n);
}

bool SetField(wchar_t* field, size_t width, const std::wstring& text) {
  // Width 0 is tested first because width - 1 would wrap around. A field of 8 units takes at most
  // 7 and the terminator.
  if (width == 0 || text.size() > width - 1) return false;
  text.copy(field, text.size());
  field[text.size()] = 0;
  return true;
}

}  // namespace quixud
