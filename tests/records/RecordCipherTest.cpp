// Failures of Corekit's cipher, forced through the seam: what each read,
// write and list change returns, and that the file on disk stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "records/UDataFile.h"
#include "records/UDataImpl.h"

namespace {

using namespace rectest;
namespace rf = qud::records;

// Not one of the library's own codes, so a result that is passed on shows.
constexpr int kCipherFailure = static_cast<int>(0x80090005);
constexpr unsigned long kFailure = static_cast<unsigned long>(kCipherFailure);

// The call that fails: the Nth of the operation (from 1), or every call on
// so many bytes; 0 leaves that test out.
struct Fault {
  int call;
  unsigned long length;
};
Fault g_fault;
int g_calls;

bool Hit(unsigned long len) { return ++g_calls == g_fault.call || len == g_fault.length; }
int CK_API FaultyEncrypt(const unsigned char* key, const unsigned char* in, unsigned char* out,
                         unsigned long len) {
  return Hit(len) ? kCipherFailure : CkEncryptData(key, in, out, len);
}
int CK_API FaultyDecrypt(const unsigned char* key, const unsigned char* in, unsigned char* out,
                         unsigned long len) {
  return Hit(len) ? kCipherFailure : CkDecryptData(key, in, out, len);
}

// Each read deciphers the key check block, then the directory's first entry
// (16 bytes each), then the data area.
constexpr Fault kKeyCheck = {1, 0};
constexpr Fault kDirectory = {2, 0};
constexpr Fault kDataArea = {0, 40960};

const std::vector<_UD_RECORD> kList = {MakeRecord(L"Alpha", L"1", L"q"),
                                       MakeRecord(L"Beta", L"2", L"")};

class RecordCipherTest : public RecordDirTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, Write(kList));
    before_ = FileBytes();
  }
  void TearDown() override { rf::ResetRecordFileCalls(); }

  // From here on the cipher of that direction fails as the fault says; the
  // call count starts again at every Arm.
  void Arm(const Fault& fault, bool deciphering) {
    g_fault = fault;
    g_calls = 0;
    if (deciphering) {
      rf::RecordFileCallTable().decryptData = FaultyDecrypt;
    } else {
      rf::RecordFileCallTable().encryptData = FaultyEncrypt;
    }
  }
  unsigned long Write(const std::vector<_UD_RECORD>& records) {
    return file_.WriteRecordFile(id_.data(), 16, records.data(),
                                 static_cast<unsigned long>(records.size()), KeyA);
  }
  Bytes FileBytes() { return qudtest::ReadFileBytes(RecordPath(id_)); }
  std::vector<std::wstring> OnlyTheFile() {
    return {RecordPath(id_).substr(dir_.Path().size() + 1)};
  }

  CUDataFile file_;
  Bytes before_;
};

// ---------------------------------------------------------------------------
// Reads: the file's data area is "not readable"; everything else passes the
// cipher's own result on.

struct ReadFault {
  const char* name;
  Fault fault;
  unsigned long fileCount, fileFull, imageCount, imageFull;
};
void PrintTo(const ReadFault& f, std::ostream* os) { *os << f.name; }

const ReadFault kReadFaults[] = {
    {"key_check", kKeyCheck, kFailure, kFailure, kFailure, kFailure},
    {"directory", kDirectory, kFailure, kFailure, kFailure, kFailure},
    {"data_area", kDataArea, 0, UD_E_NOT_FOUND, 0, kFailure},
};

class RecordCipherReadTest : public RecordCipherTest,
                             public ::testing::WithParamInterface<ReadFault> {};

TEST_P(RecordCipherReadTest, FailureOfTheCipher) {
  const ReadFault& f = GetParam();
  const Bytes image = before_;
  struct Read {
    const char* what;
    bool image, records;
    unsigned long rc;
  } const reads[] = {{"file count", false, false, f.fileCount},
                     {"file records", false, true, f.fileFull},
                     {"image count", true, false, f.imageCount},
                     {"image records", true, true, f.imageFull}};
  for (const Read& read : reads) {
    SCOPED_TRACE(read.what);
    std::vector<_UD_RECORD> records(3);
    _UD_RECORD* into = read.records ? records.data() : nullptr;
    const unsigned long start = read.records ? 3 : 0xABCD;  // capacity, or a count to replace
    unsigned long n = start;
    Arm(f.fault, /*deciphering=*/true);
    const unsigned long rc =
        read.image ? file_.ReadRecordImage(image.data(), static_cast<unsigned long>(image.size()),
                                           into, &n, KeyA)
                   : file_.ReadRecordFile(id_.data(), 16, into, &n, KeyA);
    rf::ResetRecordFileCalls();
    EXPECT_EQ(read.rc, rc);
    EXPECT_EQ(!read.records && rc == 0 ? 2u : start, n);
    if (read.records && rc == 0) {
      EXPECT_EQ(TextsOf(kList), TextsOf(records, 2));
    }
  }
  EXPECT_EQ(before_, FileBytes());
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordCipherReadTest, ::testing::ValuesIn(kReadFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Changes: a count read or full read that the cipher fails ends the change
// with that result; the list is never started afresh over it.

TEST_F(RecordCipherTest, ChangesOfAListTheCipherCannotReadLeaveTheFileAlone) {
  CUDataImpl impl;
  IUData* ud = &impl;
  struct Change {
    const char* name;
    std::function<unsigned long()> call;
  } const changes[] = {
      {"AddRecords",
       [&] {
         _UD_RECORD two[2] = {MakeRecord(L"n1", L"", L""), MakeRecord(L"n2", L"", L"")};
         return ud->AddRecords(id_.data(), 16, two, 2, KeyA);
       }},
      {"AddRecord",
       [&] {
         _UD_RECORD r = MakeRecord(L"n", L"v", L"");
         return ud->AddRecord(id_.data(), 16, &r, KeyA);
       }},
      {"UpdateRecordValue",
       [&] {
         _UD_RECORD r = MakeRecord(L"alpha", L"changed", L"Q");
         return ud->UpdateRecordValue(id_.data(), 16, &r, KeyA);
       }},
      {"DelRecord",
       [&] {
         _UD_RECORD r = MakeRecord(L"Alpha", L"", L"q");
         return ud->DelRecord(id_.data(), 16, &r, KeyA);
       }},
  };
  // The count read fails in the first two; the full read in the third.
  struct {
    const char* name;
    Fault fault;
    unsigned long rc;
  } const faults[] = {{"key check", kKeyCheck, kFailure},
                      {"directory", kDirectory, kFailure},
                      {"data area", kDataArea, UD_E_NOT_FOUND}};
  for (const Change& change : changes) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(change.name) + ", " + fault.name);
      Arm(fault.fault, /*deciphering=*/true);
      EXPECT_EQ(fault.rc, change.call());
      rf::ResetRecordFileCalls();
      EXPECT_EQ(before_, FileBytes());
      std::vector<std::wstring> files = OnlyTheFile();
      files.push_back(kLockFile);
      EXPECT_EQ(files, FilesIn(dir_.Path()));
    }
  }
}

// ---------------------------------------------------------------------------
// Writes: every part is enciphered before the file system is touched.

struct WriteFault {
  const char* name;
  Fault fault;
};
void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

// A write enciphers the key check block, the directory's first entry and the
// data area, in that order.
const WriteFault kWriteFaults[] = {
    {"key_check", kKeyCheck}, {"directory", kDirectory}, {"data_area", {3, 0}}};

class RecordCipherWriteTest : public RecordCipherTest,
                              public ::testing::WithParamInterface<WriteFault> {};

TEST_P(RecordCipherWriteTest, LeavesThePreviousFileUntouched) {
  Arm(GetParam().fault, /*deciphering=*/false);
  EXPECT_EQ(kFailure, Write({MakeRecord(L"new", L"list", L"")}));
  rf::ResetRecordFileCalls();
  EXPECT_EQ(before_, FileBytes());
  EXPECT_EQ(OnlyTheFile(), FilesIn(dir_.Path()));
}

TEST_P(RecordCipherWriteTest, FirstWriteLeavesNoFile) {
  ASSERT_EQ(0u, file_.DeleteRecordFile(id_.data(), 16));
  Arm(GetParam().fault, /*deciphering=*/false);
  EXPECT_EQ(kFailure, Write(kList));
  rf::ResetRecordFileCalls();
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordCipherWriteTest, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
