// Text helpers of quixud: number and hexadecimal parsing and formatting,
// UTF-8 <-> UTF-16. Free of windows.h; text is 16-bit code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quixud {

// "0x" and eight upper-case hexadecimal digits.
std::wstring Hex32(uint32_t value);
// Decimal, with a minus sign for negative values.
std::wstring Dec(long long value);
// Upper-case hexadecimal digits, two per byte, no separators.
std::wstring HexBytes(const uint8_t* bytes, size_t count);

// A whole decimal number (optional minus sign) or "0x" followed by
// hexadecimal digits, within [min, max]. False for anything else.
bool ParseInteger(const std::wstring& text, long long min, long long max, long long* value);
// The one rule for a number that the tool stores (a user record's number
// field, value set --number, a number field's value set): decimal digits
// with an optional minus sign, -2147483648 to 4294967295; values above
// 2147483647 are stored as their 32-bit pattern, as SetValue's number form
// writes them (4294967295 as -1).
bool ParseStoredNumber(const std::wstring& text, uint32_t* pattern);
extern const wchar_t kStoredNumberRule[];

// Exactly `count` bytes written as 2 * count hexadecimal digits of either
// case, nothing else. False (and `out` untouched) for any other text.
bool ParseHexExact(const std::wstring& text, size_t count, std::vector<uint8_t>* out);
// 1 to `maxCount` bytes as an even number of hexadecimal digits.
bool ParseHexUpTo(const std::wstring& text, size_t maxCount, std::vector<uint8_t>* out);

// Strict conversions: an ill-formed sequence becomes U+FFFD.
std::wstring FromUtf8(const char* bytes, size_t count);
std::string ToUtf8(const std::wstring& text);

// Text of a fixed-width, zero-terminated field, never read past `width`.
std::wstring FieldText(const wchar_t* field, size_t width);
// Copies text into a field of `width` units with its terminator. False when
// the text needs more than width - 1 units (the field is left as it was).
bool SetField(wchar_t* field, size_t width, const std::wstring& text);

}  // namespace quixud
