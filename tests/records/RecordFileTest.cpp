// CUDataFile: the record file's layout, its limits, the readers' error paths,
// images, replacement on write (with failures forced through the seam) and
// deletion. Layout checks decipher the file's parts with Corekit.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "common/Win32Owners.h"
#include "records/UDataFile.h"
#include "ResultCheck.h"

namespace {

using namespace rectest;
namespace rf = qud::records;

constexpr size_t kFileSize = 41344;
// The parts lie back to back: 48 bytes of header, 16 of key check, 20 directory entries of 16
// bytes (64 + 320 = 384), then the data area, which ends at 384 + 40960 = 41344.
constexpr size_t kKeyCheckAt = 48;
constexpr size_t kDirectoryAt = 64;
constexpr size_t kDataAt = 384;
constexpr size_t kDataSize = 40960;

// Works on one identifier, id_, in the folder dir_, both from the base fixture. A Write replaces
// the whole list, so a test's second Write also covers the path with an old file.
class RecordFileTest : public RecordDirTest {
 protected:
  void TearDown() override { rf::ResetRecordFileCalls(); }
  unsigned long Write(const std::vector<_UD_RECORD>& records, UD_KEY_CALLBACK cb = KeyA) {
    return file_.WriteRecordFile(id_.data(), 16, records.data(),
                                 static_cast<unsigned long>(records.size()), cb);
  }
  // A null array asks for the number of records alone. On failure *n keeps its value, which tests
  // check by presetting it to a number such as 5.
  unsigned long Count(unsigned long* n, UD_KEY_CALLBACK cb = KeyA) {
    return file_.ReadRecordFile(id_.data(), 16, nullptr, n, cb);
  }
  // Reads with a capacity of n into an array of n records filled with 0xFFFF.
  unsigned long ReadAll(size_t n, std::vector<_UD_RECORD>* out, UD_KEY_CALLBACK cb = KeyA) {
    _UD_RECORD filler;
    // The test lists contain no unit 0xFFFF, so a place that the read left alone can be told from
    // one it filled. The division by 2 turns bytes into wchar_t units.
    wmemset(reinterpret_cast<wchar_t*>(&filler), 0xFFFF, sizeof filler / 2);
    out->assign(n, filler);
    unsigned long capacity = static_cast<unsigned long>(n);
    const unsigned long rc = file_.ReadRecordFile(id_.data(), 16, out->data(), &capacity, cb);
    // Checked whatever rc is: a read that fails must leave the capacity alone as well.
    EXPECT_EQ(n, capacity) << "the capacity stays as it was";
    return rc;
  }
  // Counts first and then reads exactly that many, as a caller must who does not know the size.
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<Texts> Stored() {
    unsigned long n = 0;
    EXPECT_EQ(0u, Count(&n));
    std::vector<_UD_RECORD> records;
    EXPECT_EQ(0u, ReadAll(n, &records));
    return TextsOf(records);
  }
  // Goes past the library to the raw bytes, so a comparison also notices changes that leave the
  // records readable.
  Bytes FileBytes() { return qudtest::ReadFileBytes(RecordPath(id_)); }
  std::wstring FileName() { return RecordPath(id_).substr(dir_.Path().size() + 1); }

  CUDataFile file_;
};

// Each of the three texts is empty in one record and filled in another. The records take 24, 20
// and 12 bytes, so the second starts at offset 24 of the data area, which pokes further down rely
// on.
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

  // The header is in clear. The identifier takes bytes 8 to 23, and the rest up to byte 48 is
  // zero.
  Bytes header = {0x57, 0x53, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00};
  header.insert(header.end(), id_.begin(), id_.end());
  header.resize(48, 0);
  EXPECT_EQ(header, Slice(file, 0, 48));

  // Once deciphered: a two-byte mark, the entry size 16 at byte 2, the number of enciphered
  // directory entries (1) at byte 4, and 20, as many as the directory has entries, at byte 8.
  const Bytes keyCheck = {0x43, 0x4B, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00,
                          0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(keyCheck, Decipher(key, Slice(file, kKeyCheckAt, 16)));

  // 3 records; in use 10 + 2 x (5+1+1) + 10 + 2 x (1+0+4) + 10 + 2 x (0+1+0) = 56.
  const Bytes entry0 = {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x38, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00};
  // Type 1 is at byte 0, the record count at byte 2 and the bytes in use at byte 8. Byte 12 holds
  // 0xA000 = 40960, the size of the whole data area.
  EXPECT_EQ(entry0, Decipher(key, Slice(file, kDirectoryAt, 16)));
  // Compared without deciphering, since the key check says that only one entry is enciphered.
  EXPECT_EQ(Bytes(19 * 16, 0), Slice(file, kDirectoryAt + 16, 19 * 16)) << "entries 1..19 clear";

  // A record is its mark, the number of bytes that follow these first four, and then for each text
  // its length in bytes and its units without a terminator. For the first record that is 3 x 2 + 2
  // x 7 = 20.
  const Bytes records = {
      'L', 'I', 20, 0, 10, 0, 'A', 0, 'l', 0, 'p', 0, 'h', 0, 'a', 0, 2, 0, '1', 0, 2, 0, 'q', 0,
      'L', 'I', 16, 0, 2,  0, 'B', 0, 0,   0, 8,   0, 'Q', 0, 'u', 0, 'a', 0, 'l', 0,
      'L', 'I', 8,  0, 0,  0, 2,   0, 'x', 0, 0,   0};
  Bytes data = records;
  // The unused rest of the area is zero before it is enciphered, so the whole 40960 bytes can be
  // compared.
  data.resize(kDataSize, 0);
  EXPECT_EQ(data, Decipher(key, Slice(file, kDataAt, kDataSize)));
}

// What the callback was handed, and what it left in the block.
KeyId g_seenId;
// Filled by KeyFirstFour and read by the tests after the call. A test presets what it wants to see
// replaced.
unsigned long g_seenIdLen;
KeyBlock g_seenBlock;
unsigned long g_seenLen;
// Notes what it was handed before it changes anything, then sets only bytes 0 to 3 of the 24-byte
// block, to 0x10 up to 0x13. The other 20 bytes stay as the library prepared them.
int QUD_STDCALL KeyFirstFour(const unsigned char* id, unsigned long idLen, unsigned char* block,
                             unsigned long* len) {
  std::copy(id, id + 16, g_seenId.begin());
  g_seenIdLen = idLen;
  std::copy(block, block + 24, g_seenBlock.begin());
  g_seenLen = *len;
  for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(0x10 + i);
  *len = 99;  // never read
  // Not zero on purpose: a write with this callback still succeeds, so its result does not decide
  // anything.
  return 12345;
}

TEST_F(RecordFileTest, KeyBlockIsTheFillWhereTheCallbackLeavesItAlone) {
  // Preset to something other than 0, so that the 0 expected below must come from the callback's
  // call.
  g_seenLen = 7;
  ASSERT_EQ(0u, Write(kThree, KeyFirstFour));
  EXPECT_EQ(id_, g_seenId);
  EXPECT_EQ(16u, g_seenIdLen);
  EXPECT_EQ(0u, g_seenLen);
  KeyBlock filled;
  filled.fill(0xA5);
  EXPECT_EQ(filled, g_seenBlock);

  // Rebuilds the key block that the library must have used: the fill, with the callback's four
  // bytes over it.
  KeyBlock key = filled;
  for (size_t i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(0x10 + i);
  // 0x4B43 is the check mark 0x43, 0x4B read as a little-endian number. It comes out because the
  // file was enciphered with the block rebuilt here.
  EXPECT_EQ(0x4B43, U16(Decipher(key, Slice(FileBytes(), kKeyCheckAt, 16)), 0));
  std::vector<_UD_RECORD> got;
  EXPECT_EQ(0u, ReadAll(3, &got, KeyFirstFour));
  EXPECT_EQ(TextsOf(kThree), TextsOf(got));
}

TEST_F(RecordFileTest, WriteReplacesTheListAndAStaleNewFile) {
  ASSERT_EQ(0u, Write(kThree));
  // This is the name under which a write builds its new file before the rename, so the write has
  // to get past the leftover.
  const std::wstring stale = RecordPath(id_) + L".new";
  ASSERT_TRUE(qudtest::WriteFileBytes(stale, Bytes(100, 0xCC)));
  ASSERT_EQ(0u, Write({MakeRecord(L"only", L"one", L"")}));
  EXPECT_EQ((std::vector<Texts>{{L"only", L"one", L""}}), Stored());
  // The list's name alone in the folder shows that the leftover went, too.
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(RecordFileTest, ListOfExactly40960BytesIsWrittenAndOneUnitMoreIsRefused) {
  // 80 records of 512 bytes each make up the 40960 bytes exactly.
  const std::vector<_UD_RECORD> full = FullList();
  ASSERT_EQ(0u, Write(full));
  EXPECT_EQ(40960u, U32(Decipher(KeyOf(KeyA, id_), Slice(FileBytes(), kDirectoryAt, 16)), 8));
  EXPECT_EQ(TextsOf(full), Stored());

  const Bytes before = FileBytes();
  // The added unit goes into each text of the last record in turn. It takes 2 bytes, so the list
  // needs 40962 bytes whichever text grows, and no text may be left out of the sum.
  for (size_t field : {offsetof(_UD_RECORD, szName), offsetof(_UD_RECORD, szValue),
                       offsetof(_UD_RECORD, szQualifier)}) {
    std::vector<_UD_RECORD> more = full;
    wchar_t* text = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(&more[79]) + field);
    const size_t len = wcslen(text);
    text[len] = L'+';
    // Sets the terminator anew behind the added unit, so the text is valid and its size is what
    // gets the list refused.
    text[len + 1] = L'\0';
    EXPECT_RESULT(UD_E_LIST_TOO_LARGE, Write(more)) << "field at " << field;
    // The size has to be found too large before the old file is touched.
    EXPECT_EQ(before, FileBytes());
  }
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

TEST_F(RecordFileTest, FourThousandNinetySixEmptyRecordsFillTheDataArea) {
  // The vector zeroes its elements, so every text is empty. Such a record takes 10 bytes, and 4096
  // x 10 = 40960.
  std::vector<_UD_RECORD> empty(4096);
  ASSERT_EQ(0u, Write(empty));
  unsigned long n = 0;
  ASSERT_EQ(0u, Count(&n));
  EXPECT_EQ(4096u, n);
  std::vector<_UD_RECORD> got;
  ASSERT_EQ(0u, ReadAll(4096, &got));
  EXPECT_EQ(TextsOf(empty), TextsOf(got));
  const Bytes data = Decipher(KeyOf(KeyA, id_), Slice(FileBytes(), kDataAt, kDataSize));
  // The size field is 6, for three lengths of 2 bytes that are all 0. The last record starts at
  // 4095 x 10 = 40950.
  const Bytes one = {'L', 'I', 6, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(one, Slice(data, 40950, 10));

  // One record more would need 40970 bytes, so the data area limits the count even when there is
  // no text at all.
  empty.push_back(_UD_RECORD{});
  EXPECT_RESULT(UD_E_LIST_TOO_LARGE, Write(empty));
}

TEST_F(RecordFileTest, ZeroRecords) {
  // An empty list is still written as a file, which is what tells it from a missing one: the count
  // below returns 0 records, not an open failure.
  ASSERT_EQ(0u, Write({}));
  const Bytes entry0 = Decipher(KeyOf(KeyA, id_), Slice(FileBytes(), kDirectoryAt, 16));
  EXPECT_EQ(0u, U16(entry0, 2));
  EXPECT_EQ(0u, U32(entry0, 8));
  // Preset, so that the 0 expected below must have been stored by the read.
  unsigned long n = 77;
  ASSERT_EQ(0u, Count(&n));
  EXPECT_EQ(0u, n);
  std::vector<_UD_RECORD> got;
  ASSERT_EQ(0u, ReadAll(2, &got));
  EXPECT_EQ(0xFFFF, got[0].szName[0]) << "nothing filled in";
}

TEST_F(RecordFileTest, TextWithoutTerminatorIsNotWritten) {
  std::vector<_UD_RECORD> bad = kThree;
  // Fills UD_TEXT_LEN units and so leaves no terminator. The text is in the second record, so a
  // check of the first record alone would miss it.
  wmemset(bad[1].szQualifier, L'z', UD_TEXT_LEN);
  EXPECT_RESULT(UD_E_INVALID_ARG, Write(bad));
  // The refusal comes before any file is created, the new file included.
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(RecordFileTest, CapacitySmallerThanTheCountFillsThatMany) {
  std::vector<_UD_RECORD> five;
  for (int i = 0; i < 5; ++i) five.push_back(MakeRecord(L"n" + std::to_wstring(i), L"v", L"q"));
  ASSERT_EQ(0u, Write(five));
  // Four records in memory against a capacity of 3: the fourth is there to show a read that goes
  // too far.
  std::vector<_UD_RECORD> got(4);
  // A name such as "n0" takes units 0 to 2 with its terminator, so unit 3 must still hold the fill
  // afterwards.
  wmemset(reinterpret_cast<wchar_t*>(got.data()), 0xFFFF, got.size() * sizeof(_UD_RECORD) / 2);
  unsigned long capacity = 3;
  ASSERT_EQ(0u, file_.ReadRecordFile(id_.data(), 16, got.data(), &capacity, KeyA));
  // Five records are stored, but the capacity is not raised to tell the caller so. A caller who
  // wants them all has to count first.
  EXPECT_EQ(3u, capacity);
  EXPECT_EQ(TextsOf(five, 3), TextsOf(got, 3));
  // Each text arrives with its terminator; the units behind it are left alone.
  EXPECT_EQ(0xFFFF, got[0].szName[3]);
  EXPECT_EQ(0xFFFF, got[3].szName[0]) << "nothing past the capacity";
}

TEST_F(RecordFileTest, MissingFileCannotBeOpened) {
  unsigned long n = 5;
  EXPECT_RESULT(UD_E_OPEN_FAILED, Count(&n));
  EXPECT_EQ(5u, n);
}

TEST_F(RecordFileTest, AnotherIdentifiersFileIsNotOfThisKey) {
  ASSERT_EQ(0u, Write(kThree));
  // The copy has the other identifier's file name, but its header still holds id_, and the reader
  // compares that too. TRUE makes the copy fail if the target exists already.
  ASSERT_TRUE(CopyFileW(RecordPath(id_).c_str(), RecordPath(other_).c_str(), TRUE));
  unsigned long n = 5;
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, file_.ReadRecordFile(other_.data(), 16, nullptr, &n, KeyA));
  EXPECT_EQ(5u, n);
}

TEST_F(RecordFileTest, AnotherKeyBlockIsNotOfThisKey) {
  ASSERT_EQ(0u, Write(kThree));
  unsigned long n = 5;
  // The file and its header belong to id_, so it is the key check, deciphered with the wrong
  // block, that refuses the file here.
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, Count(&n, KeyB));
  std::vector<_UD_RECORD> got;
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, ReadAll(3, &got, KeyB));
  EXPECT_EQ(5u, n);
}

// The waits asked for through NoteSleep, in order. A test that counts them clears the list first.
std::vector<DWORD> g_sleeps;
// Returns at once, so tests that use up all retries take no real time.
void WINAPI NoteSleep(DWORD ms) { g_sleeps.push_back(ms); }

// The open is retried for a while, then the file counts as busy; the rename
// over it likewise.
TEST_F(RecordFileTest, FileHeldOpenElsewhereCannotBeOpened) {
  ASSERT_EQ(0u, Write(kThree));
  const Bytes before = FileBytes();
  // A share mode of 0 makes every other open of the file fail with a sharing violation for as long
  // as held owns the handle.
  qud::UniqueFile held(CreateFileW(RecordPath(id_).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  g_sleeps.clear();
  rf::RecordFileCallTable().sleep = NoteSleep;
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_OPEN_FAILED, Count(&n));
  // This vector holds kBusyRetries elements of kBusyRetryStepMs each: the wait does not grow from
  // one try to the next.
  EXPECT_EQ((std::vector<DWORD>(rf::kBusyRetries, rf::kBusyRetryStepMs)), g_sleeps);
  g_sleeps.clear();
  EXPECT_RESULT(UD_E_OPEN_FAILED, Write({MakeRecord(L"x", L"y", L"z")}));
  EXPECT_EQ(rf::kBusyRetries, g_sleeps.size());
  rf::ResetRecordFileCalls();
  // The handle has to go before FileBytes, which could not open the file while it is held.
  held.Reset();
  EXPECT_EQ(before, FileBytes());
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

// A scanner that has the file open for a moment delays the read, no more.
int g_busyOpensLeft;
// Fails as many opens as g_busyOpensLeft says and then opens for real. With 1, the first call
// fails and takes the counter to 0, and the second succeeds.
HANDLE WINAPI BrieflyBusyOpen(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE tmpl) {
  if (g_busyOpensLeft-- > 0) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, sa, disposition, flags, tmpl);
}

TEST_F(RecordFileTest, BriefSharingViolationIsRetried) {
  ASSERT_EQ(0u, Write(kThree));
  // Covers a single failure and the largest number that still succeeds: after kBusyRetries failed
  // opens and as many waits, one more try must follow.
  for (int busy : {1, static_cast<int>(rf::kBusyRetries)}) {
    SCOPED_TRACE(busy);
    g_sleeps.clear();
    g_busyOpensLeft = busy;
    rf::RecordFileCallTable().sleep = NoteSleep;
    rf::RecordFileCallTable().createFile = BrieflyBusyOpen;
    unsigned long n = 0;
    EXPECT_EQ(0u, Count(&n));
    EXPECT_EQ(3u, n);
    // One wait for each failed open, and none after the open that succeeds.
    EXPECT_EQ(static_cast<size_t>(busy), g_sleeps.size());
    rf::ResetRecordFileCalls();
  }
}

// One poke of a file of kThree (written with KeyA), and what the count read
// and the full read with a capacity of 4 then give.
struct ReadCase {
  const char* name;
  // Changes the file's bytes in memory. The key block lets it decipher a part, edit it and
  // encipher it again.
  std::function<void(Bytes*, const KeyBlock&)> poke;
  // Kept apart from fullRc because a count does not read the data area: damage there fails the
  // full read only.
  unsigned long countRc;
  unsigned long count;     // when countRc is 0
  unsigned long fullRc;
  size_t filled;           // records that arrive before a parse failure
};

// Googletest finds this by its name and signature. Without it, a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

void Cut(Bytes* b, size_t n) { b->resize(n); }
// Edits type and count beneath the cipher and leaves the rest of the entry alone, so the count can
// be made to disagree with the data that is stored.
void SetEntry0(Bytes* b, const KeyBlock& key, uint16_t type, uint16_t count) {
  EditEnciphered(b, kDirectoryAt, 16, key, [&](Bytes* e) {
    PutU16(e, 0, type);
    PutU16(e, 2, count);
  });
}

// The cuts go through the file part by part. Below 64 bytes the header or the key check is
// incomplete, which is too short; from 64 to 383 the directory is, which reads as not of this key;
// from 384 on a count works and only the full read misses its data.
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
       // The bit is flipped in the deciphered block, so that after enciphering it again the mark
       // is wrong and the other fields are still right.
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
       // One more than the 20 entries that the directory has.
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU32(c, 4, 21); });
     },
     UD_E_NOT_THIS_KEY, 0, UD_E_NOT_THIS_KEY, 0},
    {"no entry of type 1", [](Bytes* b, const KeyBlock& k) { SetEntry0(b, k, 0, 3); },
     UD_E_NO_RECORD, 0, UD_E_NO_RECORD, 0},
    {"the list in a clear entry",
     [](Bytes* b, const KeyBlock& k) {
       // Entry 0 gets another type, so the search has to go on to entry 5. That one lies behind
       // the single enciphered entry and is therefore written in clear, at 64 + 5 x 16 = 144. Its
       // count of 2 instead of 3 shows which entry was used.
       SetEntry0(b, k, 2, 3);
       PutU16(b, kDirectoryAt + 5 * 16, 1);
       PutU16(b, kDirectoryAt + 5 * 16 + 2, 2);
     },
     0, 2, 0, 2},
    {"two entries enciphered, the list in the second",
     [](Bytes* b, const KeyBlock& k) {
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU32(c, 4, 2); });
       Bytes entries = Decipher(k, Slice(*b, kDirectoryAt, 16));
       // Makes room for a second entry. Both are then enciphered as one piece of 32 bytes, as the
       // changed number in the key check says, and the first loses its type 1.
       entries.resize(32, 0);
       PutU16(&entries, 0, 0);
       PutU16(&entries, 16, 1);
       PutU16(&entries, 18, 2);
       Splice(b, kDirectoryAt, Encipher(k, entries));
     },
     0, 2, 0, 2},
    {"no entry enciphered",
     [](Bytes* b, const KeyBlock& k) {
       // With 0 enciphered entries the first one must be in clear as well, so the next line writes
       // it back deciphered.
       EditEnciphered(b, kKeyCheckAt, 16, k, [](Bytes* c) { PutU32(c, 4, 0); });
       Splice(b, kDirectoryAt, Decipher(k, Slice(*b, kDirectoryAt, 16)));
     },
     0, 3, 0, 3},
    {"a record without its mark",
     [](Bytes* b, const KeyBlock& k) {
       // The second record starts at 24, so this is the second byte of its mark. The first record
       // has arrived by then, hence 1 as the number filled.
       EditEnciphered(b, kDataAt, kDataSize, k, [](Bytes* d) { (*d)[24 + 1] = 'X'; });
     },
     0, 3, UD_E_NOT_FOUND, 1},
    {"a text longer than 255 units",
     [](Bytes* b, const KeyBlock& k) {
       // Offset 24 + 4 is the length of the second record's name. It counts bytes, and 512 bytes
       // are 256 units, one more than allowed.
       EditEnciphered(b, kDataAt, kDataSize, k, [](Bytes* d) { PutU16(d, 24 + 4, 512); });
     },
     0, 3, UD_E_NOT_FOUND, 1},
    {"more records counted than stored", [](Bytes* b, const KeyBlock& k) { SetEntry0(b, k, 1, 4); },
     0, 4, UD_E_NOT_FOUND, 3},
    {"enciphered data area changed",
     [](Bytes* b, const KeyBlock&) { (*b)[kDataAt] ^= 0x80; }, 0, 3, UD_E_NOT_FOUND, 0},
};

// Runs each row of kReadCases on a freshly written file of kThree.
class RecordFileReadTest : public RecordFileTest,
                           public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecordFileReadTest, PokedFile) {
  const ReadCase& c = GetParam();
  ASSERT_EQ(0u, Write(kThree));
  Bytes file = FileBytes();
  c.poke(&file, KeyOf(KeyA, id_));
  ASSERT_TRUE(qudtest::WriteFileBytes(RecordPath(id_), file));

  // Preset to a number that no case expects, so a failed count that still stores something is
  // noticed.
  unsigned long n = 0xABCD;
  EXPECT_EQ(c.countRc, Count(&n));
  EXPECT_EQ(c.countRc == 0 ? c.count : 0xABCD, n);
  std::vector<_UD_RECORD> got;
  // The capacity of 4 is one more than kThree has, so the row that claims 4 records gets as far as
  // trying to parse the fourth.
  EXPECT_EQ(c.fullRc, ReadAll(4, &got));
  // UD_E_NOT_FOUND comes from a data area that could not be used to its end, and the records
  // before the bad one have arrived by then. The other failures deliver nothing to compare.
  if (c.fullRc == 0 || c.fullRc == UD_E_NOT_FOUND) {
    EXPECT_EQ(TextsOf(kThree, c.filled), TextsOf(got, c.filled));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFileReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) {
                           std::string s = row.param.name;
                           for (char& ch : s) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces and other signs in the row names are replaced. The cast is
                             // needed because isalnum is undefined for a negative char.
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
  // Claims 80 records where 79 are stored, so the parse goes on to offset 40448.
  SetEntry0(&file, key, 1, 80);
  // Gives the 80th record a right mark, and below a name of 510 bytes, or 255 units, which is
  // within the limit for a text. Neither of those checks refuses it, but its name would end at
  // 40964, 4 bytes past the area.
  EditEnciphered(&file, kDataAt, kDataSize, key, [](Bytes* d) {
    (*d)[40448] = 'L';
    (*d)[40449] = 'I';
    PutU16(d, 40452, 510);  // 40454 + 510 > 40960
  });
  ASSERT_TRUE(qudtest::WriteFileBytes(RecordPath(id_), file));
  std::vector<_UD_RECORD> got;
  EXPECT_RESULT(UD_E_NOT_FOUND, ReadAll(80, &got));
  EXPECT_EQ(TextsOf(list), TextsOf(got, 79));
}

// ---------------------------------------------------------------------------
// Images

class RecordImageTest : public RecordFileTest {
 protected:
  // The images under test come from a file that the library wrote itself, taken as raw bytes. If
  // the write fails, the ASSERT keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(0u, Write(kThree));
    image_ = FileBytes();
  }
  // Hides the fixture's Count within this class. Stored belongs to the base class and still counts
  // the file, not an image.
  unsigned long Count(const Bytes& image, unsigned long* n, UD_KEY_CALLBACK cb = KeyA) {
    return file_.ReadRecordImage(image.data(), static_cast<unsigned long>(image.size()), nullptr,
                                 n, cb);
  }
  // Gives the read room for exactly the records of kThree and checks that the capacity is
  // unchanged, whatever the result.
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
  // Taken before the read, since the library gets a pointer to the caller's own bytes and has to
  // decipher elsewhere.
  const Bytes copy = image_;
  ASSERT_EQ(0u, Read(image_, &got));
  EXPECT_EQ(TextsOf(kThree), TextsOf(got));
  EXPECT_EQ(copy, image_) << "the caller's bytes are not changed";
}

TEST_F(RecordImageTest, OneByteMoreFillsTheRecordsThenFails) {
  Bytes longer = image_;
  longer.push_back(0);
  std::vector<_UD_RECORD> got;
  // With 41345 bytes all three records are in the array although the call fails, so a caller must
  // go by the result and not by what arrived.
  EXPECT_RESULT(UD_E_NOT_FOUND, Read(longer, &got));
  EXPECT_EQ(TextsOf(kThree), TextsOf(got));
  unsigned long n = 0;
  EXPECT_EQ(0u, Count(longer, &n)) << "a count looks no further than the directory";
  EXPECT_EQ(3u, n);
}

TEST_F(RecordImageTest, ImageTooShortForThePartThatComesNext) {
  // An image that is too short gives UD_E_INVALID_ARG, not the file reader's codes. The limits
  // differ as well: a file cut at 384 bytes can still be counted, while an image needs 385.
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
  // Byte 2 is in the header, which is in clear, so it can be changed without the key.
  bad[2] ^= 1;
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, Count(bad, &n));
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, Count(image_, &n, KeyB));
}

TEST_F(RecordImageTest, KeyBlockComesFromTheImagesOwnIdentifier) {
  // Cleared, because an earlier test may have left the same identifier here.
  g_seenId.fill(0);
  unsigned long n = 0;
  // KeyFirstFour does not give the block the image was written with, so the count has to fail.
  // What matters is that the callback ran, and with which identifier: ReadRecordImage is given
  // none, so it can only come from the header.
  ASSERT_RESULT(UD_E_NOT_THIS_KEY, Count(image_, &n, KeyFirstFour)) << "another key block";
  EXPECT_EQ(id_, g_seenId);
  EXPECT_EQ(16u, g_seenIdLen);
}

// ---------------------------------------------------------------------------
// Writes that fail part of the way

std::wstring NameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }
std::wstring NameOf(HANDLE file) {
  wchar_t path[MAX_PATH] = {};
  GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED);
  return NameOf(std::wstring(path));
}
bool IsNewFile(const std::wstring& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, L".new") == 0;
}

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
DWORD WINAPI FailReadSecurity(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                              PACL*, PSECURITY_DESCRIPTOR*) {
  return ERROR_ACCESS_DENIED;
}
DWORD WINAPI FailSetSecurity(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL,
                             PACL) {
  return ERROR_ACCESS_DENIED;
}
// The old file's access list as an explicit one that no new file is created
// with, so that the write must set it.
DWORD WINAPI ExplicitAccessList(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*,
                                PACL* dacl, PACL*, PSECURITY_DESCRIPTOR* sd) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;SY)(A;;FR;;;WD)",
                                                            SDDL_REVISION_1, sd, nullptr)) {
    return GetLastError();
  }
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorDacl(*sd, &present, dacl, &defaulted);
  return ERROR_SUCCESS;
}
// One class of SetFileInformationByHandle fails with g_infoError on the
// files whose names g_infoOn accepts; every other call is the system's.
FILE_INFO_BY_HANDLE_CLASS g_failingClass;
DWORD g_infoError;
bool (*g_infoOn)(const std::wstring& name);
BOOL WINAPI FailInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  if (what == g_failingClass && g_infoOn(NameOf(file))) {
    SetLastError(g_infoError);
    return FALSE;
  }
  return SetFileInformationByHandle(file, what, info, size);
}
std::function<void(rf::RecordFileCalls*)> FailInfo(FILE_INFO_BY_HANDLE_CLASS what, DWORD error,
                                                   bool (*on)(const std::wstring&)) {
  return [=](rf::RecordFileCalls* t) {
    g_failingClass = what;
    g_infoError = error;
    g_infoOn = on;
    t->setFileInformationByHandle = FailInformation;
  };
}
bool AnyName(const std::wstring&) { return true; }
// The attributes of an opened file cannot be read.
BOOL WINAPI FailAttributeQuery(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info,
                               DWORD size) {
  if (what == FileBasicInfo || what == FileAttributeTagInfo) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return GetFileInformationByHandleEx(file, what, info, size);
}
// The list's file is there but may not be opened (creations of new files
// are the system's).
HANDLE WINAPI DenyOpeningTheList(LPCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                                 HANDLE tmpl) {
  if (disposition == OPEN_EXISTING && !IsNewFile(NameOf(std::wstring(path))) &&
      GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, sa, disposition, flags, tmpl);
}
bool TheList(const std::wstring& name) { return !IsNewFile(name); }

constexpr DWORD kReadOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// A row names the step that fails and what the write then returns. The same rows serve the rewrite
// of a list and the first write of one.
struct WriteFailure {
  const char* name;
  std::function<void(rf::RecordFileCalls*)> install;
  unsigned long rc;
  DWORD oldAttributes;  // set on the old file beforehand (0: none)
  bool firstWriteToo;   // the step is taken when there is no old file
  size_t retries;       // busy retries the failure causes
};

const WriteFailure kWriteFailures[] = {
    {"create", [](rf::RecordFileCalls* t) { t->createFile = FailCreateForWriting; },
     UD_E_OPEN_FAILED, 0, true, 0},
    {"data_area_write", [](rf::RecordFileCalls* t) { t->writeFile = FailDataAreaWrite; },
     UD_E_WRITE_FAILED, 0, true, 0},
    {"short_directory_write", [](rf::RecordFileCalls* t) { t->writeFile = ShortDirectoryWrite; },
     UD_E_WRITE_FAILED, 0, true, 0},
    {"flush", [](rf::RecordFileCalls* t) { t->flushFileBuffers = FailFlush; }, UD_E_WRITE_FAILED,
     0, true, 0},
    // An old file whose state cannot be had is no missing one: replacing it
    // would lose its access list and attributes.
    {"open_the_old_file", [](rf::RecordFileCalls* t) { t->createFile = DenyOpeningTheList; },
     UD_E_OPEN_FAILED, FILE_ATTRIBUTE_HIDDEN, false, 0},
    {"read_attributes",
     [](rf::RecordFileCalls* t) { t->getFileInformationByHandleEx = FailAttributeQuery; },
     UD_E_OPEN_FAILED, FILE_ATTRIBUTE_HIDDEN, false, 0},
    {"read_security", [](rf::RecordFileCalls* t) { t->getSecurityInfo = FailReadSecurity; },
     UD_E_OPEN_FAILED, 0, false, 0},
    {"set_security",
     [](rf::RecordFileCalls* t) {
       t->getSecurityInfo = ExplicitAccessList;
       t->setSecurityInfo = FailSetSecurity;
     },
     UD_E_OPEN_FAILED, 0, false, 0},
    {"set_attributes_of_the_new_file", FailInfo(FileBasicInfo, ERROR_ACCESS_DENIED, IsNewFile),
     UD_E_OPEN_FAILED, FILE_ATTRIBUTE_HIDDEN, false, 0},
    // A frozen list is not rewritten; without a list there is nothing frozen.
    {"read_only_list", [](rf::RecordFileCalls*) {}, UD_E_OPEN_FAILED, kReadOnlyHidden, false, 0},
    {"rename", FailInfo(FileRenameInfo, ERROR_NOT_SAME_DEVICE, AnyName), UD_E_OPEN_FAILED, 0,
     true, 0},
    {"rename_over_a_hidden_system_file", FailInfo(FileRenameInfo, ERROR_NOT_SAME_DEVICE, AnyName),
     UD_E_OPEN_FAILED, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true, 0},
    // What a rename over a file that another process holds open gives.
    {"rename_while_busy", FailInfo(FileRenameInfo, ERROR_ACCESS_DENIED, AnyName),
     UD_E_OPEN_FAILED, 0, true, rf::kBusyRetries},
};

void PrintTo(const WriteFailure& f, std::ostream* os) { *os << f.name; }

class RecordWriteFailureTest : public RecordFileTest,
                               public ::testing::WithParamInterface<WriteFailure> {
 protected:
  void SetUp() override { g_sleeps.clear(); }
  // Not part of SetUp, because the rewrite test must first write its old list through the real
  // calls.
  void Install() {
    rf::RecordFileCallTable().sleep = NoteSleep;
    GetParam().install(&rf::RecordFileCallTable());
  }
};

TEST_P(RecordWriteFailureTest, PreviousListStaysReadableAndNoFileIsLeft) {
  const WriteFailure& f = GetParam();
  ASSERT_EQ(0u, Write(kThree));
  const std::wstring path = RecordPath(id_);
  if (f.oldAttributes != 0) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), f.oldAttributes));
  }
  // Read back instead of taken from the row: with 0 there, the file has whatever attributes the
  // system gave it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const Bytes before = FileBytes();
  // Counted before the failing write, so that a handle left open on a failure path shows as a
  // difference.
  const long handles = qudtest::CountProcessHandles();

  Install();
  EXPECT_EQ(f.rc, Write({MakeRecord(L"new", L"list", L"")}));
  rf::ResetRecordFileCalls();

  EXPECT_EQ(handles, qudtest::CountProcessHandles());
  // The list's name alone means that the half-finished new file was removed again.
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
  EXPECT_EQ(attributes, GetFileAttributesW(path.c_str())) << "the old file's attributes";
  EXPECT_EQ(before, FileBytes());
  EXPECT_EQ(TextsOf(kThree), Stored());
  EXPECT_EQ(f.retries, g_sleeps.size());
}

TEST_P(RecordWriteFailureTest, FirstWriteLeavesNoFileOrSkipsTheStep) {
  const WriteFailure& f = GetParam();
  Install();
  const unsigned long rc = Write(kThree);
  rf::ResetRecordFileCalls();
  // A row whose step depends on an old file must not fail here, as the step is skipped. In the
  // other rows the failure must leave the folder empty.
  if (f.firstWriteToo) {
    EXPECT_EQ(f.rc, rc);
    EXPECT_TRUE(FilesIn(dir_.Path()).empty());
  } else {
    // Nothing to carry over from a file that is not there.
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(TextsOf(kThree), Stored());
    EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, RecordWriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// A rename that a scanner's open holds up for a moment goes through once it
// lets go.
int g_busyMovesLeft;
BOOL WINAPI BrieflyBusyRename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info,
                              DWORD size) {
  if (what == FileRenameInfo && g_busyMovesLeft-- > 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return SetFileInformationByHandle(file, what, info, size);
}

TEST_F(RecordFileTest, RenameHeldUpBrieflyIsRetried) {
  ASSERT_EQ(0u, Write(kThree));
  g_sleeps.clear();
  g_busyMovesLeft = 3;
  rf::RecordFileCallTable().sleep = NoteSleep;
  rf::RecordFileCallTable().setFileInformationByHandle = BrieflyBusyRename;
  ASSERT_EQ(0u, Write({MakeRecord(L"later", L"", L"")}));
  rf::ResetRecordFileCalls();
  EXPECT_EQ((std::vector<DWORD>(3, rf::kBusyRetryStepMs)), g_sleeps);
  EXPECT_EQ((std::vector<Texts>{{L"later", L"", L""}}), Stored());
}

// ---------------------------------------------------------------------------
// Putting the new file in place: the calls, as they were made, every one
// through the handle of a proven opening

Bytes AclBytes(const ACL* acl) {
  if (acl == nullptr) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(acl);
  return Bytes(p, p + acl->AclSize);
}

// "get(name)", "set(name, info)", "attributes(name, value)", "rename(from, to)",
// "delete(name)".
std::vector<std::string> g_steps;
Bytes g_aclRead, g_aclSet;
// Stands in for the old file's descriptor when set: a protected DACL that
// Wine would not keep on a real file.
const wchar_t* g_craftedSddl;
constexpr wchar_t kNullDacl[] = L"D:NO_ACCESS_CONTROL";

// Builds the recorded steps and the expected ones alike, so the two cannot differ in format. The
// first argument follows the bracket directly, the others a comma.
std::string Step(const std::string& what, std::initializer_list<std::wstring> args) {
  std::string s = what + "(";
  for (const std::wstring& a : args) s += (s.back() == '(' ? "" : ", ") + qudtest::Narrow(a);
  return s + ")";
}
std::wstring Hex(DWORD v) {
  // The longest result, 0xFFFFFFFF, takes 10 units and a terminator.
  wchar_t b[16];
  swprintf(b, 16, L"0x%lX", v);
  return b;
}

DWORD WINAPI NoteGetSecurity(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                             PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                             PSECURITY_DESCRIPTOR* sd) {
  g_steps.push_back(Step("get", {NameOf(file), Hex(info)}));
  DWORD rc = ERROR_SUCCESS;
  if (g_craftedSddl != nullptr && wcscmp(g_craftedSddl, kNullDacl) == 0) {
    // Wine's text conversion makes an empty list of it: a null one by hand.
    *sd = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    InitializeSecurityDescriptor(*sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(*sd, /*bDaclPresent=*/TRUE, nullptr, /*bDaclDefaulted=*/FALSE);
    *dacl = nullptr;
  } else if (g_craftedSddl != nullptr) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(g_craftedSddl, SDDL_REVISION_1, sd,
                                                              nullptr)) {
      return GetLastError();
    }
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(*sd, &present, dacl, &defaulted);
  } else {
    rc = GetSecurityInfo(file, type, info, owner, group, dacl, sacl, sd);
  }
  if (rc == ERROR_SUCCESS) g_aclRead = AclBytes(*dacl);
  return rc;
}
DWORD WINAPI NoteSetSecurity(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                             PSID owner, PSID group, PACL dacl, PACL sacl) {
  g_steps.push_back(Step("set", {NameOf(file), Hex(info)}));
  g_aclSet = AclBytes(dacl);
  return SetSecurityInfo(file, type, info, owner, group, dacl, sacl);
}
BOOL WINAPI NoteInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  if (what == FileBasicInfo) {
    g_steps.push_back(
        Step("attributes", {NameOf(file), Hex(static_cast<FILE_BASIC_INFO*>(info)->FileAttributes)}));
  } else if (what == FileRenameInfo) {
    const auto* rename = static_cast<FILE_RENAME_INFO*>(info);
    g_steps.push_back(Step("rename", {NameOf(file), NameOf(std::wstring(
                                         rename->FileName, rename->FileNameLength / 2))}));
  } else if (what == FileDispositionInfo) {
    g_steps.push_back(Step("delete", {NameOf(file)}));
  }
  return SetFileInformationByHandle(file, what, info, size);
}

class RecordPutInPlaceTest : public RecordFileTest {
 protected:
  void SetUp() override {
    g_craftedSddl = nullptr;
    g_aclRead.clear();
    g_aclSet.clear();
    rf::RecordFileCallTable().getSecurityInfo = NoteGetSecurity;
    rf::RecordFileCallTable().setSecurityInfo = NoteSetSecurity;
    rf::RecordFileCallTable().setFileInformationByHandle = NoteInformation;
  }
  // The steps of one write of a one-record list.
  std::vector<std::string> WriteSteps(const std::wstring& name) {
    g_steps.clear();
    EXPECT_EQ(0u, Write({MakeRecord(name, L"", L"")}));
    EXPECT_EQ((std::vector<Texts>{{name, L"", L""}}), Stored());
    return g_steps;
  }
};

TEST_F(RecordPutInPlaceTest, FirstWriteIsOneRename) {
  EXPECT_EQ((std::vector<std::string>{Step("rename", {FileName() + L".new", FileName()})}),
            WriteSteps(L"first"));
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

TEST_F(RecordPutInPlaceTest, RewriteGivesTheNewFileTheOldOnesAccessList) {
  ASSERT_EQ(0u, Write(kThree));
  g_craftedSddl = L"D:(A;;FA;;;SY)(A;;FR;;;WD)";  // explicit entries, unprotected
  const std::vector<std::string> expected = {
      Step("get", {FileName(), Hex(DACL_SECURITY_INFORMATION)}),
      Step("set", {FileName() + L".new",
                   Hex(DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION)}),
      Step("rename", {FileName() + L".new", FileName()})};
  EXPECT_EQ(expected, WriteSteps(L"second"));
  EXPECT_FALSE(g_aclRead.empty()) << "the old file has an access list";
  EXPECT_EQ(g_aclRead, g_aclSet) << "the one read from the old file is set on the new one";
}

TEST_F(RecordPutInPlaceTest, ProtectedAccessListStaysProtected) {
  ASSERT_EQ(0u, Write(kThree));
  // The P marks the list as protected from inheritance. The write must pass this on through the
  // PROTECTED flag, since the entries alone do not say it.
  g_craftedSddl = L"D:P(A;;FA;;;SY)(A;;FR;;;WD)(D;;WD;;;BG)";
  const std::vector<std::string> steps = WriteSteps(L"second");
  // Three steps are get, set and move, so the one at index 1 is the set. The ASSERT also keeps
  // that index in range.
  ASSERT_EQ(3u, steps.size());
  EXPECT_EQ(Step("set", {FileName() + L".new",
                         Hex(DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION)}),
            steps[1]);
  ASSERT_FALSE(g_aclRead.empty());
  EXPECT_EQ(g_aclRead, g_aclSet);
}

// The access list is set on the new file only where the new file would not
// have it already: not for an unprotected list of inherited entries (the new
// file in the same folder inherits them), nor for the one the new file was
// created with (here Wine's own for a new file). A null one (full access
// for everyone) is never handed on.
TEST_F(RecordPutInPlaceTest, AccessListIsSetOnlyWhereItWouldDiffer) {
  ASSERT_EQ(0u, Write(kThree));
  const struct {
    const char* name;
    const wchar_t* sddl;  // null: the old file's own
    bool set;
  } cases[] = {
      {"the new file's own", nullptr, false},
      {"inherited entries only", L"D:AI(A;ID;FA;;;SY)(A;ID;FR;;;WD)", false},
      {"one explicit entry among inherited ones", L"D:AI(A;ID;FA;;;SY)(A;;FR;;;WD)", true},
      {"inherited entries, protected", L"D:PAI(A;ID;FA;;;SY)(A;ID;FR;;;WD)", true},
      {"explicit entries only", L"D:(A;;FA;;;SY)", true},
      {"empty: no access for anyone", L"D:", true},
      {"null: full access for everyone", kNullDacl, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_craftedSddl = c.sddl;
    g_aclSet.clear();
    const std::vector<std::string> steps = WriteSteps(std::wstring(c.name, c.name + strlen(c.name)));
    const bool set = std::any_of(steps.begin(), steps.end(),
                                 [](const std::string& s) { return s.rfind("set(", 0) == 0; });
    EXPECT_EQ(c.set, set);
    if (c.set) {
      EXPECT_EQ(g_aclRead, g_aclSet);
    }
  }
}

TEST_F(RecordPutInPlaceTest, HiddenSystemFileIsRewrittenAndKeepsItsAttributes) {
  ASSERT_EQ(0u, Write(kThree));
  const std::wstring path = RecordPath(id_);
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), kept));
  const std::vector<std::string> expected = {
      Step("get", {FileName(), Hex(DACL_SECURITY_INFORMATION)}),
      Step("attributes", {FileName() + L".new", Hex(kept)}),
      Step("rename", {FileName() + L".new", FileName()})};
  EXPECT_EQ(expected, WriteSteps(L"second"));
  EXPECT_EQ(kept, GetFileAttributesW(path.c_str()));
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
}

// An administrator may freeze a list by marking it read-only: it is not
// rewritten, and nothing of the write is left.
TEST_F(RecordPutInPlaceTest, ReadOnlyListIsNotRewritten) {
  ASSERT_EQ(0u, Write(kThree));
  const std::wstring path = RecordPath(id_);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  const Bytes before = FileBytes();
  g_steps.clear();
  EXPECT_RESULT(UD_E_OPEN_FAILED, Write({MakeRecord(L"second", L"", L"")}));
  EXPECT_EQ(before, FileBytes());
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
            GetFileAttributesW(path.c_str()));
  EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
  for (const std::string& step : g_steps) EXPECT_EQ(0u, step.rfind("get(", 0)) << step;
}

// ---------------------------------------------------------------------------
// Files that are not the list

TEST_F(RecordFileTest, LeftoverNewFileNeverBecomesTheListAndIsRemoved) {
  const std::wstring stale = RecordPath(id_) + L".new";
  struct {
    const char* name;
    bool oldList;
    DWORD attributes;
  } const cases[] = {{"beside a list", true, 0},
                     {"beside no list", false, 0},
                     {"read-only and hidden", true, kReadOnlyHidden}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the list of the pass before. The result is not checked, because the first pass has
    // nothing to delete.
    file_.DeleteRecordFile(id_.data(), 16);
    if (c.oldList) {
      ASSERT_EQ(0u, Write(kThree));
    }
    // A whole file of another list, as a write killed before its rename
    // leaves it.
    if (c.oldList) {
      // A copy of a valid list is the harder case: its content would pass for a list, so only its
      // name keeps it from being read.
      ASSERT_TRUE(CopyFileW(RecordPath(id_).c_str(), stale.c_str(), FALSE));
    } else {
      ASSERT_TRUE(qudtest::WriteFileBytes(stale, Bytes(kFileSize, 0xCC)));
    }
    if (c.attributes != 0) {
      // Must come after the file has its content. A read-only leftover cannot simply be deleted,
      // so the write has to clear the attribute first.
      ASSERT_TRUE(SetFileAttributesW(stale.c_str(), c.attributes));
    }
    unsigned long n = 0;
    EXPECT_EQ(c.oldList ? 0u : UD_E_OPEN_FAILED, Count(&n)) << "the leftover is not read";
    ASSERT_EQ(0u, Write({MakeRecord(L"only", L"one", L"")}));
    EXPECT_EQ((std::vector<Texts>{{L"only", L"one", L""}}), Stored());
    EXPECT_EQ(std::vector<std::wstring>{FileName()}, FilesIn(dir_.Path()));
  }
}

TEST_F(RecordFileTest, LeftoverNewFileThatCannotGoStopsTheWrite) {
  ASSERT_EQ(0u, Write(kThree));
  const Bytes before = FileBytes();
  const std::wstring stale = RecordPath(id_) + L".new";
  ASSERT_TRUE(qudtest::WriteFileBytes(stale, Bytes(10, 0xCC)));
  {
    // Opened without any sharing, so the leftover can be neither deleted nor overwritten until the
    // block ends and closes the handle.
    qud::UniqueFile held(CreateFileW(stale.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    rf::RecordFileCallTable().sleep = NoteSleep;
    EXPECT_RESULT(UD_E_OPEN_FAILED, Write({MakeRecord(L"x", L"", L"")}));
    rf::ResetRecordFileCalls();
  }
  EXPECT_EQ(before, FileBytes());
  // Ten unchanged bytes show that the write did not reuse the leftover as its new file.
  EXPECT_EQ(Bytes(10, 0xCC), qudtest::ReadFileBytes(stale)) << "not written through";
}

// The replace of other systems leaves its own temporary files (rf*.tmp), which
// may hold the only copy of a list; nothing but the library's own names goes.
TEST_F(RecordFileTest, FilesOfOtherNamesAreNeverTouched) {
  // Two of the names begin with the list's own file name, so a clean-up that went by the beginning
  // of a name would be caught.
  const std::vector<std::wstring> others = {L"rf1A2B.tmp", FileName() + L".bak",
                                            FileName() + L".tmp", L"notes.txt"};
  for (const std::wstring& name : others) {
    ASSERT_TRUE(qudtest::WriteFileBytes(dir_ / name, Bytes(5, 0x11)));
  }
  ASSERT_EQ(0u, Write(kThree));
  // The second write has an old file to replace. With the two deletions below, one of them of a
  // missing file, the clean-up of each path gets its chance to go wrong.
  ASSERT_EQ(0u, Write({}));
  ASSERT_EQ(0u, file_.DeleteRecordFile(id_.data(), 16));
  EXPECT_RESULT(UD_E_NOT_FOUND, file_.DeleteRecordFile(id_.data(), 16));
  for (const std::wstring& name : others) {
    EXPECT_EQ(Bytes(5, 0x11), qudtest::ReadFileBytes(dir_ / name)) << qudtest::Narrow(name);
  }
  // As many files as before means that the library left none of its own behind.
  EXPECT_EQ(others.size(), FilesIn(dir_.Path()).size());
}

TEST_F(RecordFileTest, ReadsAndWritesLeaveNoHandleBehind) {
  ASSERT_EQ(0u, Write(kThree));
  // Counted after a first write, so that handles opened once and then kept do not look like a
  // leak.
  const long handles = qudtest::CountProcessHandles();
  ASSERT_EQ(kThree.size(), Stored().size());
  unsigned long n = 0;
  // A read that ends early, at the key check, has to close its file as well.
  EXPECT_RESULT(UD_E_NOT_THIS_KEY, Count(&n, KeyB));
  ASSERT_EQ(0u, Write(kThree));
  EXPECT_EQ(handles, qudtest::CountProcessHandles());
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(RecordFileTest, DeletingAMissingFileIsNotFound) {
  EXPECT_RESULT(UD_E_NOT_FOUND, file_.DeleteRecordFile(id_.data(), 16));
}

TEST_F(RecordFileTest, DeletingAReadOnlyHiddenSystemFileSucceeds) {
  ASSERT_EQ(0u, Write(kThree));
  // Windows does not delete a read-only file, so the attributes have to be cleared before the
  // delete can work.
  ASSERT_TRUE(SetFileAttributesW(RecordPath(id_).c_str(), FILE_ATTRIBUTE_READONLY |
                                                              FILE_ATTRIBUTE_HIDDEN |
                                                              FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(0u, file_.DeleteRecordFile(id_.data(), 16));
  EXPECT_FALSE(qudtest::FileExists(RecordPath(id_)));
}

TEST_F(RecordFileTest, DeletingAlsoRemovesALeftoverNewFile) {
  ASSERT_EQ(0u, Write(kThree));
  // Without this clean-up the bytes of a list could outlive its deletion under the other name.
  ASSERT_TRUE(qudtest::WriteFileBytes(RecordPath(id_) + L".new", Bytes(10, 0xCC)));
  EXPECT_EQ(0u, file_.DeleteRecordFile(id_.data(), 16));
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

// A delete that does not happen is reported, and the list stays as it was,
// attributes included.
TEST_F(RecordFileTest, DeleteThatCannotHappenIsReported) {
  struct {
    const char* name;
    DWORD attributes;
    std::function<void(rf::RecordFileCalls*)> install;
    bool holdOpen;
  } const cases[] = {
      {"held open without sharing", 0, [](rf::RecordFileCalls*) {}, true},
      {"held open, read-only", kReadOnlyHidden, [](rf::RecordFileCalls*) {}, true},
      {"delete denied", 0, FailInfo(FileDispositionInfo, ERROR_ACCESS_DENIED, AnyName), false},
      {"read-only, delete denied", kReadOnlyHidden,
       FailInfo(FileDispositionInfo, ERROR_ACCESS_DENIED, AnyName), false},
      {"read-only that cannot be cleared", kReadOnlyHidden,
       FailInfo(FileBasicInfo, ERROR_ACCESS_DENIED, TheList), false},
      {"attributes that cannot be read", 0,
       [](rf::RecordFileCalls* t) { t->getFileInformationByHandleEx = FailAttributeQuery; }, false},
  };
  const std::wstring path = RecordPath(id_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(0u, Write(kThree));
    if (c.attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.attributes));
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const Bytes before = FileBytes();
    {
      qud::UniqueFile held;
      if (c.holdOpen) {
        held.Reset(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
      }
      g_sleeps.clear();
      rf::RecordFileCallTable().sleep = NoteSleep;
      c.install(&rf::RecordFileCallTable());
      EXPECT_RESULT(UD_E_OPEN_FAILED, file_.DeleteRecordFile(id_.data(), 16));
      rf::ResetRecordFileCalls();
    }
    EXPECT_EQ(attributes, GetFileAttributesW(path.c_str()));
    EXPECT_EQ(before, FileBytes());
    EXPECT_EQ(TextsOf(kThree), Stored());
  }
}

}  // namespace
