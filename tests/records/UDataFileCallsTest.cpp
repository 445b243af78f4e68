// CUDataImpl over the seam of the file calls: which stored files are started
// afresh and which are left alone, how often an operation opens and reads
// the record file, and removals that cannot happen.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "records/UDataFile.h"
#include "records/UDataImpl.h"
#include "ResultCheck.h"

namespace {

using namespace rectest;
namespace rf = qud::records;

// The path of the list under test, for the fakes below.
std::wstring g_path;
DWORD g_openError;  // what opening the record file gives; 0: the system's answer
int g_opens;        // openings of the record file
int g_creates;      // creations of its new file
unsigned long g_bytesRead;

HANDLE WINAPI CountingCreate(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD disposition, DWORD flags, HANDLE tmpl) {
  if (g_path == path) {
    ++g_opens;
    if (g_openError != 0) {
      SetLastError(g_openError);
      return INVALID_HANDLE_VALUE;
    }
  } else if (g_path + L".new" == path) {
    ++g_creates;
  }
  return CreateFileW(path, access, share, sa, disposition, flags, tmpl);
}
int g_reads;
BOOL WINAPI CountingRead(HANDLE h, LPVOID buf, DWORD len, LPDWORD got, LPOVERLAPPED ov) {
  ++g_reads;
  const BOOL ok = ReadFile(h, buf, len, got, ov);
  g_bytesRead += *got;
  return ok;
}
void WINAPI NoSleep(DWORD) {}

class UDataFileCallsTest : public RecordDirTest {
 protected:
  void SetUp() override {
    g_path = RecordPath(id_);
    g_openError = 0;
    ASSERT_EQ(0u, ud_.AddRecords(id_.data(), 16, kTwo.data(), 2, KeyA));
    before_ = FileBytes();
    rf::RecordFileCalls& calls = rf::RecordFileCallTable();
    calls.createFile = CountingCreate;
    calls.readFile = CountingRead;
    calls.sleep = NoSleep;
    Count();
  }
  void TearDown() override { rf::ResetRecordFileCalls(); }

  void Count() {
    g_opens = 0;
    g_creates = 0;
    g_bytesRead = 0;
    g_reads = 0;
  }
  Bytes FileBytes() { return qudtest::ReadFileBytes(RecordPath(id_)); }
  std::wstring FileName() { return RecordPath(id_).substr(dir_.Path().size() + 1); }
  std::vector<Texts> List() {
    unsigned long n = 0;
    EXPECT_EQ(0u, ud_.GetRecords(id_.data(), 16, nullptr, &n, KeyA));
    std::vector<_UD_RECORD> records(n);
    EXPECT_EQ(0u, ud_.GetRecords(id_.data(), 16, records.data(), &n, KeyA));
    return TextsOf(records);
  }
  unsigned long Add(const std::wstring& name) {
    _UD_RECORD r = MakeRecord(name, L"v", L"");
    return ud_.AddRecord(id_.data(), 16, &r, KeyA);
  }
  struct Operation {
    const char* name;
    std::function<unsigned long()> call;
  };
  // Every kind of change of the stored list: appends (of one record, and of
  // none), an update and a removal of its first record.
  std::vector<Operation> Changes() {
    return {
        {"AddRecord", [this] { return ud_.AddRecord(id_.data(), 16, &c_, KeyA); }},
        {"AddRecords", [this] { return ud_.AddRecords(id_.data(), 16, &c_, 1, KeyA); }},
        {"AddRecords of none", [this] { return ud_.AddRecords(id_.data(), 16, &c_, 0, KeyA); }},
        {"UpdateRecordValue", [this] { return ud_.UpdateRecordValue(id_.data(), 16, &a_, KeyA); }},
        {"DelRecord", [this] { return ud_.DelRecord(id_.data(), 16, &a_, KeyA); }},
    };
  }

  std::vector<_UD_RECORD> kTwo = {MakeRecord(L"a", L"1", L""), MakeRecord(L"b", L"2", L"")};
  CUDataImpl ud_;
  Bytes before_;
  _UD_RECORD a_ = MakeRecord(L"a", L"changed", L"");
  _UD_RECORD c_ = MakeRecord(L"c", L"3", L"");
};

// One opening and one read of the whole file per change or lookup: the count
// comes from the same read as the records.
TEST_F(UDataFileCallsTest, EachOperationOpensAndReadsTheFileOnce) {
  _UD_RECORD a = MakeRecord(L"A", L"changed", L"");
  _UD_RECORD c = MakeRecord(L"c", L"3", L"");
  struct {
    const char* name;
    std::function<unsigned long()> call;
    int creates;  // a rewrite creates the new file once
  } const operations[] = {
      {"AddRecord", [&] { return ud_.AddRecord(id_.data(), 16, &c, KeyA); }, 1},
      {"AddRecords", [&] { return ud_.AddRecords(id_.data(), 16, &c, 1, KeyA); }, 1},
      {"GetRecordValue", [&] { return ud_.GetRecordValue(id_.data(), 16, &a, KeyA); }, 0},
      {"UpdateRecordValue", [&] { return ud_.UpdateRecordValue(id_.data(), 16, &a, KeyA); }, 1},
      {"DelRecord", [&] { return ud_.DelRecord(id_.data(), 16, &c, KeyA); }, 1},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    Count();
    EXPECT_EQ(0u, op.call());
    EXPECT_EQ(1, g_opens);
    EXPECT_EQ(41344u, g_bytesRead);
    EXPECT_EQ(1, g_reads) << "the whole file in one ReadFile";
    EXPECT_EQ(op.creates, g_creates);
  }
}

// A read that fails after `cut` bytes of the file have arrived (a network
// file whose connection goes, say): the first call brings that many, the
// next fails.
size_t g_readCut;
int g_readCalls;
BOOL WINAPI FailingRead(HANDLE h, LPVOID buf, DWORD len, LPDWORD got, LPOVERLAPPED ov) {
  if (g_readCalls++ == 0 && g_readCut > 0) {
    return ReadFile(h, buf, len < g_readCut ? len : static_cast<DWORD>(g_readCut), got, ov);
  }
  *got = 0;
  SetLastError(ERROR_NETNAME_DELETED);
  return FALSE;
}

// A read that fails is no short file, wherever it fails: every change
// gives UD_E_OPEN_FAILED and the list stays byte for byte.
TEST_F(UDataFileCallsTest, ReadThatFailsLeavesTheListForEveryChange) {
  std::vector<Operation> operations = Changes();
  operations.push_back({"GetRecordValue", [&] { return ud_.GetRecordValue(id_.data(), 16, &a_, KeyA); }});
  // Failing in the header, the key check block, the directory, at the data
  // area and inside it.
  const size_t cuts[] = {0, 20, 48, 64, 200, 384, 41000};
  const std::vector<std::wstring> files = FilesIn(dir_.Path());
  rf::RecordFileCallTable().readFile = FailingRead;
  for (const size_t cut : cuts) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(op.name) + " failing after " + std::to_string(cut) + " bytes");
      g_readCut = cut;
      g_readCalls = 0;
      EXPECT_RESULT(UD_E_OPEN_FAILED, op.call());
      EXPECT_LE(1, g_readCalls);
      EXPECT_EQ(before_, FileBytes());
      EXPECT_EQ(files, FilesIn(dir_.Path()));
    }
  }
  rf::RecordFileCallTable().readFile = CountingRead;
  EXPECT_EQ((std::vector<Texts>{{L"a", L"1", L""}, {L"b", L"2", L""}}), List());
}

// Poking the stored file so that its count read fails one way or another.
struct StoredFile {
  const char* name;
  std::function<void(const std::wstring& path)> make;
  DWORD openError;
  unsigned long addRc;  // 0: the list was started afresh
};
void PrintTo(const StoredFile& f, std::ostream* os) { *os << f.name; }

void Cut(const std::wstring& path, size_t n) {
  Bytes b = qudtest::ReadFileBytes(path);
  b.resize(n);
  ASSERT_TRUE(qudtest::WriteFileBytes(path, b));
}

// The list of the tests' identifier written under KeyB's key block.
void ListOfAnotherKeyBlock(const std::wstring&) {
  CUDataFile f;
  const KeyId id = MakeKeyId(0x10);
  const _UD_RECORD r = MakeRecord(L"b", L"", L"");
  ASSERT_EQ(0u, f.WriteRecordFile(id.data(), 16, &r, 1, KeyB));
}

const StoredFile kStoredFiles[] = {
    {"missing", [](const std::wstring& p) { ASSERT_TRUE(DeleteFileW(p.c_str())); }, 0, 0},
    {"cut_inside_the_header", [](const std::wstring& p) { Cut(p, 47); }, 0, 0},
    {"not_a_record_file",
     [](const std::wstring& p) { ASSERT_TRUE(qudtest::WriteFileBytes(p, Bytes(41344, 0x5A))); },
     0, 0},
    {"of_another_key_block",
     ListOfAnotherKeyBlock,
     0, 0},
    // Not started afresh: the list is there, but cannot be had now.
    {"access_denied", [](const std::wstring&) {}, ERROR_ACCESS_DENIED, UD_E_OPEN_FAILED},
    {"busy", [](const std::wstring&) {}, ERROR_SHARING_VIOLATION, UD_E_OPEN_FAILED},
    {"cut_inside_the_data_area", [](const std::wstring& p) { Cut(p, 41000); }, 0,
     UD_E_FILE_TOO_SHORT},
};

class UDataFreshStartTest : public UDataFileCallsTest,
                            public ::testing::WithParamInterface<StoredFile> {};

TEST_P(UDataFreshStartTest, OnlyAListThatIsNotThereIsStartedAfresh) {
  const StoredFile& f = GetParam();
  {
    rf::RecordFileCalls saved = rf::RecordFileCallTable();
    rf::ResetRecordFileCalls();
    f.make(RecordPath(id_));
    rf::RecordFileCallTable() = saved;
  }
  const Bytes stored = FileBytes();
  g_openError = f.openError;
  EXPECT_EQ(f.addRc, Add(L"new"));
  g_openError = 0;
  if (f.addRc == 0) {
    EXPECT_EQ((std::vector<Texts>{{L"new", L"v", L""}}), List());
  } else {
    EXPECT_EQ(stored, FileBytes()) << "left exactly as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UDataFreshStartTest, ::testing::ValuesIn(kStoredFiles),
                         [](const auto& row) { return std::string(row.param.name); });

BOOL WINAPI DenyDelete(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  if (what == FileDispositionInfo) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return SetFileInformationByHandle(file, what, info, size);
}

// The last record's removal is the file's deletion: when that cannot happen
// it is reported and the list still holds the record.
TEST_F(UDataFileCallsTest, RemovalThatCannotHappenIsReported) {
  _UD_RECORD b = MakeRecord(L"b", L"", L"");
  ASSERT_EQ(0u, ud_.DelRecord(id_.data(), 16, &b, KeyA));
  const Bytes one = FileBytes();
  rf::RecordFileCallTable().setFileInformationByHandle = DenyDelete;
  _UD_RECORD a = MakeRecord(L"a", L"", L"");
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_.DelRecord(id_.data(), 16, &a, KeyA));
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_.DelRecordFile(id_.data(), 16));
  rf::RecordFileCallTable().setFileInformationByHandle = nullptr;
  EXPECT_EQ(one, FileBytes());
  EXPECT_EQ((std::vector<Texts>{{L"a", L"1", L""}}), List());
}

// A rewrite reads the old file's access list once, through the opening that
// read the list, and gives it to the new file, protected or not; when it
// cannot be read the list stays as it was.
int g_handleReads;
DWORD WINAPI CountHandleRead(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                             PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                             PSECURITY_DESCRIPTOR* sd) {
  ++g_handleReads;
  return GetSecurityInfo(file, type, info, owner, group, dacl, sacl, sd);
}
DWORD WINAPI FailHandleRead(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                            PSECURITY_DESCRIPTOR*) {
  return ERROR_ACCESS_DENIED;
}

// The file's DACL as SDDL text.
std::wstring DaclText(const std::wstring& path) {
  qud::UniqueLocal sd;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, sd.put()) != ERROR_SUCCESS)
    return L"<unreadable>";
  qud::UniqueLocal text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.Get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            reinterpret_cast<LPWSTR*>(text.put()), nullptr))
    return L"<no text>";
  return static_cast<const wchar_t*>(text.Get());
}

TEST_F(UDataFileCallsTest, RewritesCarryTheAccessListReadThroughTheListsOpening) {
  rf::RecordFileCallTable().getSecurityInfo = CountHandleRead;
  _UD_RECORD a = MakeRecord(L"a", L"changed", L"");
  _UD_RECORD c = MakeRecord(L"c", L"3", L"");
  const struct {
    const char* name;
    std::function<unsigned long()> call;
  } operations[] = {
      {"AddRecord", [&] { return ud_.AddRecord(id_.data(), 16, &c, KeyA); }},
      {"UpdateRecordValue", [&] { return ud_.UpdateRecordValue(id_.data(), 16, &a, KeyA); }},
      {"DelRecord", [&] { return ud_.DelRecord(id_.data(), 16, &c, KeyA); }},
  };
  for (const wchar_t* sddl : {L"D:P(A;;FA;;;SY)(A;;FA;;;WD)", L"D:(A;;FA;;;BA)(A;;FA;;;WD)"}) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(op.name) + " " + qudtest::Narrow(sddl));
      qud::UniqueLocal sd;
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, sd.put(), nullptr));
      BOOL present = FALSE, defaulted = FALSE;
      PACL dacl = nullptr;
      GetSecurityDescriptorDacl(sd.Get(), &present, &dacl, &defaulted);
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      GetSecurityDescriptorControl(sd.Get(), &control, &revision);
      const SECURITY_INFORMATION info =
          DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
      ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                SetNamedSecurityInfoW(&RecordPath(id_)[0], SE_FILE_OBJECT, info, nullptr, nullptr, dacl, nullptr));
      sd.Reset();
      const std::wstring before = DaclText(RecordPath(id_));
      g_handleReads = 0;
      EXPECT_EQ(0u, op.call());
      EXPECT_EQ(1, g_handleReads) << "read once, by the list's opening";
      EXPECT_EQ(before, DaclText(RecordPath(id_)));
    }
  }

  rf::RecordFileCallTable().getSecurityInfo = FailHandleRead;
  const Bytes stored = FileBytes();
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_.AddRecord(id_.data(), 16, &c, KeyA));
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_.UpdateRecordValue(id_.data(), 16, &a, KeyA));
  EXPECT_EQ(stored, FileBytes()) << "left exactly as it was";
  _UD_RECORD read = MakeRecord(L"a", L"", L"");
  EXPECT_EQ(0u, ud_.GetRecordValue(id_.data(), 16, &read, KeyA)) << "a lookup needs no access list";
}

// ---------------------------------------------------------------------------
// Only a list of this key lends its rights

// The access list every file at the list's name is read with: everyone may
// do everything (Wine keeps no access list set by name, so it is given
// through the seam).
DWORD WINAPI OpenAccessList(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL* dacl,
                            PACL*, PSECURITY_DESCRIPTOR* sd) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, sd,
                                                            nullptr)) {
    return GetLastError();
  }
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorDacl(*sd, &present, dacl, &defaulted);
  return ERROR_SUCCESS;
}
int g_daclSets;
DWORD WINAPI CountSetSecurity(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                              PSID group, PACL dacl, PACL sacl) {
  ++g_daclSets;
  return SetSecurityInfo(file, type, info, owner, group, dacl, sacl);
}

// A file planted where a list does not exist yet, or any other file at the
// list's name that is no list of this key, gives the new list the folder's
// default access list and normal attributes; a list of this key hands on
// its own.
TEST_F(UDataFileCallsTest, OnlyAListOfThisKeyLendsItsAccessListAndAttributes) {
  const struct {
    const char* name;
    std::function<void(const std::wstring& path)> make;
    bool lends;
  } files[] = {
      {"the list of this key", [](const std::wstring&) {}, true},
      {"a planted text",
       [](const std::wstring& p) {
         const std::string text = "planted";
         ASSERT_TRUE(qudtest::WriteFileBytes(p, Bytes(text.begin(), text.end())));
       },
       false},
      {"cut inside the header", [](const std::wstring& p) { Cut(p, 47); }, false},
      {"a list of another key block",
       ListOfAnotherKeyBlock,
       false},
      {"a list of another identifier, copied in",
       [this](const std::wstring& p) {
         CUDataFile f;
         const _UD_RECORD r = MakeRecord(L"b", L"", L"");
         ASSERT_EQ(0u, f.WriteRecordFile(other_.data(), 16, &r, 1, KeyA));
         ASSERT_TRUE(CopyFileW(RecordPath(other_).c_str(), p.c_str(), FALSE));
         ASSERT_TRUE(DeleteFileW(RecordPath(other_).c_str()));
       },
       false},
  };
  constexpr DWORD kPlanted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    rf::ResetRecordFileCalls();
    const std::wstring path = RecordPath(id_);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(0u, ud_.AddRecords(id_.data(), 16, kTwo.data(), 2, KeyA));
    f.make(path);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), kPlanted));
    rf::RecordFileCallTable().getSecurityInfo = OpenAccessList;
    rf::RecordFileCallTable().setSecurityInfo = CountSetSecurity;
    g_daclSets = 0;
    EXPECT_EQ(0u, Add(L"new"));
    EXPECT_EQ(f.lends ? 1 : 0, g_daclSets) << "the open access list set on the new list";
    EXPECT_EQ(f.lends ? kPlanted : static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE),
              GetFileAttributesW(path.c_str()));
  }
}

// ---------------------------------------------------------------------------
// A reader without the rights to the lock file

// Opening or creating the lock file is denied, as to an account that may
// read the record folder but not create files in it.
bool g_denyLockOpen;
HANDLE WINAPI DenyLockFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                           DWORD disposition, DWORD flags, HANDLE tmpl) {
  const std::wstring name(path);
  if (name.size() >= 12 && name.compare(name.size() - 12, 12, L"records.lock") == 0 &&
      (disposition != OPEN_EXISTING || g_denyLockOpen)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, sa, disposition, flags, tmpl);
}

TEST_F(UDataFileCallsTest, ReaderThatMayNotCreateTheLockFileReadsWithoutIt) {
  rf::ResetRecordFileCalls();
  const std::wstring lock = dir_ / kLockFile;
  for (const bool lockFileThere : {false, true}) {
    SCOPED_TRACE(lockFileThere ? "the lock file may not be opened" : "no lock file, none may be made");
    if (!lockFileThere) {
      ASSERT_TRUE(DeleteFileW(lock.c_str()));
    }
    g_denyLockOpen = lockFileThere;
    rf::RecordFileCallTable().createFile = DenyLockFile;
    unsigned long n = 0;
    EXPECT_RESULT(0u, ud_.GetRecords(id_.data(), 16, nullptr, &n, KeyA));
    EXPECT_EQ(2u, n);
    _UD_RECORD a = MakeRecord(L"a", L"", L"");
    EXPECT_RESULT(0u, ud_.GetRecordValue(id_.data(), 16, &a, KeyA));
    EXPECT_EQ(std::wstring(L"1"), a.szValue);
    // A change never goes without the lock.
    EXPECT_RESULT(UD_E_OPEN_FAILED, Add(L"c"));
    EXPECT_EQ(before_, FileBytes());
    rf::ResetRecordFileCalls();
    EXPECT_EQ(lockFileThere, qudtest::FileExists(lock));
    if (!lockFileThere) {
      ASSERT_TRUE(qudtest::WriteFileBytes(lock, {}));
    }
  }
}

// ---------------------------------------------------------------------------
// A frozen list

// A read-only list is not changed by any operation but the deletion of its
// file, which the caller asks for by name.
TEST_F(UDataFileCallsTest, ReadOnlyListIsNotRewritten) {
  rf::ResetRecordFileCalls();
  const std::wstring path = RecordPath(id_);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  _UD_RECORD b = MakeRecord(L"b", L"", L"");
  std::vector<Operation> operations = Changes();
  operations.push_back(
      {"AddRecord under another key block", [&] { return ud_.AddRecord(id_.data(), 16, &c_, KeyB); }});
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    EXPECT_RESULT(UD_E_OPEN_FAILED, op.call());
    EXPECT_EQ(before_, FileBytes());
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
              GetFileAttributesW(path.c_str()));
  }
  EXPECT_EQ((std::vector<std::wstring>{FileName(), kLockFile}), FilesIn(dir_.Path()))
      << "nothing left behind";
  // The last record's removal is the removal of the list: refused as well.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(0u, ud_.DelRecord(id_.data(), 16, &b, KeyA));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  const Bytes one = FileBytes();
  _UD_RECORD first = MakeRecord(L"a", L"", L"");
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_.DelRecord(id_.data(), 16, &first, KeyA));
  EXPECT_EQ(one, FileBytes());
  EXPECT_RESULT(0u, ud_.DelRecordFile(id_.data(), 16));
  EXPECT_FALSE(qudtest::FileExists(path));
}

}  // namespace
