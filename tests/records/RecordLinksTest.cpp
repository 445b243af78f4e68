// Real Unix links at the record folder's names, planted by plant-links.sh
// before this program runs (CTest runs that step first): a symbolic link to
// a read-only, a writable or a missing file elsewhere, and a hard link to a
// read-only or a writable one, at the lock file's, the list's and the new
// file's name. Under Wine a symbolic link shows as a plain file of one link
// and is opened through; no operation may follow one, and none may change
// a file that a hard link shares. Each case's folder is used once per run.
// Uses the fixed log path.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LogFileFixture.h"
#include "RecordTestUtil.h"
#include "ResultCheck.h"
#include "records/UDataFile.h"
#include "records/UDataImpl.h"

namespace {

using namespace rectest;

enum class At { kLock, kList, kNew };
enum class Kind { kSymlinkReadOnly, kSymlinkWritable, kSymlinkMissing, kHardReadOnly, kHardWritable };

struct LinkCase {
  const char* folder;  // as plant-links.sh names it
  At at;
  Kind kind;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.folder; }

const LinkCase kCases[] = {
    {"lock-symlink_read_only", At::kLock, Kind::kSymlinkReadOnly},
    {"lock-symlink_writable", At::kLock, Kind::kSymlinkWritable},
    {"lock-symlink_missing", At::kLock, Kind::kSymlinkMissing},
    {"lock-hardlink_read_only", At::kLock, Kind::kHardReadOnly},
    {"lock-hardlink_writable", At::kLock, Kind::kHardWritable},
    {"list-symlink_read_only", At::kList, Kind::kSymlinkReadOnly},
    {"list-symlink_writable", At::kList, Kind::kSymlinkWritable},
    {"list-symlink_missing", At::kList, Kind::kSymlinkMissing},
    {"list-hardlink_read_only", At::kList, Kind::kHardReadOnly},
    {"list-hardlink_writable", At::kList, Kind::kHardWritable},
    {"new-symlink_read_only", At::kNew, Kind::kSymlinkReadOnly},
    {"new-symlink_writable", At::kNew, Kind::kSymlinkWritable},
    {"new-symlink_missing", At::kNew, Kind::kSymlinkMissing},
    {"new-hardlink_read_only", At::kNew, Kind::kHardReadOnly},
    {"new-hardlink_writable", At::kNew, Kind::kHardWritable},
};

bool IsSymlink(Kind k) {
  return k == Kind::kSymlinkReadOnly || k == Kind::kSymlinkWritable || k == Kind::kSymlinkMissing;
}

// The folder plant-links.sh filled, as a path of drive Z: (the Unix root).
std::wstring PlantedFolder(const char* name) {
  const char* root = getenv("QUIX_PLANTED_LINKS");
  if (root == nullptr) return L"";
  std::wstring path = L"Z:" + std::wstring(root, root + strlen(root)) + L"/" +
                      std::wstring(name, name + strlen(name));
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// Whether something, a link to nowhere included, is at path: a creation of
// a new file there fails. One that succeeds is undone.
bool NameTaken(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(h);
  return false;
}

// The path of the file that opening path reaches.
std::wstring Reached(const std::wstring& path) {
  const qud::UniqueFile f(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  wchar_t reached[MAX_PATH] = {};
  if (f) GetFinalPathNameByHandleW(f.Get(), reached, MAX_PATH, FILE_NAME_NORMALIZED);
  return reached;
}

class RecordLinksTest : public qudtest::LogFileTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    folder_ = PlantedFolder(GetParam().folder);
    ASSERT_FALSE(folder_.empty()) << "QUIX_PLANTED_LINKS is not set: run through CTest";
    records_ = folder_ + L"\\records";
    target_ = folder_ + L"\\elsewhere\\target";
    env_ = std::make_unique<qudtest::ScopedEnv>(L"QUIX_RECORD_DIR", records_);
    list_ = RecordPath(id_);
    switch (GetParam().at) {
      case At::kLock: at_ = records_ + L"\\" + kLockFile; break;
      case At::kList: at_ = list_; break;
      case At::kNew: at_ = list_ + L".new"; break;
    }
    ASSERT_TRUE(NameTaken(at_)) << "plant-links.sh has not run for " << GetParam().folder;
    targetExists_ = GetParam().kind != Kind::kSymlinkMissing;
    if (targetExists_) {
      targetAttributes_ = GetFileAttributesW(target_.c_str());
      ASSERT_NE(INVALID_FILE_ATTRIBUTES, targetAttributes_);
      ASSERT_EQ(std::string("planted"), Text(target_));
    }
    if (GetParam().at != At::kList) SeedList();
    qudtest::CreateLogFolders();
  }
  void TearDown() override {
    env_.reset();
    LogFileTest::TearDown();
  }

  // A list of two records at the list's name, written in a folder of its
  // own (this one's new file name may be planted) and copied in.
  void SeedList() {
    qudtest::TempDir scratch;
    {
      qudtest::ScopedEnv there(L"QUIX_RECORD_DIR", scratch.Path());
      const std::vector<_UD_RECORD> two = {MakeRecord(L"a", L"1", L""), MakeRecord(L"b", L"2", L"")};
      CUDataFile file;
      ASSERT_EQ(0u, file.WriteRecordFile(id_.data(), 16, two.data(), 2, KeyA));
      ASSERT_TRUE(CopyFileW(RecordPath(id_).c_str(), list_.c_str(), /*bFailIfExists=*/TRUE));
    }
    list0_ = qudtest::ReadFileBytes(list_);
    ASSERT_EQ(41344u, list0_.size());
  }
  static std::string Text(const std::wstring& path) {
    const Bytes b = qudtest::ReadFileBytes(path);
    return std::string(b.begin(), b.end());
  }
  std::string Line() const {
    const std::string path = qudtest::Narrow(at_);
    if (IsSymlink(GetParam().kind)) {
      return "QuixUserData::IUData " + path +
             " is a reparse point, not a file of the record lists: left alone";
    }
    return "QuixUserData::IUData " + path + " has 2 links, not a file of the record lists: left alone";
  }
  // The planted name and what it leads to are as they were.
  void ExpectPlantUntouched() {
    EXPECT_TRUE(NameTaken(at_)) << "the planted name is gone";
    if (!targetExists_) {
      EXPECT_FALSE(qudtest::FileExists(target_)) << "created where the link leads";
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(target_.c_str()));
      return;
    }
    EXPECT_EQ(targetAttributes_, GetFileAttributesW(target_.c_str()));
    EXPECT_EQ(std::string("planted"), Text(target_));
    if (IsSymlink(GetParam().kind)) {
      EXPECT_EQ(Reached(target_), Reached(at_)) << "the link leads where it led";
    } else {
      EXPECT_EQ(std::string("planted"), Text(at_)) << "the hard link shares the target";
    }
  }

  struct Op {
    const char* name;
    std::function<unsigned long()> call;
  };
  std::vector<Op> Operations() {
    return {
        {"GetRecords", [this] { unsigned long n = 0; return ud_.GetRecords(id_.data(), 16, nullptr, &n, KeyA); }},
        {"GetRecordValue", [this] { _UD_RECORD r = MakeRecord(L"a", L"", L""); return ud_.GetRecordValue(id_.data(), 16, &r, KeyA); }},
        {"AddRecord", [this] { _UD_RECORD r = MakeRecord(L"c", L"3", L""); return ud_.AddRecord(id_.data(), 16, &r, KeyA); }},
        {"UpdateRecordValue", [this] { _UD_RECORD r = MakeRecord(L"a", L"9", L""); return ud_.UpdateRecordValue(id_.data(), 16, &r, KeyA); }},
        {"DelRecord", [this] { _UD_RECORD r = MakeRecord(L"b", L"", L""); return ud_.DelRecord(id_.data(), 16, &r, KeyA); }},
        {"DelRecordFile", [this] { return ud_.DelRecordFile(id_.data(), 16); }},
    };
  }
  void Run(const Op& op, unsigned long rc, bool line) {
    SCOPED_TRACE(op.name);
    qudtest::RemoveLogFolders();
    qudtest::CreateLogFolders();
    EXPECT_RESULT(rc, op.call());
    EXPECT_EQ(line ? std::vector<std::string>{Line()} : std::vector<std::string>{},
              qudtest::LogMessages());
    ExpectPlantUntouched();
  }

  const KeyId id_ = MakeKeyId(0x10);
  std::unique_ptr<qudtest::ScopedEnv> env_;
  std::wstring folder_, records_, target_, list_, at_;
  bool targetExists_ = false;
  DWORD targetAttributes_ = 0;
  Bytes list0_;
  CUDataImpl ud_;
};

// At the lock file's name no operation takes a lock through it and none
// touches the list; at the list's name none reads, changes or deletes
// through it; at the new file's name reads go on, changes are refused and
// a deletion removes the list. A name, and what it leads to, stay as they
// were.
TEST_P(RecordLinksTest, EveryOperationLeavesThePlantedNameAndWhatItLeadsTo) {
  const LinkCase& c = GetParam();
  const std::vector<Op> ops = Operations();
  switch (c.at) {
    case At::kLock:
      for (const Op& op : ops) {
        Run(op, UD_E_OPEN_FAILED, true);
        EXPECT_EQ(list0_, qudtest::ReadFileBytes(list_));
      }
      break;
    case At::kList:
      if (c.kind == Kind::kSymlinkMissing) {
        // Nothing to read; the new list replaces the link itself by its
        // rename, and its target stays missing.
        Run(ops[0], UD_E_OPEN_FAILED, false);
        Run(ops[2], 0, false);
        unsigned long n = 0;
        EXPECT_EQ(0u, ud_.GetRecords(id_.data(), 16, nullptr, &n, KeyA));
        EXPECT_EQ(1u, n);
        EXPECT_FALSE(qudtest::FileExists(target_));
        EXPECT_EQ(0u, ud_.DelRecordFile(id_.data(), 16));
        EXPECT_FALSE(NameTaken(list_));
        EXPECT_FALSE(qudtest::FileExists(target_));
        break;
      }
      for (const Op& op : ops) Run(op, UD_E_OPEN_FAILED, true);
      break;
    case At::kNew:
      // Reads never touch the new file's name; every change is refused, and
      // a deletion removes the list all the same.
      Run(ops[0], 0, false);
      Run(ops[1], 0, false);
      for (size_t i = 2; i < 5; ++i) {
        Run(ops[i], UD_E_OPEN_FAILED, true);
        EXPECT_EQ(list0_, qudtest::ReadFileBytes(list_));
      }
      Run(ops[5], 0, c.kind != Kind::kSymlinkMissing);
      EXPECT_FALSE(qudtest::FileExists(list_));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Planted, RecordLinksTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) {
                           std::string name = row.param.folder;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
