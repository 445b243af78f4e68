// The hexadecimal form's byte codec: golden digit texts, the "%2x" reading
// rules (checked against msvcrt's own sscanf), and its bounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "userdata/HexCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Encodes text into a zero-filled 512-byte buffer; returns the digit text.
std::string Encode(const Bytes& ansi) {
  Bytes in(512, 0);
  std::copy(ansi.begin(), ansi.end(), in.begin());
  Bytes out(512, 0);
  EXPECT_EQ(qud::HexEncodeAnsi(in.data(), in.size(), out.data(), out.size()), 1);
  return std::string(reinterpret_cast<const char*>(out.data()));
}

// Decodes digits from a 512-byte buffer into a 512-byte buffer prefilled with
// 0xEE; returns the bytes before the first zero.
Bytes Decode(const std::string& digits) {
  Bytes in(512, 0);
  std::copy(digits.begin(), digits.end(), in.begin());
  Bytes out(512, 0xEE);
  EXPECT_EQ(qud::HexDecodeAnsi(in.data(), in.size(), out.data(), out.size()), 1);
  const auto zero = std::find(out.begin(), out.end(), 0);
  return Bytes(out.begin(), zero);
}

TEST(HexEncode, GoldenDigits) {
  EXPECT_EQ(Encode(Of("abc")), "616263");
  EXPECT_EQ(Encode({0x00}), "");
  EXPECT_EQ(Encode({0x01, 0x7F, 0x80, 0xE9, 0xFF}), "017F80E9FF");  // unsigned, upper case
  EXPECT_EQ(Encode(Of("10.0.0.1")), "31302E302E302E31");
}

TEST(HexEncode, EmptyTextLeavesTheBufferAsItWas) {
  Bytes in(4, 0);
  Bytes out = Of("keep");
  out.push_back(0);
  qud::HexEncodeAnsi(in.data(), in.size(), out.data(), out.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "keep");
}

TEST(HexEncode, StopsAtTheFirstZeroByte) {
  Bytes in = {'A', 'B', 0, 'C', 0};
  Bytes out(16, 0x77);
  qud::HexEncodeAnsi(in.data(), in.size(), out.data(), out.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "4142");
  EXPECT_EQ(out[5], 0x77);  // nothing after the terminator
}

TEST(HexEncode, TwoHundredFiftyFiveBytesGiveFiveHundredTenDigits) {
  const Bytes value(255, 0xC8);
  const std::string digits = Encode(value);
  ASSERT_EQ(digits.size(), 510u);
  for (size_t i = 0; i < digits.size(); i += 2) ASSERT_EQ(digits.substr(i, 2), "C8") << i;
}

TEST(HexEncode, NeverWritesPastItsCapacity) {
  const Bytes in(300, 'a');
  Bytes out(513, 0x77);
  // 511 bytes of room hold 255 pairs and the terminator.
  qud::HexEncodeAnsi(in.data(), in.size(), out.data(), 511);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(out.data())), 510u);
  EXPECT_EQ(out[511], 0x77);
  EXPECT_EQ(out[512], 0x77);
  // And reads no byte past its input's size when no zero comes first.
  const Bytes unterminated = {'x', 'y'};
  Bytes small(8, 0);
  qud::HexEncodeAnsi(unterminated.data(), unterminated.size(), small.data(), small.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.data())), "7879");
}

struct DecodeCase {
  const char* digits;
  Bytes expected;
};

const DecodeCase kDecodeCases[] = {
    {"616263", Of("abc")},
    {"", {}},
    {"6a6B6c", Of("jkl")},                    // either letter case
    {"ABC", {0xAB, 0x0C}},                    // a lone last digit is a byte of its own
    {"C", {0x0C}},
    {"4142zz43", Of("AB")},                   // stops at a non-digit
    // White space before a field is skipped, but fields still start at 2i.
    {"41 4243", {0x41, 0x42, 0x24, 0x03}},
    {" 414243", {0x41, 0x14, 0x24, 0x03}},
    {"41\t\n4243", {0x41, 0x42, 0x42, 0x43}},
    {"-1", {0xFF}},                           // sign counts towards the two characters
    {"+F41", {0x0F, 0x41}},
    {"0x41", {}},                             // "0x" leaves no room for a digit
    {"410x", {0x41}},
    {"-0x141", {}},                           // "-0" reads as a zero byte, ending the text
    {"0041", {}},                             // a zero byte ends the decoded text
    {"41-", {0x41}},
    {"4\xE9", {0x04}},                        // a byte above 0x7F is not a digit
};

class HexDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HexDecodeTable, Bytes) {
  EXPECT_EQ(Decode(GetParam().digits), GetParam().expected) << GetParam().digits;
}

INSTANTIATE_TEST_SUITE_P(Digits, HexDecodeTable, ::testing::ValuesIn(kDecodeCases));

// msvcrt's sscanf, not the mingw replacement the headers may route to.
typedef int(__cdecl* ScanFn)(const char*, const char*, ...);

ScanFn MsvcrtScan() {
  HMODULE crt = LoadLibraryW(L"msvcrt.dll");
  return crt == nullptr ? nullptr
                        : reinterpret_cast<ScanFn>(
                              reinterpret_cast<void*>(GetProcAddress(crt, "sscanf")));
}

// The reading loop over the C library's own "%2x", stopping at the end of
// the text rather than starting a field behind it.
Bytes DecodeWithCrt(ScanFn scan, const std::string& digits) {
  Bytes out;
  for (size_t i = 0; 2 * i < digits.size(); ++i) {
    unsigned value = 0;
    if (scan(digits.c_str() + 2 * i, "%2x", &value) != 1) break;
    out.push_back(static_cast<uint8_t>(value));
  }
  const auto zero = std::find(out.begin(), out.end(), 0);
  return Bytes(out.begin(), zero);
}

TEST(HexDecode, ReadsAsTheCLibrarysScanDoes) {
  const ScanFn scan = MsvcrtScan();
  ASSERT_NE(scan, nullptr);
  const char alphabet[] = {'0', '1', '9', 'a', 'F', 'g', 'x', 'X', ' ', '\t', '+', '-', '\xC1'};
  // Every text of up to four characters over the alphabet.
  std::vector<std::string> texts = {""};
  for (size_t len = 1; len <= 4; ++len) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      if (t.size() != len - 1) continue;
      for (char c : alphabet) longer.push_back(t + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  ASSERT_GT(texts.size(), 30000u);
  for (const std::string& t : texts) {
    ASSERT_EQ(Decode(t), DecodeWithCrt(scan, t)) << "\"" << t << "\"";
  }
}

TEST(HexDecode, NeverReadsPastTheTerminator) {
  // Digits follow the terminator of an odd-length text; they must not count.
  Bytes in = {'A', 'B', 'C', 0, '4', '1', '4', '2', 0};
  Bytes out(8, 0xEE);
  qud::HexDecodeAnsi(in.data(), in.size(), out.data(), out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes({0xAB, 0x0C, 0x00}));
  EXPECT_EQ(out[3], 0xEE);
}

TEST(HexDecode, StaysInsideUnterminatedInputAndSmallOutput) {
  // The input ends at its size without a terminator; "4" after it is unseen.
  Bytes in = {'4', '1', '4', '2', '4'};
  Bytes out(8, 0xEE);
  qud::HexDecodeAnsi(in.data(), 4, out.data(), out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes({0x41, 0x42, 0x00}));
  // Room for two bytes and the terminator only.
  Bytes tiny(4, 0xEE);
  const Bytes many = Of("414243444546");
  qud::HexDecodeAnsi(many.data(), many.size(), tiny.data(), 3);
  EXPECT_EQ(tiny, Bytes({0x41, 0x42, 0x00, 0xEE}));
}

TEST(HexCodec, EveryNonZeroByteRoundTrips) {
  Bytes all;
  for (int b = 1; b <= 255; ++b) all.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(Decode(Encode(all)), all);
}

}  // namespace
