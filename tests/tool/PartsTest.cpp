// The building blocks of quixud: number and hexadecimal parsing, UTF-8,
// the result-code table, the identity area layout, the key block and the
// user record's field table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Commands.h"
#include "IdentityLayout.h"
#include "KeyBlock.h"
#include "QuixUserDataResults.h"
#include "ResultCodes.h"
#include "TestSupport.h"
#include "Text.h"
#include "UserFields.h"

namespace quixud {
namespace {

using qudtest::Narrow;

// One row of the table below. For a row with ok false the value is not read, because the test then
// expects the output to keep its old content.
struct IntCase {
  const wchar_t* text;
  bool ok;
  long long value;
};

// Pins down the accepted grammar: the whole string must be a number, with a minus sign allowed on
// decimal only and hexadecimal behind 0x or 0X. Spaces, a plus sign and a bare prefix are refused.
// INT_MIN and INT_MAX are still accepted, one step beyond either is not.
TEST(Text, ParseIntegerAcceptsWholeDecimalOrHexWithinRange) {
  const IntCase cases[] = {
      {L"0", true, 0},
      {L"165", true, 165},
      {L"-5", true, -5},
      {L"0x13E", true, 318},
      {L"0XFF", true, 255},
      {L"2147483647", true, INT_MAX},
      {L"-2147483648", true, INT_MIN},
      {L"", false, 0},
      {L"-", false, 0},
      {L"0x", false, 0},
      {L"12a", false, 0},
      {L" 12", false, 0},
      {L"12 ", false, 0},
      {L"+3", false, 0},
      {L"-0x5", false, 0},
      {L"2147483648", false, 0},
      {L"-2147483649", false, 0},
      {L"99999999999999999999", false, 0},
  };
  for (const IntCase& c : cases) {
    // 12345 is no row's expected value, so a refused parse that still wrote to its output would
    // show up.
    long long v = 12345;
    EXPECT_EQ(ParseInteger(c.text, INT_MIN, INT_MAX, &v), c.ok) << Narrow(c.text);
    EXPECT_EQ(v, c.ok ? c.value : 12345) << Narrow(c.text);
  }
}

// The same 32 bits can be written signed or unsigned: -1 reads as 0xFFFFFFFF, and 0xFFFFFFFF read
// as signed gives -1. The signed reader makes this allowance for hexadecimal but not for decimal,
// so 2147483648 is refused there.
TEST(Text, UInt32TextTakesNegativeNumbersAsTheirPattern) {
  uint32_t v = 0;
  ASSERT_TRUE(ParseUInt32Text(L"4294967295", &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  ASSERT_TRUE(ParseUInt32Text(L"-1", &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  ASSERT_TRUE(ParseUInt32Text(L"0xC31A0006", &v));
  EXPECT_EQ(v, 0xC31A0006u);
  EXPECT_FALSE(ParseUInt32Text(L"4294967296", &v));
  int32_t t = 0;
  ASSERT_TRUE(ParseInt32Text(L"0xFFFFFFFF", &t));
  EXPECT_EQ(t, -1);
  EXPECT_FALSE(ParseInt32Text(L"2147483648", &t));
}

TEST(Text, HexBytesExactAndBounded) {
  std::vector<uint8_t> b;
  ASSERT_TRUE(ParseHexExact(L"00ff7Fa0", 4, &b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0xFF, 0x7F, 0xA0}));
  EXPECT_EQ(HexBytes(b.data(), b.size()), L"00FF7FA0");
  // A known single byte is put in first, so that the three refusals can be seen to leave it alone:
  // six digits make only 3 bytes, g is no hex digit, and seven digits are an odd count.
  b = {9};
  EXPECT_FALSE(ParseHexExact(L"00ff7F", 4, &b));
  EXPECT_FALSE(ParseHexExact(L"00ff7Fag", 4, &b));
  EXPECT_FALSE(ParseHexExact(L"00ff7Fa", 4, &b));
  EXPECT_EQ(b, std::vector<uint8_t>{9}) << "left untouched on failure";
  EXPECT_TRUE(ParseHexUpTo(L"01", 16, &b));
  EXPECT_FALSE(ParseHexUpTo(L"", 16, &b));
  // 34 digits would make 17 bytes, one more than the limit of 16.
  EXPECT_FALSE(ParseHexUpTo(std::wstring(34, L'1'), 16, &b));
  EXPECT_EQ(Hex32(0xC2010008), L"0xC2010008");
  EXPECT_EQ(Hex32(2), L"0x00000002");
  EXPECT_EQ(Dec(-2147483648LL), L"-2147483648");
}

TEST(Text, Utf8RoundTripAndIllFormedInput) {
  // Covers each UTF-8 length: the characters take 1, 2, 3, 4 and 1 bytes, 11 in all. With the
  // 16-bit wchar_t of Windows the fourth is a surrogate pair, which has to be joined into one
  // 4-byte sequence.
  const std::wstring text = L"A\u00e9\u4e2d\U0001F600z";
  const std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
  EXPECT_EQ(FromUtf8(utf8.data(), utf8.size()), text);
  // A stray continuation byte, a cut sequence and an overlong form.
  const char bad[] =
      "a\x80"
      "b\xE4\xB8"
      "c\xC0\xAF";
  // Each bad sequence yields one U+FFFD, even when it is two bytes long, and the letters after it
  // survive. The literal is split because a hex escape swallows following hex digits, and b and c
  // are such digits. The -1 drops the terminating null.
  EXPECT_EQ(FromUtf8(bad, sizeof bad - 1), L"a\uFFFDb\uFFFDc\uFFFD");
  // A high surrogate without its partner has no UTF-8 form, so it becomes the three bytes of
  // U+FFFD.
  EXPECT_EQ(ToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, FieldsAreBoundedByTheirWidth) {
  // All four places are filled and there is no terminator, so only the width can stop the read.
  wchar_t field[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(FieldText(field, 4), L"xxxx") << "never reads past the width";
  EXPECT_TRUE(SetField(field, 4, L"abc"));
  EXPECT_EQ(FieldText(field, 4), L"abc");
  // Four characters plus the terminator need five places. The text is refused whole, not cut to
  // fit.
  EXPECT_FALSE(SetField(field, 4, L"abcd"));
  EXPECT_EQ(FieldText(field, 4), L"abc") << "left as it was";
}

// Every code of the library's result header, by its constant's name.
TEST(ResultCodes, TableNamesEveryLibraryCode) {
  const struct {
    uint32_t code;
    const char* name;
  } library[] = {
      {UD_E_NOT_FOUND, "UD_E_NOT_FOUND"},
      {UD_E_INVALID_ARG, "UD_E_INVALID_ARG"},
      {UD_E_OUT_OF_MEMORY, "UD_E_OUT_OF_MEMORY"},
      {UD_E_LIST_TOO_LARGE, "UD_E_LIST_TOO_LARGE"},
      {UD_E_OPEN_FAILED, "UD_E_OPEN_FAILED"},
      {UD_E_NO_RECORD, "UD_E_NO_RECORD"},
      {UD_E_WRITE_FAILED, "UD_E_WRITE_FAILED"},
      {UD_E_FILE_TOO_SHORT, "UD_E_FILE_TOO_SHORT"},
      {UD_E_NOT_THIS_KEY, "UD_E_NOT_THIS_KEY"},
      {ACL_E_NO_IDENTITY, "ACL_E_NO_IDENTITY"},
      {ACL_E_NULL_BUFFER, "ACL_E_NULL_BUFFER"},
      {ACL_E_ID_TOO_LONG, "ACL_E_ID_TOO_LONG"},
      {ACL_E_OPEN_FAILED, "ACL_E_OPEN_FAILED"},
      {ACL_E_MAP_FAILED, "ACL_E_MAP_FAILED"},
      {MO_E_TOO_MANY_ENTRIES, "MO_E_TOO_MANY_ENTRIES"},
      {MO_E_NO_SLOT, "MO_E_NO_SLOT"},
      {MO_E_NO_REGION, "MO_E_NO_REGION"},
      {MO_E_LOCK_TIMEOUT, "MO_E_LOCK_TIMEOUT"},
      {MO_E_BAD_HEADER, "MO_E_BAD_HEADER"},
      {2, "ERROR_FILE_NOT_FOUND"},
      {5, "ERROR_ACCESS_DENIED"},
      {183, "ERROR_ALREADY_EXISTS"},
      {1307, "ERROR_INVALID_OWNER"},
      {1336, "ERROR_INVALID_ACL"},
  };
  for (const auto& entry : library) {
    const ResultInfo* info = FindResult(entry.code);
    // An ASSERT, since the lines below dereference info and a missing code must end the test here.
    ASSERT_NE(info, nullptr) << entry.name;
    EXPECT_EQ(Narrow(info->name), entry.name);
    EXPECT_GT(std::wcslen(info->meaning), 5u);
    const std::string described = Narrow(DescribeResult(entry.code));
    // rfind with position 0 can match only at the start, so this is a prefix test. For code 2 the
    // text must begin with "0x00000002 ERROR_FILE_NOT_FOUND: ".
    EXPECT_EQ(described.rfind(Narrow(Hex32(entry.code)) + " " + entry.name + ": ", 0), 0u) << described;
  }
}

TEST(ResultCodes, CodesAreUniqueAndUnknownOnesSaySo) {
  size_t count = 0;
  const ResultInfo* table = ResultTable(&count);
  std::set<uint32_t> seen;
  // insert reports false in second when the code was already in the set, which exposes two rows
  // sharing one code.
  for (size_t i = 0; i < count; ++i)
    EXPECT_TRUE(seen.insert(table[i].code).second) << Narrow(Hex32(table[i].code));
  EXPECT_EQ(FindResult(0xC31A0002), nullptr);
  EXPECT_EQ(DescribeResult(0xC31A0002), L"0xC31A0002 (unknown code)");
  EXPECT_EQ(ResultName(2), L"0x00000002 ERROR_FILE_NOT_FOUND");
  EXPECT_EQ(DescribeResult(UD_OK), L"0x00000000 success");
}

TEST(IdentityLayout, EncodesEachFieldAtItsOffsetLittleEndianAndNothingElse) {
  // The 0xEE fill marks bytes the encoder did not write, as a buffer of zeros could not.
  std::vector<uint8_t> area(1024, 0xEE);
  ASSERT_EQ(kIdentityAreaSize, 1024u);
  IdentityFields f;
  for (size_t i = 0; i < kIdBytesSize; ++i) f.id[i] = static_cast<uint8_t>(i + 1);
  // Four different bytes make the order visible: little-endian storage gives 04 03 02 01 at
  // offsets 64 to 67, followed by the status at 68 to 71.
  f.idLength = 0x01020304;
  f.status = 1;
  f.workMode = 0xA1B2C3D4;
  ASSERT_TRUE(EncodeIdentity(f, area.data(), area.size()));
  EXPECT_EQ(area[0], 1);
  EXPECT_EQ(area[63], 64);
  EXPECT_EQ((std::vector<uint8_t>(area.begin() + 64, area.begin() + 72)),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00}));
  // Offsets 72 and 583 are the two ends of the gap between status and workMode. Both must still
  // hold the fill.
  EXPECT_EQ(area[72], 0xEE);
  EXPECT_EQ(area[583], 0xEE);
  EXPECT_EQ((std::vector<uint8_t>(area.begin() + 584, area.begin() + 588)),
            (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(area[588], 0xEE);
  IdentityFields back;
  ASSERT_TRUE(DecodeIdentity(area.data(), area.size(), &back));
  EXPECT_EQ(back.idLength, f.idLength);
  EXPECT_EQ(back.status, f.status);
  EXPECT_EQ(back.workMode, f.workMode);
  EXPECT_EQ(std::memcmp(back.id, f.id, kIdBytesSize), 0);
  EXPECT_FALSE(EncodeIdentity(f, area.data(), kIdentityAreaSize - 1));
  EXPECT_FALSE(DecodeIdentity(area.data(), kIdentityAreaSize - 1, &back));
  // The library's reader accepts what the owner wrote.
  f.idLength = 16;
  // The area is encoded again with a length that fits the 64-byte id, as the earlier 0x01020304
  // served only to show byte order. The reader hands workMode back as its result.
  ASSERT_TRUE(EncodeIdentity(f, area.data(), area.size()));
  const qud::identity::IdentityReading reading = qud::identity::ReadIdentityArea(area.data(), area.size());
  EXPECT_TRUE(reading.accepted);
  EXPECT_EQ(reading.result, 0xA1B2C3D4u);
  EXPECT_EQ(reading.idLength, 16u);
  EXPECT_EQ(std::memcmp(reading.id, f.id, 16), 0);
}

TEST(KeyBlockTest, FromHexAndFromKeyFiles) {
  const uint8_t expected[24] = {0xDE, 0xAD, 0xBE, 0xEF, 1,  2,  3,  4,  5,  6,  7,  8,
                                9,    10,   11,   12,   13, 14, 15, 16, 17, 18, 19, 20};
  KeyBlock a;
  std::wstring reason;
  ASSERT_TRUE(KeyBlockFromHex(L"deadbeef0102030405060708090A0B0C0D0E0F1011121314", &a, &reason));
  EXPECT_EQ(std::memcmp(a.Data(), expected, 24), 0);
  KeyBlock b;
  // The length is given explicitly because the array has no terminating null.
  ASSERT_TRUE(KeyBlockFromFileBytes(std::string(reinterpret_cast<const char*>(expected), 24), &b, &reason));
  EXPECT_EQ(std::memcmp(b.Data(), expected, 24), 0);
  KeyBlock c;
  ASSERT_TRUE(KeyBlockFromFileBytes(" DEADBEEF0102030405060708090A0B0C0D0E0F1011121314\r\n", &c, &reason));
  EXPECT_EQ(std::memcmp(c.Data(), expected, 24), 0);
  KeyBlock d;
  // Too few hex digits, then one byte more and one byte less than the 24 of a raw key. Each must
  // give a reason, and the reason must not repeat the file's text.
  for (const std::string& bad : {std::string("DEADBEEF"), std::string(25, 'x'), std::string(23, '\0')}) {
    reason.clear();
    EXPECT_FALSE(KeyBlockFromFileBytes(bad, &d, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(Narrow(reason).find("DEADBEEF"), std::string::npos);
  }
  EXPECT_FALSE(KeyBlockFromHex(L"DEADBEEF", &d, &reason));
  EXPECT_EQ(Narrow(reason).find("DEADBEEF"), std::string::npos) << "the key is never echoed";
}

TEST(KeyBlockTest, CallbackCopiesExactlyTheActiveBlock) {
  KeyBlock key;
  std::wstring reason;
  ASSERT_TRUE(KeyBlockFromHex(std::wstring(48, L'5'), &key, &reason));
  uint8_t out[32];
  std::memset(out, 0xAA, sizeof out);
  unsigned long length = 0;
  const uint8_t id[16] = {};
  {
    // CopyKeyBlock takes no key argument: it finds the block through this object, and only while
    // the object lives. The inner braces end that life before the second call below.
    ActiveKeyBlock active(key);
    CopyKeyBlock(id, 16, out, &length);
  }
  for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], 0x55) << i;
  // The last 8 bytes of the 32-byte buffer act as a guard behind the 24-byte block.
  for (int i = 24; i < 32; ++i) EXPECT_EQ(out[i], 0xAA) << "wrote past the block at " << i;
  // With no active block the library's fill is left as it was.
  std::memset(out, 0xAA, sizeof out);
  CopyKeyBlock(id, 16, out, &length);
  EXPECT_EQ(out[0], 0xAA);
}

TEST(UserFieldsTest, OnlyThePasswordAndThePinAreSecret) {
  size_t secrets = 0;
  // Counting over the whole field table also catches a further field that becomes secret by
  // mistake.
  for (const UserInfoField& f : qud::userinfo::kUserInfoFields) secrets += IsSecretKey(f.name) ? 1u : 0u;
  EXPECT_EQ(secrets, 2u);
  EXPECT_TRUE(IsSecretKey(L"UserPwd"));
  EXPECT_TRUE(IsSecretKey(L"QuixPin"));
  // The library's rule, which masks the log's values: names compare
  // without regard to case, and only whole names count.
  EXPECT_TRUE(IsSecretKey(L"userpwd"));
  EXPECT_TRUE(IsSecretKey(L"QUIXPIN"));
  EXPECT_FALSE(IsSecretKey(L"UserPwd2"));
  EXPECT_FALSE(IsSecretKey(L"Pwd"));
  // Unlike the secrecy check, the field lookup does regard case.
  EXPECT_EQ(FindUserField(L"username"), nullptr);
}

TEST(UserFieldsTest, SetAndGetTextAndNumbersWithinLimits) {
  _LS_USER_INFO r;
  std::memset(&r, 0, sizeof r);
  std::wstring reason;
  EXPECT_TRUE(SetFieldText(&r, *FindUserField(L"UserName"), std::wstring(49, L'n'), &reason));
  EXPECT_EQ(GetFieldText(r, *FindUserField(L"UserName")), std::wstring(49, L'n'));
  // 49 characters fit and 50 do not. The refused text uses another letter, so even a partial write
  // would change what is read back.
  EXPECT_FALSE(SetFieldText(&r, *FindUserField(L"UserName"), std::wstring(50, L'm'), &reason));
  EXPECT_EQ(GetFieldText(r, *FindUserField(L"UserName")), std::wstring(49, L'n'));
  EXPECT_TRUE(SetFieldText(&r, *FindUserField(L"AuthenMode"), L"-5", &reason));
  EXPECT_EQ(r.AuthenMode, -5);
  EXPECT_EQ(GetFieldText(r, *FindUserField(L"AuthenMode")), L"-5");
  EXPECT_FALSE(SetFieldText(&r, *FindUserField(L"AuthenMode"), L"5x", &reason));
  EXPECT_EQ(r.AuthenMode, -5);
  EXPECT_TRUE(SetFieldText(&r, *FindUserField(L"LogonTime"), std::wstring(63, L't'), &reason));
  // The mask has eight stars for a two-letter value, so it does not give away the length. The
  // second argument marks the value as secret, the third reveals it anyway.
  EXPECT_EQ(Shown(L"pw", true, false), L"********");
  EXPECT_EQ(Shown(L"pw", true, true), L"pw");
  EXPECT_EQ(Shown(L"name", false, false), L"name");
}

}  // namespace
}  // namespace quixud
