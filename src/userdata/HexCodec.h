// Hexadecimal form of the server keys in "MaConfig.dll": each byte of the
// value's ANSI text becomes two upper-case hexadecimal digits, first byte
// first ("abc" <-> "616263").
//
// Plain byte code without the platform's headers, so that it also builds
// natively for fuzzing. Texts are zero-terminated byte strings inside
// buffers whose capacity is passed; nothing is read or written outside them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qud {

// Work buffers of the hexadecimal form: 512 bytes each, so at most 511
// digits, which carry at most 255 ANSI bytes.
constexpr size_t kHexBufferSize = 512;
constexpr size_t kMaxHexValueBytes = (kHexBufferSize - 1) / 2;
static_assert(kMaxHexValueBytes == 255, "a hexadecimal value carries up to 255 bytes");

// For each byte i of ansiText before its first zero byte (or the end of the
// buffer), writes the digit pair at 2i and 2i + 1 of digitText and a zero
// byte after it, which the next pair overwrites. An empty text leaves
// digitText as it was. Stops at the last whole pair that fits in
// digitCapacity with its terminator; callers check the length beforehand.
// Always returns 1.
int HexEncodeAnsi(const uint8_t* ansiText, size_t ansiSize, uint8_t* digitText,
                  size_t digitCapacity);

// For i = 0, 1, 2, ...: reads a number of at most two hexadecimal characters
// at position 2i of digitText the way the C library's sscanf "%2x" does
// (white space before it skipped, an optional sign and the digits counting
// towards the two characters, either letter case) and stores its low byte as
// byte i of ansiText; stops at the first position that yields no number, or
// at the end of the text. Then stores a zero byte at i. A lone last digit is
// a byte of its own ("C" gives 0x0C). digitText ends at its first zero byte
// or at digitSize; nothing beyond is read. At most ansiCapacity - 1 bytes are
// decoded. Always returns 1.
int HexDecodeAnsi(const uint8_t* digitText, size_t digitSize, uint8_t* ansiText,
                  size_t ansiCapacity);

}  // namespace qud
