// Names in the record folder that are not the library's own files: a held
// lock file, and a directory, a hard link or a reparse point at the lock
// file's or a write's new file's name. Such a name is left exactly as it is,
// the operation fails (or, for a deletion, the list goes all the same) and
// one log line names it. Uses the fixed log path.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LogFileFixture.h"
#include "RecordTestUtil.h"
#include "ResultCheck.h"
#include "records/RecordLock.h"
#include "records/UDataFile.h"
#include "records/UDataImpl.h"

namespace {

using namespace rectest;
namespace rf = qud::records;

constexpr DWORD kForeignAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::string LinksLine(const std::wstring& path, int links) {
  return "QuixUserData::IUData " + qudtest::Narrow(path) + " has " + std::to_string(links) +
         " links, not a file of the record lists: left alone";
}
std::string DirectoryLine(const std::wstring& path) {
  return "QuixUserData::IUData " + qudtest::Narrow(path) +
         " is a directory, not a file of the record lists: left alone";
}
std::string ReparseLine(const std::wstring& path) {
  return "QuixUserData::IUData " + qudtest::Narrow(path) +
         " is a reparse point, not a file of the record lists: left alone";
}

class RecordNamesTest : public qudtest::LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    qudtest::CreateLogFolders();
    foreign_ = elsewhere_ / L"foreign.bin";
    ASSERT_TRUE(qudtest::WriteFileBytes(foreign_, Bytes(100, 0x77)));
    ASSERT_TRUE(SetFileAttributesW(foreign_.c_str(), kForeignAttributes));
  }
  void TearDown() override {
    rf::ResetRecordFileCalls();
    SetFileAttributesW(foreign_.c_str(), FILE_ATTRIBUTE_NORMAL);
    LogFileTest::TearDown();
  }
  unsigned long Add(const std::wstring& name) {
    _UD_RECORD r = MakeRecord(name, L"v", L"");
    return ud_.AddRecord(id_.data(), 16, &r, KeyA);
  }
  std::vector<Texts> List() {
    unsigned long n = 0;
    EXPECT_RESULT(0u, ud_.GetRecords(id_.data(), 16, nullptr, &n, KeyA));
    std::vector<_UD_RECORD> records(n);
    EXPECT_RESULT(0u, ud_.GetRecords(id_.data(), 16, records.data(), &n, KeyA));
    return TextsOf(records);
  }
  Bytes FileBytes() { return qudtest::ReadFileBytes(RecordPath(id_)); }
  // The foreign file is as it was: its bytes, its attributes.
  void ExpectForeignUntouched() {
    EXPECT_EQ(kForeignAttributes, GetFileAttributesW(foreign_.c_str()));
    EXPECT_EQ(Bytes(100, 0x77), qudtest::ReadFileBytes(foreign_));
  }

  qudtest::TempDir dir_;
  qudtest::ScopedEnv env_{L"QUIX_RECORD_DIR", dir_.Path()};
  qudtest::TempDir elsewhere_;
  std::wstring foreign_;
  const KeyId id_ = MakeKeyId(0x10);
  CUDataImpl ud_;
};

// While an operation holds the lock, its file keeps its name: a fresh file
// under that name would be a second lock.
TEST_F(RecordNamesTest, HeldLockFileCannotBeRenamedOrDeleted) {
  ASSERT_EQ(0u, Add(L"a"));
  const std::wstring lock = dir_ / kLockFile;
  {
    rf::RefusedName refused;
    rf::RecordListLock held;
    ASSERT_EQ(rf::RecordListLock::Result::kLocked, held.Acquire(id_.data(), &refused));
    EXPECT_FALSE(MoveFileW(lock.c_str(), (dir_ / L"moved.lock").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(DeleteFileW(lock.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(MoveFileExW(lock.c_str(), (dir_ / L"moved.lock").c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  }
  EXPECT_TRUE(qudtest::FileExists(lock));
  EXPECT_FALSE(qudtest::FileExists(dir_ / L"moved.lock"));
  EXPECT_EQ(0u, Add(L"b"));
  EXPECT_TRUE(qudtest::LogMessages().empty());
}

// What may be planted at a name, and the line that reports it.
struct Plant {
  const char* name;
  std::function<bool(const std::wstring& at, const std::wstring& foreign)> make;
  std::function<std::string(const std::wstring& at)> line;
  std::function<bool(const std::wstring& at)> stillThere;
};
void PrintTo(const Plant& p, std::ostream* os) { *os << p.name; }

const Plant kPlants[] = {
    {"hard_link_to_a_foreign_file",
     [](const std::wstring& at, const std::wstring& foreign) {
       return CreateHardLinkW(at.c_str(), foreign.c_str(), nullptr) != FALSE;
     },
     [](const std::wstring& at) { return LinksLine(at, 2); },
     [](const std::wstring& at) {
       const DWORD a = GetFileAttributesW(at.c_str());
       return a == kForeignAttributes;
     }},
    {"directory",
     [](const std::wstring& at, const std::wstring&) {
       return CreateDirectoryW(at.c_str(), nullptr) != FALSE;
     },
     [](const std::wstring& at) { return DirectoryLine(at); },
     [](const std::wstring& at) {
       const DWORD a = GetFileAttributesW(at.c_str());
       return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
     }},
};

class PlantedNameTest : public RecordNamesTest, public ::testing::WithParamInterface<Plant> {};

// At the new file's name: every rewrite fails and leaves the list; a
// deletion removes the list and leaves the name.
TEST_P(PlantedNameTest, AtTheNewFilesNameIsLeftAloneAndReported) {
  const Plant& plant = GetParam();
  const std::wstring at = RecordPath(id_) + L".new";
  _UD_RECORD a = MakeRecord(L"a", L"changed", L"");
  _UD_RECORD b = MakeRecord(L"b", L"", L"");
  const struct {
    const char* name;
    std::function<unsigned long()> call;
    unsigned long rc;
  } operations[] = {
      {"AddRecord", [&] { return Add(L"c"); }, UD_E_OPEN_FAILED},
      {"UpdateRecordValue", [&] { return ud_.UpdateRecordValue(id_.data(), 16, &a, KeyA); },
       UD_E_OPEN_FAILED},
      {"DelRecord", [&] { return ud_.DelRecord(id_.data(), 16, &b, KeyA); }, UD_E_OPEN_FAILED},
      {"DelRecordFile", [&] { return ud_.DelRecordFile(id_.data(), 16); }, 0},
  };
  ASSERT_EQ(0u, Add(L"a"));
  ASSERT_EQ(0u, Add(L"b"));
  ASSERT_TRUE(plant.make(at, foreign_));
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    qudtest::RemoveLogFolders();
    qudtest::CreateLogFolders();
    const Bytes before = FileBytes();
    EXPECT_RESULT(op.rc, op.call());
    if (op.rc != 0) {
      EXPECT_EQ(before, FileBytes());
    } else {
      EXPECT_FALSE(qudtest::FileExists(RecordPath(id_))) << "the list is gone all the same";
    }
    EXPECT_TRUE(plant.stillThere(at));
    ExpectForeignUntouched();
    EXPECT_EQ(std::vector<std::string>{plant.line(at)}, qudtest::LogMessages());
  }
}

// At the lock file's name: no operation takes the lock, none touches the list.
TEST_P(PlantedNameTest, AtTheLockFilesNameIsLeftAloneAndReported) {
  const Plant& plant = GetParam();
  ASSERT_EQ(0u, Add(L"a"));
  const std::wstring at = dir_ / kLockFile;
  ASSERT_TRUE(DeleteFileW(at.c_str()));
  ASSERT_TRUE(plant.make(at, foreign_));
  const Bytes before = FileBytes();
  _UD_RECORD a = MakeRecord(L"a", L"", L"");
  unsigned long n = 0;
  const struct {
    const char* name;
    std::function<unsigned long()> call;
  } operations[] = {
      {"AddRecord", [&] { return Add(L"c"); }},
      {"GetRecords", [&] { return ud_.GetRecords(id_.data(), 16, nullptr, &n, KeyA); }},
      {"GetRecordValue", [&] { return ud_.GetRecordValue(id_.data(), 16, &a, KeyA); }},
      {"DelRecordFile", [&] { return ud_.DelRecordFile(id_.data(), 16); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    qudtest::RemoveLogFolders();
    qudtest::CreateLogFolders();
    EXPECT_RESULT(UD_E_OPEN_FAILED, op.call());
    EXPECT_EQ(before, FileBytes());
    EXPECT_TRUE(plant.stillThere(at));
    ExpectForeignUntouched();
    EXPECT_EQ(std::vector<std::string>{plant.line(at)}, qudtest::LogMessages());
  }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedNameTest, ::testing::ValuesIn(kPlants),
                         [](const auto& row) { return std::string(row.param.name); });

// Reparse points cannot be made under Wine: the system's answer for one is
// given through the seam, for the names that the library opens itself. The
// openings are checked to ask for the name itself, never its target.
std::wstring g_reparseAt;
// Names opened without OPEN_REPARSE_POINT, other than by a creation of a new
// file (CREATE_NEW fails on any name that exists, a link included).
std::vector<std::wstring> g_followed;
HANDLE WINAPI NoteOpen(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                       DWORD disposition, DWORD flags, HANDLE tmpl) {
  if (g_reparseAt == path && disposition != CREATE_NEW &&
      (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0) {
    g_followed.push_back(path);
  }
  return CreateFileW(path, access, share, sa, disposition, flags, tmpl);
}
// The system's answer, with the reparse point's attribute and tag added for
// the name under test.
BOOL WINAPI ReparseInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info,
                               DWORD size) {
  if (!GetFileInformationByHandleEx(file, what, info, size)) return FALSE;
  wchar_t path[MAX_PATH] = {};
  GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED);
  const std::wstring name = std::wstring(path).substr(std::wstring(path).rfind(L'\\') + 1);
  if (name != g_reparseAt.substr(g_reparseAt.rfind(L'\\') + 1)) return TRUE;
  if (what == FileAttributeTagInfo) {
    auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info);
    tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    tag->ReparseTag = IO_REPARSE_TAG_SYMLINK;
  } else if (what == FileBasicInfo) {
    static_cast<FILE_BASIC_INFO*>(info)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return TRUE;
}

TEST_F(RecordNamesTest, ReparsePointAtEitherNameIsLeftAloneAndReported) {
  ASSERT_EQ(0u, Add(L"a"));
  const std::wstring lock = dir_ / kLockFile;
  const std::wstring fresh = RecordPath(id_) + L".new";
  ASSERT_TRUE(qudtest::WriteFileBytes(fresh, Bytes(10, 0xCC)));
  for (const std::wstring& at : {lock, fresh}) {
    SCOPED_TRACE(qudtest::Narrow(at));
    qudtest::RemoveLogFolders();
    qudtest::CreateLogFolders();
    g_reparseAt = at;
    g_followed.clear();
    rf::RecordFileCallTable().createFile = NoteOpen;
    rf::RecordFileCallTable().getFileInformationByHandleEx = ReparseInformation;
    const Bytes before = FileBytes();
    EXPECT_RESULT(UD_E_OPEN_FAILED, Add(L"c"));
    rf::ResetRecordFileCalls();
    EXPECT_TRUE(g_followed.empty()) << "opened through the reparse point";
    EXPECT_EQ(before, FileBytes());
    EXPECT_TRUE(qudtest::FileExists(at));
    EXPECT_EQ(std::vector<std::string>{ReparseLine(at)}, qudtest::LogMessages());
  }
  EXPECT_EQ(Bytes(10, 0xCC), qudtest::ReadFileBytes(fresh));
  // Without the reparse point the leftover is the library's own, and goes.
  EXPECT_EQ(0u, Add(L"c"));
  EXPECT_FALSE(qudtest::FileExists(fresh));
}

// A hard link at the list's own name to a read-only file elsewhere: the
// library would have to clear the read-only attribute, which the other file
// shares, to replace or delete it. It does neither.
TEST_F(RecordNamesTest, ListNameLinkedToAReadOnlyFileIsNotChanged) {
  const std::wstring at = RecordPath(id_);
  ASSERT_TRUE(CreateHardLinkW(at.c_str(), foreign_.c_str(), nullptr));
  const struct {
    const char* name;
    std::function<unsigned long()> call;
  } operations[] = {
      {"AddRecord (starts the list afresh)", [&] { return Add(L"c"); }},
      {"DelRecordFile", [&] { return ud_.DelRecordFile(id_.data(), 16); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    qudtest::RemoveLogFolders();
    qudtest::CreateLogFolders();
    EXPECT_RESULT(UD_E_OPEN_FAILED, op.call());
    EXPECT_EQ(kForeignAttributes, GetFileAttributesW(at.c_str()));
    ExpectForeignUntouched();
    EXPECT_EQ(std::vector<std::string>{LinksLine(at, 2)}, qudtest::LogMessages());
  }
}

// A leftover of one link is the library's own, read-only or not: it goes,
// and nothing is logged.
TEST_F(RecordNamesTest, OwnLeftoverGoesWithoutALine) {
  ASSERT_EQ(0u, Add(L"a"));
  const std::wstring fresh = RecordPath(id_) + L".new";
  ASSERT_TRUE(qudtest::WriteFileBytes(fresh, Bytes(10, 0xCC)));
  ASSERT_TRUE(SetFileAttributesW(fresh.c_str(), kForeignAttributes));
  EXPECT_EQ(0u, Add(L"b"));
  EXPECT_FALSE(qudtest::FileExists(fresh));
  EXPECT_EQ((std::vector<Texts>{{L"a", L"v", L""}, {L"b", L"v", L""}}), List());
  EXPECT_TRUE(qudtest::LogMessages().empty());
}

}  // namespace
