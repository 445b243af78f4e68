// Feeds arbitrary digit text to the decoder, and arbitrary bytes through
// encode and decode. The input is not terminated: the decoder must stop at
// the end of the buffer it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "userdata/HexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Decode: exact-size buffers, so a read or write past them is caught.
  std::vector<uint8_t> digits(data, data + size);
  const size_t capacity = size / 2 + 2;
  std::vector<uint8_t> decoded(capacity, 0xEE);
  qud::HexDecodeAnsi(digits.data(), digits.size(), decoded.data(), decoded.size());
  const size_t textLen = strnlen(reinterpret_cast<const char*>(digits.data()), size);
  // At most one byte per started pair, then the terminator.
  if (std::memchr(decoded.data(), 0, (textLen + 1) / 2 + 1) == nullptr) std::abort();

  // Round trip: bytes without zeros come back as they went in.
  std::vector<uint8_t> ansi;
  for (size_t i = 0; i < size && ansi.size() < qud::kMaxHexValueBytes; ++i) {
    if (data[i] != 0) ansi.push_back(data[i]);
  }
  std::vector<uint8_t> hex(2 * ansi.size() + 1, 0);
  qud::HexEncodeAnsi(ansi.data(), ansi.size(), hex.data(), hex.size());
  for (uint8_t c : hex) {
    if (c != 0 && std::strchr("0123456789ABCDEF", c) == nullptr) std::abort();
  }
  std::vector<uint8_t> back(ansi.size() + 1, 0xEE);
  qud::HexDecodeAnsi(hex.data(), hex.size(), back.data(), back.size());
  if (back[ansi.size()] != 0 || (!ansi.empty() && std::memcmp(back.data(), ansi.data(), ansi.size()) != 0)) {
    std::abort();
  }
  return 0;
}
