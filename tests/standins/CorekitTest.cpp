// Corekit.dll stand-in, called through the ordinal-only import library.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "Corekit.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Byte i is start + i modulo 256, so long runs wrap: Sequence(24) gives 00..17 in hex, and
// Sequence(4096, 7) repeats every 256 bytes.
Bytes Sequence(size_t n, unsigned char start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(start + i);
  return b;
}

// ---------------------------------------------------------------------------
// Cipher

TEST(CorekitCipher, FirstBlockIsTheAes192KnownAnswer) {
  // AES-192 known answer (key 00..17, plaintext 00112233..ff). Under a zero IV
  // the first CBC block is the plain block cipher's output.
  const Bytes key = Sequence(24);
  Bytes data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const Bytes expected = {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0,
                          0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71, 0x91};
  // Input and output are the same buffer of exactly 16 bytes, so the call has no room to append a
  // padding block.
  ASSERT_EQ(0, CkEncryptData(key.data(), data.data(), data.data(), 16));
  EXPECT_EQ(expected, data);
}

TEST(CorekitCipher, RoundTripInPlace) {
  const Bytes key = Sequence(24, 0x40);
  const Bytes plain = Sequence(4096, 7);
  Bytes data = plain;
  ASSERT_EQ(0, CkEncryptData(key.data(), data.data(), data.data(), 4096));
  // Without this check, a pair of functions that return 0 and change nothing would pass the round
  // trip.
  EXPECT_NE(plain, data);
  ASSERT_EQ(0, CkDecryptData(key.data(), data.data(), data.data(), 4096));
  EXPECT_EQ(plain, data);
}

TEST(CorekitCipher, ChainsBlocksAndKeepsNoStateBetweenCalls) {
  const Bytes key = Sequence(24, 0x90);
  const Bytes plain(64, 0x5A);  // four equal blocks
  Bytes first = plain;
  Bytes second = plain;
  // Encryption works in place, so each call needs its own copy of the plaintext. A chaining value
  // left over from the first call would make the second result differ.
  ASSERT_EQ(0, CkEncryptData(key.data(), first.data(), first.data(), 64));
  ASSERT_EQ(0, CkEncryptData(key.data(), second.data(), second.data(), 64));
  // Every call starts from the zero IV: the same input gives the same output.
  EXPECT_EQ(first, second);
  // Chaining: equal plaintext blocks give different ciphertext blocks.
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + 16, first.begin() + 16));
  // This decryption follows two encryptions. If it started from a left-over chaining value instead
  // of the zero IV, its first block would come back wrong.
  ASSERT_EQ(0, CkDecryptData(key.data(), second.data(), second.data(), 64));
  EXPECT_EQ(plain, second);
}

TEST(CorekitCipher, WrongKeyDoesNotGiveThePlaintextBack) {
  const Bytes key = Sequence(24, 1);
  Bytes other = key;
  // The last key byte goes from 0x18 to 0x19. A cipher that used only the first 16 key bytes would
  // still decrypt correctly, and the comparison below would catch it.
  other[23] ^= 0x01;
  const Bytes plain = Sequence(256, 3);
  Bytes data = plain;
  ASSERT_EQ(0, CkEncryptData(key.data(), data.data(), data.data(), 256));
  CkDecryptData(other.data(), data.data(), data.data(), 256);  // succeeds or fails: either way
  EXPECT_NE(plain, data);
}

TEST(CorekitCipher, LengthNotAMultipleOf16FailsAndLeavesTheBuffer) {
  const Bytes key = Sequence(24);
  // 1 and 15 are shorter than a block; 17 and 33 are one byte past one and two blocks. The buffer
  // has 48 bytes, so even 33 rounded up to whole blocks stays inside it.
  for (unsigned long len : {1ul, 15ul, 17ul, 33ul}) {
    SCOPED_TRACE(len);
    const Bytes plain = Sequence(48, 9);
    Bytes data = plain;
    EXPECT_NE(0, CkEncryptData(key.data(), data.data(), data.data(), len));
    // Both calls work on the same buffer, so the one comparison below covers both. A refused call
    // may not process the whole blocks that would fit, such as the first 16 bytes of 17.
    EXPECT_NE(0, CkDecryptData(key.data(), data.data(), data.data(), len));
    EXPECT_EQ(plain, data);
  }
}

TEST(CorekitCipher, NullKeyFails) {
  Bytes data(16, 1);
  // The length is valid here, which leaves the null key as the only reason to fail.
  EXPECT_NE(0, CkEncryptData(nullptr, data.data(), data.data(), 16));
  EXPECT_EQ(Bytes(16, 1), data);
}

// ---------------------------------------------------------------------------
// Profile strings

class CorekitIni : public ::testing::Test {
 protected:
  // Must stay declared before path_: members are initialised in declaration order, and path_ is
  // built from dir_.
  qudtest::TempDir dir_;
  std::wstring path_ = dir_ / L"Config.ini";
  // Not initialised. A test that has to tell "cleared" from "never touched" fills it with a known
  // text first. Its 512 characters match the capacity the tests pass.
  wchar_t out_[512];
};

TEST_F(CorekitIni, WriteThenRead) {
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"Server", L"Address", L"10.0.0.1"));
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"Server", L"Port", L"443"));
  // Reads the first key only after the second was written, which shows that a write keeps the
  // other keys of its section.
  ASSERT_EQ(0, CkReadIniString(path_.c_str(), L"Server", L"Address", out_, 512));
  EXPECT_STREQ(L"10.0.0.1", out_);
  ASSERT_EQ(0, CkReadIniString(path_.c_str(), L"Server", L"Port", out_, 512));
  EXPECT_STREQ(L"443", out_);
  // A second write replaces the value.
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"Server", L"Address", L"srv.example"));
  ASSERT_EQ(0, CkReadIniString(path_.c_str(), L"Server", L"Address", out_, 512));
  EXPECT_STREQ(L"srv.example", out_);
}

TEST_F(CorekitIni, AbsentKeyFails) {
  // Creates the file and the section, so the first case below fails on the key alone. In the
  // second case the key exists under Server, and a lookup that ignored the section would find it.
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"Server", L"Address", L"x"));
  struct Case {
    const wchar_t* file;
    const wchar_t* section;
    const wchar_t* key;
  } cases[] = {
      {L"Config.ini", L"Server", L"Missing"},  // other key of the section
      {L"Config.ini", L"Other", L"Address"},   // key of another section
      {L"Absent.ini", L"Server", L"Address"},  // no such file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qudtest::Narrow(std::wstring(c.file) + L" " + c.section + L" " + c.key));
    // The old text makes the empty result below mean that the failing read cleared the buffer.
    wcscpy(out_, L"unchanged");
    EXPECT_NE(0, CkReadIniString((dir_ / c.file).c_str(), c.section, c.key, out_, 512));
    EXPECT_STREQ(L"", out_);
  }
}

TEST_F(CorekitIni, EmptyValueIsPresentAndKeysIgnoreCase) {
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"S", L"Empty", L""));
  wcscpy(out_, L"unchanged");
  // An empty value and an absent key both leave out_ empty, so only the return code tells them
  // apart: 0 here, non-zero in AbsentKeyFails.
  EXPECT_EQ(0, CkReadIniString(path_.c_str(), L"S", L"Empty", out_, 512));
  EXPECT_STREQ(L"", out_);
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"S", L"MixedCase", L"v"));
  // The section differs in letter case as well as the key.
  EXPECT_EQ(0, CkReadIniString(path_.c_str(), L"s", L"MIXEDCASE", out_, 512));
  EXPECT_STREQ(L"v", out_);
}

TEST_F(CorekitIni, ValuesComeBackAsWritten) {
  // Texts that plain Windows profile calls can change: reading strips surrounding blanks and one
  // pair of enclosing quotes, and characters outside the ANSI code page are lost in an ANSI file.
  const wchar_t* values[] = {
      L"  blanks around  ", L"\"quoted\"", L"'single'", L"\"", L"a=b;c", L"\u5f20\u00e9\u0416",
      L"tab\tinside",
  };
  for (const wchar_t* value : values) {
    SCOPED_TRACE(qudtest::Narrow(value));
    // A new file each time: it is created by the write.
    const std::wstring path = dir_ / (L"V" + std::to_wstring(wcslen(value)) + L".ini");
    // The file name comes from the value's length, and the two quoted words are both 8 characters
    // long. They share V8.ini, so without the delete the second would not start from a new file.
    DeleteFileW(path.c_str());
    ASSERT_EQ(0, CkWriteIniString(path.c_str(), L"S", L"K", value));
    ASSERT_EQ(0, CkReadIniString(path.c_str(), L"S", L"K", out_, 512));
    EXPECT_STREQ(value, out_);
    // And into a file that already holds other keys.
    ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"S", L"K", value));
    ASSERT_EQ(0, CkReadIniString(path_.c_str(), L"S", L"K", out_, 512));
    EXPECT_STREQ(value, out_);
  }
}

TEST_F(CorekitIni, ValueIsCutToCapacity) {
  ASSERT_EQ(0, CkWriteIniString(path_.c_str(), L"S", L"Long", L"abcdefghij"));
  wchar_t small[6];
  // The capacity includes the terminator: 6 leaves room for 5 characters. A cut value still
  // returns 0, whereas CkFormatBytes reports cut text as a failure.
  ASSERT_EQ(0, CkReadIniString(path_.c_str(), L"S", L"Long", small, 6));
  EXPECT_STREQ(L"abcde", small);
}

// ---------------------------------------------------------------------------
// Directories and record paths

std::wstring RecordPath(const Bytes& id) {
  wchar_t out[512];
  // ASSERT_EQ cannot be used in a function that returns a value, so a failure is only recorded and
  // the caller still gets the text in out.
  EXPECT_EQ(0, CkGetRecordFilePath(id.data(), static_cast<unsigned long>(id.size()), out));
  return out;
}

TEST(CorekitPaths, RecordPathsOfIdsDifferingInOneByteDifferAndStayInTheFolder) {
  qudtest::TempDir dir;
  qudtest::ScopedEnv env(L"QUIX_RECORD_DIR", dir.Path());
  // Bytes that would mean something in a path if they were copied into it.
  Bytes a = {'.', '.', '\\', '/', ':', '*', 0, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // Changes one bit in each position in turn, so every id byte must reach the name. The zero at
  // index 6 matters: a name built only up to a zero byte would be the same for changes after it.
  for (size_t i = 0; i < a.size(); ++i) {
    Bytes b = a;
    b[i] ^= 0x01;
    const std::wstring pa = RecordPath(a);
    const std::wstring pb = RecordPath(b);
    SCOPED_TRACE(qudtest::Narrow(pa + L" / " + pb));
    EXPECT_NE(pa, pb);
    for (const std::wstring& p : {pa, pb}) {
      // Folder, backslash, two hex digits for each of the 16 bytes, and the 4 characters of the
      // extension.
      ASSERT_EQ(dir.Path().size() + 1 + 32 + 4, p.size());
      EXPECT_EQ(dir.Path() + L"\\", p.substr(0, dir.Path().size() + 1));
      const std::wstring name = p.substr(dir.Path().size() + 1);
      EXPECT_EQ(L".udr", name.substr(32));
      EXPECT_EQ(std::wstring::npos, name.substr(0, 32).find_first_not_of(L"0123456789ABCDEF"));
    }
  }
  // The same id traced: two dots give 2E2E, then backslash 5C, slash 2F, colon 3A, star 2A, the
  // bytes 00 and FF, and the letters a to h as 61 to 68.
  EXPECT_EQ(dir.Path() + L"\\2E2E5C2F3A2A00FF6162636465666768.udr", RecordPath(a));
  EXPECT_EQ(RecordPath(a), RecordPath(a));
}

TEST(CorekitPaths, RecordPathNeedsA16ByteId) {
  const Bytes id = Sequence(16);
  wchar_t out[512];
  wcscpy(out, L"unchanged");
  // The buffer really holds 16 bytes; only the stated length is wrong.
  EXPECT_NE(0, CkGetRecordFilePath(id.data(), 15, out));
  EXPECT_STREQ(L"", out);
  EXPECT_NE(0, CkGetRecordFilePath(nullptr, 16, out));
}

TEST(CorekitPaths, SettingsMoveTheDirectories) {
  // Three separate folders, so a function that reads the wrong setting gives a visibly wrong path.
  qudtest::TempDir install, key, records;
  qudtest::ScopedEnv e1(L"QUIX_INSTALL_DIR", install.Path() + L"\\");  // trailing \ dropped
  qudtest::ScopedEnv e2(L"QUIX_KEY_DIR", key.Path());
  qudtest::ScopedEnv e3(L"QUIX_RECORD_DIR", records.Path());
  wchar_t out[512];
  ASSERT_EQ(0, CkGetInstallDir(out));
  EXPECT_EQ(install.Path(), out);
  ASSERT_EQ(0, CkGetKeyDir(out));
  EXPECT_EQ(key.Path(), out);
  EXPECT_EQ(records.Path() + L"\\000102030405060708090A0B0C0D0E0F.udr", RecordPath(Sequence(16)));
}

TEST(CorekitPaths, DefaultsFollowTheInstallDir) {
  qudtest::TempDir install;
  qudtest::ScopedEnv e1(L"QUIX_INSTALL_DIR", install.Path());
  // An empty setting counts as unset.
  qudtest::ScopedEnv e2(L"QUIX_KEY_DIR", L"");
  qudtest::ScopedEnv e3(L"QUIX_RECORD_DIR", L"");
  wchar_t out[512];
  ASSERT_EQ(0, CkGetKeyDir(out));
  EXPECT_EQ(install.Path() + L"\\Key", out);
  EXPECT_EQ(install.Path() + L"\\Records\\000102030405060708090A0B0C0D0E0F.udr",
            RecordPath(Sequence(16)));
}

TEST(CorekitPaths, InstallDirDefaultsToTheFolderOfCorekit) {
  qudtest::ScopedEnv e(L"QUIX_INSTALL_DIR", L"");
  wchar_t out[512];
  ASSERT_EQ(0, CkGetInstallDir(out));
  // Compared without regard to case, because the same Windows folder may be spelled with different
  // letter case.
  EXPECT_EQ(0, lstrcmpiW(qudtest::BinDir().c_str(), out)) << qudtest::Narrow(out);
  EXPECT_TRUE(qudtest::FileExists(std::wstring(out) + L"\\Corekit.dll"));
}

TEST(CorekitPaths, OverlongSettingFailsWithAnEmptyResult) {
  // 603 characters, more than the 512 the result buffer holds. The call must fail, since a cut
  // path would name another folder.
  qudtest::ScopedEnv e(L"QUIX_INSTALL_DIR", L"C:\\" + std::wstring(600, L'a'));
  wchar_t out[512];
  wcscpy(out, L"unchanged");
  EXPECT_NE(0, CkGetInstallDir(out));
  EXPECT_STREQ(L"", out);
}

// ---------------------------------------------------------------------------
// Hex text

TEST(CorekitFormatBytes, UpperCaseHexBoundedByCapacity) {
  const Bytes bytes = {0x00, 0x9A, 0xFF, 0x10};
  struct Case {
    unsigned long count;
    unsigned long capacity;
    const wchar_t* text;
    bool complete;
  } cases[] = {
      {4, 260, L"009AFF10", true}, {4, 9, L"009AFF10", true}, {4, 8, L"009AFF", false},
      {4, 2, L"", false},          {1, 3, L"00", true},       {4, 1, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << "/" << c.capacity);
    wchar_t out[16];
    // The filler shows how far the call wrote. Capacity 260 exceeds this array, so a case that
    // uses it must have a text of at most 15 characters.
    wmemset(out, L'#', 16);
    // Only whole bytes are written. Capacity 8 leaves 7 characters besides the terminator: three
    // bytes take 6 and the fourth no longer fits, so the text is 009AFF and the result non-zero.
    // Capacity 2 has no room for even one pair.
    const int rc = CkFormatBytes(bytes.data(), c.count, out, c.capacity);
    EXPECT_EQ(c.complete, rc == 0);
    EXPECT_STREQ(c.text, out);
    // Nothing is written past the capacity.
    for (unsigned long i = c.capacity; i < 16; ++i) EXPECT_EQ(L'#', out[i]);
  }
}

}  // namespace
