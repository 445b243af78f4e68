// Upper-case hexadecimal text of a byte string, two digits per byte, no
// separators. Works on 16-bit text units of any character type, so it needs
// nothing of the platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corekit {

// Writes the digits of as many whole bytes as fit in capacity - 1 units, then
// a terminator. Returns the number of bytes written as text; nothing at all is
// written when capacity is 0.
template <typename Unit>
size_t FormatHexUpper(const uint8_t* bytes, size_t count, Unit* out, size_t capacity) {
  static_assert(sizeof(Unit) == 2, "text units are 16-bit");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (capacity == 0) return 0;
  const size_t fit = (capacity - 1) / 2;
  const size_t n = count < fit ? count : fit;
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<Unit>(kDigits[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<Unit>(kDigits[bytes[i] & 0x0F]);
  }
  out[2 * n] = Unit(0);
  return n;
}

}  // namespace corekit
