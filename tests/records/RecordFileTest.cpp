// CUDataFile: the record file's layout, its limits, the readers' error paths,
// images, replacement on write (with failures forced through the seam) and
// deletion. Layout checks decipher the file's parts with Corekit.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "common/Win32Owners.h"
#include "records/UDataFile.h"

namespace {

using namespace rectest;
namespace rf = qud::records;

constexpr size_t kFileSize = 41344;
constexpr size_t kKeyCheckAt = 48;
constexpr size_t kDirectoryAt = 64;
constexpr size_t kDataAt = 384;
constexpr size_t kDataSize = 40960;

class RecordFileTest : public RecordDirTest {
 protected:
  unsigned long Write(const std::vector<_UD_RECORD>& records, UD_KEY_CALLBACK cb = KeyA) {
    return file_.WriteRecordFile(id_.data(), 16, records.data(),
                                 static_cast<unsigned long>(records.size()), cb);
  }
  unsigned long Count(unsigned long* n, UD_KEY_CALLBACK cb = KeyA) {
    return file_.ReadRecordFile(id_.data(), 16, nullptr, n, cb);
  }
  // Reads with a capacity of n into an array of n records filled with 0xFFFF.
  unsigned long ReadAll(size_t n, std::vector<_UD_RECORD>* out, UD_KEY_CALLBACK cb = KeyA) {
    _UD_RECORD filler;
    wmemset(reinterpret_cast<wchar_t*>(&filler), 0xFFFF, sizeof filler / 2);
    out->assign(n, filler);
    unsigned long capacity = static_cast<unsigned long>(n);
    const unsigned long rc = file_.ReadRecordFile(id_.data(), 16, out->data(), &capacity, cb);
    EXPECT_EQ(n, capacity) << "the capacity stays as it was";
    return rc;
  }
  std::vector<Texts> Stored() {
    unsigned long n = 0;
    EXPECT_EQ(0u, Count(&n));
    std::vector<_UD_RECORD> records;
    EXPECT_EQ(0u, ReadAll(n, &records));
    return TextsOf(records);
  }
  Bytes FileBytes() { return qudtest::ReadFileBytes(RecordPath(id_)); }
  std::wstring FileName() { return RecordPath(id_).substr(dir_.Path().size() + 1); }

  CUDataFile file_;
};

const std::vector<_UD_RECORD> kThree = {MakeRecord(L"Alpha", L"1", L"q"),
                                        MakeRecord(L"B", L"", L"Qual"),
                                        MakeRecord(L"", L"x", L"")};

// ---------------------------------------------------------------------------
// Layout

TEST_F(RecordFileTest, WrittenFileHasTheLayoutOfARecordFile) {
  ASSERT_EQ(0u, Write(kThree));
  const Bytes file = FileBytes();
  ASSERT_EQ(kFileSize, file.size());
  const KeyBlock key = KeyOf(KeyA, id_);

  Bytes header = {0x57, 0x53, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00};
  header.insert(header.end(), id_.begin(), id_.end());
  header.resize(48, 0);
  EXPECT_EQ(header, Slice(file, 0, 48));

  const Bytes keyCheck = {0x43, 0x4B, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00,
                          0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(keyCheck, Decipher(key, Slice(file, kKeyCheckAt, 16)));

  // 3 records; in use 10 + 2 x (5+1+1) + 10 + 2 x (1+0+4) + 10 + 2 x (0+1+0) = 56.
  const Bytes entry0 = {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x38, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00};
  EXPECT_EQ(entry0, Decipher(key, Slice(file, kDirectoryAt, 16)));
  EXPECT_EQ(Bytes(19 * 16, 0), Slice(file, kDirectoryAt + 16, 19 * 16)) << "entries 1..19 clear";

  const Bytes records = {
      'L', 'I', 20, 0, 10, 0, 'A', 0, 'l', 0, 'p', 0, 'h', 0, 'a', 0, 2, 0, '1', 0, 2, 0, 'q', 0,
      'L', 'I', 16, 0, 2,  0, 'B', 0, 0,   0, 8,   0, 'Q', 0, 'u', 0, 'a', 0, 'l', 0,
      'L', 'I', 8,  0, 0,  0, 2,   0, 'x', 0, 0,   0};
  Bytes data = records;
  data.resize(kDataSize, 0);
  EXPECT_EQ(data, Decipher(key, Slice(file, kDataAt, kDataSize)));
}

// What the callback was handed, and what it left in the block.
KeyId g_seenId;
unsigned long g_seenIdLen;
KeyBlock g_seenBlock;
unsigned long g_seenLen;
int QUD_STDCALL KeyFirstFour(const unsigned char* id, unsigned long idLen, unsigned char* block,
                             unsigned long* len) {
  std::copy(id, id + 16, g_seenId.begin());
  g_seenIdLen = idLen;
  std::copy(block, block + 24, g_seenBlock.begin());
  g_seenLen = *len;
  for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(0x10 + i);
  *len = 99;  // never read
  return 12345;
}

TEST_F(RecordFileTest, KeyBlockIsTheFillWhereTheCallbackLeavesItAlone) {
  g_seenLen = 7;
  ASSERT_EQ(0u, Write(kThree, KeyFirstFour));
  EXPECT_EQ(id_, g_seenId);
  EXPECT_EQ(16u, g_seenIdLen);
  EXPECT_EQ(0u, g_seenLen);
  KeyBlock filled;
  filled.fill(0xA5);
  EXPECT_EQ(filled, g_seenBlock);

  KeyBlock key = filled;
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(0x10 + i);
  EXPECT_EQ(0x4B43, U16(Decipher(key, Slice(FileBytes(), kKeyCheckAt, 16)), 0));
  std::vector<_UD_RECORD> got;
  EXPECT_EQ(0u, ReadAll(3, &got, KeyFirstFour));
  EXPECT_EQ(TextsOf(kThree), TextsOf(got));
}

TEST_F(RecordFileTest, WriteReplacesTheListAndAStaleNewFile) {
  ASSERT_EQ(0u, Write(kThree));
  const std::wstring stale = RecordPath(id_) + L".new";
  ASSERT_TRUE(qudtest::WriteFileBytes(stale, Bytes(100, 0xCC)));
  ASSERT_EQ(0u, Write({MakeRecord(L"only", L"one", L"")}));
  EXPECT_EQ((std::vector<Texts>{{L"only", L"one", L""}}), Stored());
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(RecordFileTest, ListOfExactly40960BytesIsWrittenAndOneUnitMoreIsRefused) {
  const std::vector<_UD_RECORD> full = FullList();
  ASSERT_EQ(0u, Write(full));
  EXPECT_EQ(40960u, U32(Decipher(KeyOf(KeyA, id_), Slice(FileBytes(), kDirectoryAt, 16)), 8));
  EXPECT_EQ(TextsOf(full), Stored());

  const Bytes before = FileBytes();
  for (size_t field : {offsetof(_UD_RECORD, szName), offsetof(_UD_RECORD, szValue),
                       offsetof(_UD_RECORD, szQualifier)}) {
    std::vector<_UD_RECORD> more = full;
    wchar_t* text = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(&more[79]) + field);
    const size_t len = wcslen(text);
    text[len] = L'+';
    text[len + 1] = L'\0';
    EXPECT_EQ(UD_E_LIST_TOO_LARGE, Write(more)) << "field at " << field;
    EXPECT_EQ(before, FileBytes());
  }
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

TEST_F(RecordFileTest, FourThousandNinetySixEmptyRecordsFillTheDataArea) {
  std::vector<_UD_RECORD> empty(4096);
  ASSERT_EQ(0u, Write(empty));
  unsigned long n = 0;
  ASSERT_EQ(0u, Count(&n));
  EXPECT_EQ(4096u, n);
  std::vector<_UD_RECORD> got;
  ASSERT_EQ(0u, ReadAll(4096, &got));
  EXPECT_EQ(TextsOf(empty), TextsOf(got));
  const Bytes data = Decipher(KeyOf(KeyA, id_), Slice(FileBytes(), kDataAt, kDataSize));
  const Bytes one = {'L', 'I', 6, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(one, Slice(data, 40950, 10));

  empty.push_back(_UD_RECORD{});
  EXPECT_EQ(UD_E_LIST_TOO_LARGE, Write(empty));
}

TEST_F(RecordFileTest, ZeroRecords) {
  ASSERT_EQ(0u, Write({}));
  const Bytes entry0 = Decipher(KeyOf(KeyA, id_), Slice(FileBytes(), kDirectoryAt, 16));
  EXPECT_EQ(0u, U16(entry0, 2));
  EXPECT_EQ(0u, U32(entry0, 8));
  unsigned long n = 77;
  ASSERT_EQ(0u, Count(&n));
  EXPECT_EQ(0u, n);
  std::vector<_UD_RECORD> got;
  ASSERT_EQ(0u, ReadAll(2, &got));
  EXPECT_EQ(0xFFFF, got[0].szName[0]) << "nothing filled in";
}

TEST_F(RecordFileTest, TextWithoutTerminatorIsNotWritten) {
  std::vector<_UD_RECORD> bad = kThree;
  wmemset(bad[1].szQualifier, L'z', UD_TEXT_LEN);
  EXPECT_EQ(UD_E_INVALID_ARG, Write(bad));
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(RecordFileTest, CapacitySmallerThanTheCountFillsThatMany) {
  std::vector<_UD_RECORD> five;
  for (int i = 0; i < 5; ++i) five.push_back(MakeRecord(L"n" + std::to_wstring(i), L"v", L"q"));
  ASSERT_EQ(0u, Write(five));
  std::vector<_UD_RECORD> got(4);
  wmemset(reinterpret_cast<wchar_t*>(got.data()), 0xFFFF, got.size() * sizeof(_UD_RECORD) / 2);
  unsigned long capacity = 3;
  ASSERT_EQ(0u, file_.ReadRecordFile(id_.data(), 16, got.data(), &capacity, KeyA));
  EXPECT_EQ(3u, capacity);
  EXPECT_EQ(TextsOf(five, 3), TextsOf(got, 3));
  // Each text arrives with its terminator; the units behind it are left alone.
  EXPECT_EQ(0xFFFF, got[0].szName[3]);
  EXPECT_EQ(0xFFFF, got[3].szName[0]) << "nothing past the capacity";
}

TEST_F(RecordFileTest, MissingFileCannotBeOpened) {
  unsigned long n = 5;
  EXPECT_EQ(UD_E_OPEN_FAILED, Count(&n));
  EXPECT_EQ(5u, n);
}

TEST_F(RecordFileTest, AnotherIdentifiersFileIsNotOfThisKey) {
  ASSERT_EQ(0u, Write(kThree));
  ASSERT_TRUE(CopyFileW(RecordPath(id_).c_str(), RecordPath(other_).c_str(), TRUE));
  unsigned long n = 5;
  EXPECT_EQ(UD_E_NOT_THIS_KEY, file_.ReadRecordFile(other_.data(), 16, nullptr, &n, KeyA));
  EXPECT_EQ(5u, n);
}

TEST_F(RecordFileTest, AnotherKeyBlockIsNotOfThisKey) {
  ASSERT_EQ(0u, Write(kThree));
  unsigned long n = 5;
  EXPECT_EQ(UD_E_NOT_THIS_KEY, Count(&n, KeyB));
  std::vector<_UD_RECORD> got;
  EXPECT_EQ(UD_E_NOT_THIS_KEY, ReadAll(3, &got, KeyB));
  EXPECT_EQ(5u, n);
}

TEST_F(RecordFileTest, FileHeldOpenElsewhereCannotBeOpened) {
  ASSERT_EQ(0u, Write(kThree));
  const Bytes before = FileBytes();
  qud::UniqueFile held(CreateFileW(RecordPath(id_).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  unsigned long n = 0;
  EXPECT_EQ(UD_E_OPEN_FAILED, Count(&n));
  EXPECT_EQ(UD_E_OPEN_FAILED, Write({MakeRecord(L"x", L"y", L"z")}));
  held.Reset();
  EXPECT_EQ(before, FileBytes());
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

// One poke of a file of kThree (written with KeyA), and what the count read
// and the full read with a capacity of 4 then give.
struct ReadCase {
  const char* name;
  std::function<void(Bytes*, const KeyBlock&)> poke;
  unsigned long countRc;
  unsigned long count;     // when countRc is 0
  unsigned long fullRc;
  size_t filled;           // records that arrive before a parse failure
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

void Cut(Bytes* b, size_t n) { b->resize(n); }
void SetEntry0(Bytes* b, const KeyBlock& key, uint16_t type, uint16_t count) {
  EditEnciphered(b, kDirectoryAt, 16, key, [&](Bytes* e) {
    PutU16(e, 0, type);
    PutU16(e, 2, count);
  });
}

const ReadCase kReadCases[] = {
    {"empty file", [](Bytes* b, const KeyBlock&) { Cut(b, 0); }, UD_E_FILE_TOO_SHORT, 0,
     UD_E_FILE_TOO_SHORT, 0},
    {"cut inside the header", [](Bytes* b, const KeyBlock&) { Cut(b, 47); },
     UD_E_FILE_TOO_SHORT, 0, UD_E_FILE_TOO_SHORT, 0},
    {"cut after the header", [](Bytes* b, const KeyBlock&) { Cut(b, 48); },
     UD_E_FILE_TOO_SHORT, 0, UD_E_FILE_TOO_SHORT, 0},
    {"cut inside the key check", [](Bytes* b, const KeyBlock&) { Cut(b, 63); },
     UD_E_FILE_TOO_SHORT, 0, UD_E_FILE_TOO_SHORT, 0},
    {"cut before the directory", [](Bytes* b, const KeyBlock&) { Cut(b, 64); },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"cut inside the directory", [](Bytes* b, const KeyBlock&) { Cut(b, 383); },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"cut before the data area", [](Bytes* b, const KeyBlock&) { Cut(b, 384); }, 0, 3,
     UD_E_FILE_TOO_SHORT, 0},
    {"cut inside the data area", [](Bytes* b, const KeyBlock&) { Cut(b, 41343); }, 0, 3,
     UD_E_FILE_TOO_SHORT, 0},
    {"wrong mark", [](Bytes* b, const KeyBlock&) { (*b)[0] ^= 1; }, UD_E_NOT_THIS_KEY, 0,
     UD_E_NOT_THIS_KEY, 0},
    {"wrong version", [](Bytes* b, const KeyBlock&) { (*b)[3] = 2; }, UD_E_NOT_THIS_KEY, 0,
     UD_E_NOT_THIS_KEY, 0},
    {"wrong format value", [](Bytes* b, const KeyBlock&) { (*b)[5] = 0; }, UD_E_NOT_THIS_KEY, 0,
     UD_E_NOT_THIS_KEY, 0},
    {"another identifier in the header", [](Bytes* b, const KeyBlock&) { (*b)[23] ^= 0x40; },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"wrong check mark",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { (*c)[0] ^= 1; });
     },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"wrong entry size",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU16(c, 2, 32); });
     },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"21 enciphered entries",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU32(c, 4, 21); });
     },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"no entry of type 1", [](Bytes* b, const KeyBlock& k) { SetEntry0(b, k, 0, 3); },
     UD_E_NO_RECORD, 0, UD_E_NO_RECORD, 0},
    {"the list in a clear entry",
     [](Bytes* b, const KeyBlock& k) {
       SetEntry0(b, k, 2, 3);
       PutU16(b, kDirectoryAt + 5 * 16, 1);
       PutU16(b, kDirectoryAt + 5 * 16 + 2, 2);
     },
     0, 2, 0, 2},
    {"two entries enciphered, the list in the second",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU32(c, 4, 2); });
       Bytes entries = Decipher(k, Slice(*b, kDirectoryAt, 16));
       entries.resize(32, 0);
       PutU16(&entries, 0, 0);
       PutU16(&entries, 16, 1);
       PutU16(&entries, 18, 2);
       Splice(b, kDirectoryAt, Encipher(k, entries));
     },
     0, 2, 0, 2},
    {"no entry enciphered",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU32(c, 4, 0); });
       Splice(b, kDirectoryAt, Decipher(k, Slice(*b, kDirectoryAt, 16)));
     },
     0, 3, 0, 3},
    {"a record without its mark",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kDataAt, kDataSize, k, [](Bytes* d) { (*d)[24 + 1] = 'X'; });
     },
     0, 3, UD_E_NOT_FOUND, 1},
    {"a text longer than 255 units",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kDataAt, kDataSize, k, [](Bytes* d) { PutU16(d, 24 + 4, 512); });
     },
     0, 3, UD_E_NOT_FOUND, 1},
    {"more records counted than stored", [](Bytes* b, const KeyBlock& k) { SetEntry0(b, k, 1, 4); },
     0, 4, UD_E_NOT_FOUND, 3},
    {"enciphered data area changed",
     [](Bytes* b, const KeyBlock&) { (*b)[kDataAt] ^= 0x80; }, 0, 3, UD_E_NOT_FOUND, 0},
};

class RecordFileReadTest : public RecordFileTest,
                           public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecordFileReadTest, PokedFile) {
  const ReadCase& c = GetParam();
  ASSERT_EQ(0u, Write(kThree));
  Bytes file = FileBytes();
  c.poke(&file, KeyOf(KeyA, id_));
  ASSERT_TRUE(qudtest::WriteFileBytes(RecordPath(id_), file));

  unsigned long n = 0xABCD;
  EXPECT_EQ(c.countRc, Count(&n));
  EXPECT_EQ(c.countRc == 0 ? c.count : 0xABCD, n);
  std::vector<_UD_RECORD> got;
  EXPECT_EQ(c.fullRc, ReadAll(4, &got));
  if (c.fullRc == 0 || c.fullRc == UD_E_NOT_FOUND) {
    EXPECT_EQ(TextsOf(kThree, c.filled), TextsOf(got, c.filled));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFileReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                           std::string s = info.param.name;
                           for (char& ch : s) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return s;
                         });

TEST_F(RecordFileTest, RecordRunningPastTheDataAreaDoesNotParse) {
  std::vector<_UD_RECORD> list = FullList();
  list.pop_back();  // 79 x 512 bytes: the last record starts at 40448
  ASSERT_EQ(0u, Write(list));
  Bytes file = FileBytes();
  const KeyBlock key = KeyOf(KeyA, id_);
  SetEntry0(&file, key, 1, 80);
  EditEnciphered(&file, kDataAt, kDataSize, key, [](Bytes* d) {
    (*d)[40448] = 'L';
    (*d)[40449] = 'I';
    PutU16(d, 40452, 510);  // 40454 + 510 > 40960
  });
  ASSERT_TRUE(qudtest::WriteFileBytes(RecordPath(id_), file));
  std::vector<_UD_RECORD> got;
  EXPECT_EQ(UD_E_NOT_FOUND, ReadAll(80, &got));
  EXPECT_EQ(TextsOf(list), TextsOf(got, 79));
}

// ---------------------------------------------------------------------------
// Images

class RecordImageTest : public RecordFileTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, Write(kThree));
    image_ = FileBytes();
  }
  unsigned long Count(const Bytes& image, unsigned long* n, UD_KEY_CALLBACK cb = KeyA) {
    return file_.ReadRecordImage(image.data(), static_cast<unsigned long>(image.size()), nullptr,
                                 n, cb);
  }
  unsigned long Read(const Bytes& image, std::vector<_UD_RECORD>* out) {
    out->assign(3, _UD_RECORD{});
    unsigned long capacity = 3;
    const unsigned long rc = file_.ReadRecordImage(
        image.data(), static_cast<unsigned long>(image.size()), out->data(), &capacity, KeyA);
    EXPECT_EQ(3u, capacity);
    return rc;
  }
  Bytes image_;
};

TEST_F(RecordImageTest, FileImageReadsLikeTheFile) {
  unsigned long n = 0;
  ASSERT_EQ(0u, Count(image_, &n));
  EXPECT_EQ(3u, n);
  std::vector<_UD_RECORD> got;
  const Bytes copy = image_;
  ASSERT_EQ(0u, Read(image_, &got));
  EXPECT_EQ(TextsOf(kThree), TextsOf(got));
  EXPECT_EQ(copy, image_) << "the caller's bytes are not changed";
}

TEST_F(RecordImageTest, OneByteMoreFillsTheRecordsThenFails) {
  Bytes longer = image_;
  longer.push_back(0);
  std::vector<_UD_RECORD> got;
  EXPECT_EQ(UD_E_NOT_FOUND, Read(longer, &got));
  EXPECT_EQ(TextsOf(kThree), TextsOf(got));
  unsigned long n = 0;
  EXPECT_EQ(0u, Count(longer, &n)) << "a count looks no further than the directory";
  EXPECT_EQ(3u, n);
}

TEST_F(RecordImageTest, ImageTooShortForThePartThatComesNext) {
  struct {
    size_t len;
    unsigned long countRc, fullRc;
  } const cases[] = {
      {0, UD_E_INVALID_ARG, UD_E_INVALID_ARG},   {48, UD_E_INVALID_ARG, UD_E_INVALID_ARG},
      {64, UD_E_INVALID_ARG, UD_E_INVALID_ARG},  {383, UD_E_INVALID_ARG, UD_E_INVALID_ARG},
      {384, UD_E_INVALID_ARG, UD_E_INVALID_ARG}, {385, 0, UD_E_INVALID_ARG},
      {41343, 0, UD_E_INVALID_ARG},
  };
  for (const auto& c : cases) {
    const Bytes cut = Slice(image_, 0, c.len);
    unsigned long n = 0xABCD;
    EXPECT_EQ(c.countRc, Count(cut, &n)) << c.len << " bytes";
    EXPECT_EQ(c.countRc == 0 ? 3u : 0xABCDu, n) << c.len << " bytes";
    std::vector<_UD_RECORD> got;
    EXPECT_EQ(c.fullRc, Read(cut, &got)) << c.len << " bytes";
  }
}

TEST_F(RecordImageTest, WrongMarksOrKeyBlockAreNotOfThisKey) {
  Bytes bad = image_;
  bad[2] ^= 1;
  unsigned long n = 0;
  EXPECT_EQ(UD_E_NOT_THIS_KEY, Count(bad, &n));
  EXPECT_EQ(UD_E_NOT_THIS_KEY, Count(image_, &n, KeyB));
}

TEST_F(RecordImageTest, KeyBlockComesFromTheImagesOwnIdentifier) {
  g_seenId.fill(0);
  unsigned long n = 0;
  ASSERT_EQ(UD_E_NOT_THIS_KEY, Count(image_, &n, KeyFirstFour)) << "another key block";
  EXPECT_EQ(id_, g_seenId);
  EXPECT_EQ(16u, g_seenIdLen);
}

// ---------------------------------------------------------------------------
// Writes that fail part of the way

HANDLE WINAPI FailCreateForWriting(LPCWSTR path, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                                   HANDLE tmpl) {
  if (access & GENERIC_WRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, sa, disposition, flags, tmpl);
}
BOOL WINAPI FailDataAreaWrite(HANDLE h, LPCVOID buf, DWORD len, LPDWORD written,
                              LPOVERLAPPED ov) {
  if (len == kDataSize) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return WriteFile(h, buf, len, written, ov);
}
BOOL WINAPI ShortDirectoryWrite(HANDLE h, LPCVOID buf, DWORD len, LPDWORD written,
                                LPOVERLAPPED ov) {
  return WriteFile(h, buf, len == 320 ? len / 2 : len, written, ov);
}
BOOL WINAPI FailFlush(HANDLE) {
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
BOOL WINAPI FailMove(LPCWSTR, LPCWSTR, DWORD) {
  SetLastError(ERROR_SHARING_VIOLATION);
  return FALSE;
}
// The failure after which both files keep their names.
BOOL WINAPI FailReplace(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
  return FALSE;
}

struct WriteFailure {
  const char* name;
  std::function<void(rf::RecordFileCalls*)> install;
  unsigned long rc;
};

const WriteFailure kWriteFailures[] = {
    {"create", [](rf::RecordFileCalls* t) { t->createFile = FailCreateForWriting; },
     UD_E_OPEN_FAILED},
    {"data_area_write", [](rf::RecordFileCalls* t) { t->writeFile = FailDataAreaWrite; },
     UD_E_WRITE_FAILED},
    {"short_directory_write", [](rf::RecordFileCalls* t) { t->writeFile = ShortDirectoryWrite; },
     UD_E_WRITE_FAILED},
    {"flush", [](rf::RecordFileCalls* t) { t->flushFileBuffers = FailFlush; }, UD_E_WRITE_FAILED},
    {"put_in_place",
     [](rf::RecordFileCalls* t) {
       t->moveFileEx = FailMove;  // a first write
       t->replaceFile = FailReplace;  // a rewrite
     },
     UD_E_OPEN_FAILED},
};

void PrintTo(const WriteFailure& f, std::ostream* os) { *os << f.name; }

class RecordWriteFailureTest : public RecordFileTest,
                               public ::testing::WithParamInterface<WriteFailure> {
 protected:
  void TearDown() override { rf::ResetRecordFileCalls(); }
};

TEST_P(RecordWriteFailureTest, PreviousListStaysReadableAndNoFileIsLeft) {
  ASSERT_EQ(0u, Write(kThree));
  const Bytes before = FileBytes();
  const long handles = qudtest::CountProcessHandles();

  GetParam().install(&rf::RecordFileCallTable());
  EXPECT_EQ(GetParam().rc, Write({MakeRecord(L"new", L"list", L"")}));
  rf::ResetRecordFileCalls();

  EXPECT_EQ(handles, qudtest::CountProcessHandles());
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
  EXPECT_EQ(before, FileBytes());
  EXPECT_EQ(TextsOf(kThree), Stored());
}

TEST_P(RecordWriteFailureTest, FirstWriteLeavesNoFile) {
  GetParam().install(&rf::RecordFileCallTable());
  EXPECT_EQ(GetParam().rc, Write(kThree));
  rf::ResetRecordFileCalls();
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, RecordWriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The calls that put the new file in place, as they were made.
struct PutInPlaceCall {
  std::wstring what, from, to, backup;
  DWORD flags;
  bool restNull;  // ReplaceFileW's last two arguments null
  bool operator==(const PutInPlaceCall& o) const {
    return what == o.what && from == o.from && to == o.to && backup == o.backup &&
           flags == o.flags && restNull == o.restNull;
  }
};
void PrintTo(const PutInPlaceCall& c, std::ostream* os) {
  *os << qudtest::Narrow(c.what) << "(" << qudtest::Narrow(c.from) << ", "
      << qudtest::Narrow(c.to) << ", " << qudtest::Narrow(c.backup) << ", " << c.flags << ", "
      << c.restNull << ")";
}
std::vector<PutInPlaceCall> g_putCalls;
BOOL WINAPI RecordMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  g_putCalls.push_back({L"move", from, to, L"", flags, true});
  return MoveFileExW(from, to, flags);
}
// ReplaceFileW(replaced, replacement, ...): "from" is the replacement.
BOOL WINAPI RecordReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                          LPVOID exclude, LPVOID reserved) {
  g_putCalls.push_back({L"replace", replacement, replaced, backup ? backup : L"(none)", flags,
                        exclude == nullptr && reserved == nullptr});
  return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}

class RecordPutInPlaceTest : public RecordFileTest {
 protected:
  void SetUp() override {
    g_putCalls.clear();
    rf::RecordFileCallTable().moveFileEx = RecordMove;
    rf::RecordFileCallTable().replaceFile = RecordReplace;
  }
  void TearDown() override { rf::ResetRecordFileCalls(); }
};

// A rename would give the rewritten file the folder's inherited access list
// and no attributes; ReplaceFileW carries the old file's over. Nothing is
// replaced on a first write, and nothing may be overwritten by it.
TEST_F(RecordPutInPlaceTest, FirstWriteIsRenamedAndARewriteReplacesTheOldFile) {
  const std::wstring path = RecordPath(id_);
  const std::wstring newPath = path + L".new";
  ASSERT_EQ(0u, Write(kThree));
  ASSERT_EQ(0u, Write({MakeRecord(L"second", L"list", L"")}));
  const std::vector<PutInPlaceCall> expected = {
      {L"move", newPath, path, L"", MOVEFILE_WRITE_THROUGH, true},
      {L"replace", newPath, path, L"(none)", 0, true},
  };
  EXPECT_EQ(expected, g_putCalls);
  EXPECT_EQ((std::vector<Texts>{{L"second", L"list", L""}}), Stored());
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

// ReplaceFileW without a backup name documents this failure as: the old file
// removed, the new one still under its own name.
BOOL WINAPI ReplaceLosingTheOldFile(LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  DeleteFileW(replaced);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

TEST_F(RecordPutInPlaceTest, NewListTakesThePlaceOfAnOldFileThatTheReplaceRemoved) {
  ASSERT_EQ(0u, Write(kThree));
  rf::RecordFileCallTable().replaceFile = ReplaceLosingTheOldFile;
  ASSERT_EQ(0u, Write({MakeRecord(L"kept", L"", L"")}));
  EXPECT_EQ((std::vector<Texts>{{L"kept", L"", L""}}), Stored());
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

TEST_F(RecordFileTest, ReadsAndWritesLeaveNoHandleBehind) {
  ASSERT_EQ(0u, Write(kThree));
  const long handles = qudtest::CountProcessHandles();
  ASSERT_EQ(kThree.size(), Stored().size());
  unsigned long n = 0;
  EXPECT_EQ(UD_E_NOT_THIS_KEY, Count(&n, KeyB));
  ASSERT_EQ(0u, Write(kThree));
  EXPECT_EQ(handles, qudtest::CountProcessHandles());
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(RecordFileTest, DeletingAMissingFileIsNotFound) {
  EXPECT_EQ(UD_E_NOT_FOUND, file_.DeleteRecordFile(id_.data(), 16));
}

TEST_F(RecordFileTest, DeletingAReadOnlyHiddenSystemFileSucceeds) {
  ASSERT_EQ(0u, Write(kThree));
  ASSERT_TRUE(SetFileAttributesW(RecordPath(id_).c_str(), FILE_ATTRIBUTE_READONLY |
                                                              FILE_ATTRIBUTE_HIDDEN |
                                                              FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(0u, file_.DeleteRecordFile(id_.data(), 16));
  EXPECT_FALSE(qudtest::FileExists(RecordPath(id_)));
}

}  // namespace
