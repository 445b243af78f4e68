// IUData with other processes and threads at work on the same list: a writer
// killed at random moments, several writers at once, a file held open
// elsewhere, the list's lock held by another process. The second processes
// are records_helper (RecordHelper.cpp).
//
// Settings: QUD_TRIALS, the kill loop's trials (default 100);
// QUD_STRESS_ROUNDS, the rounds of each concurrent writer (default 40).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RecordProcesses.h"
#include "common/Win32Owners.h"
#include "ResultCheck.h"

namespace {

using namespace rectest;

constexpr DWORD kBusyBoundMs = 1000;  // how long a busy file is retried
constexpr DWORD kLockWaitMs = 5000;   // how long an operation waits for the list's lock

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  const int n = value != nullptr ? std::atoi(value) : 0;
  return n > 0 ? n : fallback;
}

std::wstring Helper(const std::wstring& args) {
  return Quote(qudtest::BinDir() + L"\\records_helper.exe") + L" " + args;
}

// A named event of this test process, for the helper to open.
class Event {
 public:
  explicit Event(const wchar_t* what, bool manualReset = false) {
    static int counter = 0;
    name_ = L"qud-records-" + std::wstring(what) + L"-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(++counter);
    handle_.Reset(CreateEventW(nullptr, manualReset, FALSE, name_.c_str()));
  }
  const std::wstring& Name() const { return name_; }
  HANDLE Get() const { return handle_.Get(); }

 private:
  std::wstring name_;
  qud::UniqueHandle handle_;
};

// Waits for the event or the child's end: true when the event came first.
bool WaitReady(const Event& ready, qudtest::ChildProcess& child, DWORD timeoutMs = 30000) {
  const HANDLE both[] = {ready.Get(), child.Handle()};
  return WaitForMultipleObjects(2, both, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

std::string ReadText(const std::wstring& path) {
  const Bytes bytes = qudtest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

DWORD MsSince(ULONGLONG start) { return static_cast<DWORD>(GetTickCount64() - start); }

class RecordProcessTest : public RecordDirTest {
 protected:
  void SetUp() override { ASSERT_EQ(0, UdCreateUDataInstance(&ud_)); }
  void TearDown() override { UdDeleteUDataInstance(ud_); }

  unsigned long Add(const KeyId& id, const std::wstring& name) {
    _UD_RECORD r = MakeRecord(name, L"v", L"");
    return ud_->AddRecord(id.data(), 16, &r, KeyA);
  }
  std::vector<Texts> List(const KeyId& id) {
    unsigned long n = 0;
    EXPECT_RESULT(0u, ud_->GetRecords(id.data(), 16, nullptr, &n, KeyA));
    std::vector<_UD_RECORD> records(n);
    EXPECT_RESULT(0u, ud_->GetRecords(id.data(), 16, records.data(), &n, KeyA));
    return TextsOf(records);
  }
  std::wstring Seed(const KeyId& id) { return std::to_wstring(id[0]); }
  std::vector<std::wstring> ListAndLock() {
    return {RecordPath(id_).substr(dir_.Path().size() + 1), kLockFile};
  }

  IUData* ud_ = nullptr;
};

// ---------------------------------------------------------------------------
// Killed writers

TEST_F(RecordProcessTest, KilledWriterLeavesTheOldListOrTheNew) {
  std::vector<_UD_RECORD> base = KillLoopBase();
  ASSERT_RESULT(0u, ud_->AddRecords(id_.data(), 16, base.data(), 3, KeyA));
  const int trials = Setting("QUD_TRIALS", 100);
  // Outside the record folder, which must hold only the list and the lock.
  qudtest::TempDir statusDir;
  const std::wstring statusFile = statusDir / L"status.txt";
  std::mt19937 random(12345);
  std::uniform_int_distribution<DWORD> delay(0, 40);
  std::map<std::string, int> seen;
  const ULONGLONG start = GetTickCount64();
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Event ready(L"ready");
    qudtest::ChildProcess child(
        Helper(L"loop " + Seed(id_) + L" " + Quote(statusFile) + L" " + ready.Name()));
    ASSERT_TRUE(child.Started());
    // A fresh process after the kill before: it reads the old list or the
    // new one, and after its first write only the list and the lock remain.
    ASSERT_TRUE(WaitReady(ready, child)) << "the helper ended with " << child.Wait(0) << ": "
                                         << ReadText(statusFile);
    ++seen[ReadText(statusFile)];
    Sleep(delay(random));
    child.Kill();
  }
  const DWORD ms = MsSince(start);
  ASSERT_EQ(kHelperOk, qudtest::RunAndWait(Helper(L"check " + Seed(id_) + L" " +
                                                  Quote(statusFile))));
  ++seen[ReadText(statusFile)];
  std::string summary;
  for (const auto& [what, count] : seen) {
    summary += (summary.empty() ? "" : ", ") + what.substr(0, what.size() - 1) + ": " +
               std::to_string(count);
  }
  std::printf("%d kills in %lu ms; lists seen after them: %s\n", trials,
              static_cast<unsigned long>(ms), summary.c_str());
  RecordProperty("kills", trials);
  RecordProperty("seen", summary);
}

// ---------------------------------------------------------------------------
// Concurrent writers

// Every change that returned 0 is in the final list, and nothing else is.
TEST_F(RecordProcessTest, ConcurrentWritersLoseNoAcknowledgedChange) {
  constexpr int kWriters = 6;
  const int rounds = Setting("QUD_STRESS_ROUNDS", 40);
  qudtest::TempDir logs;
  Event go(L"go", /*manualReset=*/true);
  std::vector<std::unique_ptr<qudtest::ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<qudtest::ChildProcess>(
        Helper(L"writer " + Seed(id_) + L" " + std::to_wstring(w) + L" " +
               std::to_wstring(rounds) + L" " + go.Name() + L" " +
               Quote(logs / (std::to_wstring(w) + L".log")))));
    ASSERT_TRUE(writers.back()->Started());
  }
  ASSERT_TRUE(SetEvent(go.Get()));
  for (auto& w : writers) EXPECT_EQ(kHelperOk, w->Wait(120000));

  std::multiset<std::wstring> expected;
  int failures = 0;
  for (int w = 0; w < kWriters; ++w) {
    std::FILE* f = _wfopen((logs / (std::to_wstring(w) + L".log")).c_str(), L"r");
    ASSERT_NE(nullptr, f) << "writer " << w;
    char op[8], name[64];
    unsigned long rc = 0;
    int lines = 0;
    while (std::fscanf(f, "%7s %63s %lx", op, name, &rc) == 3) {
      ++lines;
      const std::wstring record(name, name + std::strlen(name));
      if (rc != 0) {
        ++failures;
        // A removal may fail only because its add did.
        if (std::string(op) == "del") {
          EXPECT_RESULT(UD_E_NO_RECORD, rc) << name;
        }
        continue;
      }
      if (std::string(op) == "add") {
        expected.insert(record);
      } else {
        auto it = expected.find(record);
        ASSERT_NE(expected.end(), it) << "removed without having been added: " << name;
        expected.erase(it);
      }
    }
    std::fclose(f);
    EXPECT_EQ(rounds + rounds / 3, lines) << "writer " << w;
  }
  std::multiset<std::wstring> stored;
  for (const Texts& t : List(id_)) stored.insert(t.name);
  EXPECT_EQ(expected, stored);
  EXPECT_EQ(ListAndLock(), FilesIn(dir_.Path()));
  std::printf("%d writers x %d rounds: %u records kept, %d operations failed\n", kWriters, rounds,
              static_cast<unsigned>(stored.size()), failures);
}

TEST_F(RecordProcessTest, ConcurrentThreadsLoseNoChange) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  std::vector<unsigned long> results(kThreads * kRounds, 0xFFFFFFFF);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) results[static_cast<size_t>(t * kRounds + i)] = Add(id_, WriterRecordName(t, i));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::vector<unsigned long>(kThreads * kRounds, 0), results);
  std::set<std::wstring> stored;
  for (const Texts& t : List(id_)) stored.insert(t.name);
  EXPECT_EQ(static_cast<size_t>(kThreads * kRounds), stored.size());
}

// ---------------------------------------------------------------------------
// A file held open by another process

TEST_F(RecordProcessTest, BusyFileIsReportedAndLeftAsItIs) {
  ASSERT_EQ(0u, Add(id_, L"a"));
  ASSERT_EQ(0u, Add(id_, L"b"));
  const Bytes before = qudtest::ReadFileBytes(RecordPath(id_));
  Event ready(L"ready"), release(L"release");
  qudtest::ChildProcess holder(
      Helper(L"hold " + Quote(RecordPath(id_)) + L" " + ready.Name() + L" " + release.Name()));
  ASSERT_TRUE(WaitReady(ready, holder));

  _UD_RECORD a = MakeRecord(L"a", L"changed", L"");
  _UD_RECORD b = MakeRecord(L"b", L"", L"");
  _UD_RECORD c = MakeRecord(L"c", L"v", L"");
  unsigned long n = 0;
  struct {
    const char* name;
    std::function<unsigned long()> call;
  } const calls[] = {
      {"AddRecord", [&] { return ud_->AddRecord(id_.data(), 16, &c, KeyA); }},
      {"AddRecords", [&] { return ud_->AddRecords(id_.data(), 16, &c, 1, KeyA); }},
      {"GetRecords", [&] { return ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA); }},
      {"GetRecordValue", [&] { return ud_->GetRecordValue(id_.data(), 16, &a, KeyA); }},
      {"UpdateRecordValue", [&] { return ud_->UpdateRecordValue(id_.data(), 16, &a, KeyA); }},
      {"DelRecord", [&] { return ud_->DelRecord(id_.data(), 16, &b, KeyA); }},
      {"DelRecordFile", [&] { return ud_->DelRecordFile(id_.data(), 16); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const ULONGLONG start = GetTickCount64();
    EXPECT_RESULT(UD_E_OPEN_FAILED, call.call());
    const DWORD ms = MsSince(start);
    EXPECT_GE(ms, kBusyBoundMs * 9 / 10) << "retried for a while first";
    EXPECT_LT(ms, qudtest::kWatchdogMs) << "watchdog";
    EXPECT_EQ(ListAndLock(), FilesIn(dir_.Path()));
  }
  ASSERT_TRUE(SetEvent(release.Get()));
  EXPECT_EQ(kHelperOk, holder.Wait());

  EXPECT_EQ(before, qudtest::ReadFileBytes(RecordPath(id_))) << "byte for byte";
  ASSERT_EQ(0u, Add(id_, L"c"));
  EXPECT_EQ((std::vector<Texts>{{L"a", L"v", L""}, {L"b", L"v", L""}, {L"c", L"v", L""}}),
            List(id_));
}

// ---------------------------------------------------------------------------
// The list's lock

TEST_F(RecordProcessTest, LockIsPerListBoundedAndDiesWithItsHolder) {
  ASSERT_EQ(0u, Add(id_, L"a"));
  ASSERT_EQ(0u, Add(other_, L"x"));
  const Bytes before = qudtest::ReadFileBytes(RecordPath(id_));
  Event ready(L"ready"), release(L"release");
  qudtest::ChildProcess holder(
      Helper(L"block " + Seed(id_) + L" " + ready.Name() + L" " + release.Name()));
  ASSERT_TRUE(WaitReady(ready, holder));

  // Another list does not wait: an operation that waited out the lock would
  // fail.
  EXPECT_EQ(0u, Add(other_, L"y"));
  EXPECT_EQ((std::vector<Texts>{{L"x", L"v", L""}, {L"y", L"v", L""}}), List(other_));

  // This list waits, for a bounded time, and then gives up untouched.
  ULONGLONG start = GetTickCount64();
  EXPECT_RESULT(UD_E_OPEN_FAILED, Add(id_, L"b"));
  DWORD ms = MsSince(start);
  EXPECT_GE(ms, kLockWaitMs * 9 / 10);
  EXPECT_LT(ms, qudtest::kWatchdogMs) << "watchdog";
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA))
      << "reads wait for the lock too";

  // A killed holder blocks no one: the next caller gets the lock (one that
  // waited it out would fail as above).
  holder.Kill();
  EXPECT_EQ(before, qudtest::ReadFileBytes(RecordPath(id_)));
  EXPECT_EQ(0u, Add(id_, L"b")) << "the next caller went on when the holder died";
  EXPECT_EQ((std::vector<Texts>{{L"a", L"v", L""}, {L"b", L"v", L""}}), List(id_));
  EXPECT_RESULT(0u, ud_->DelRecordFile(id_.data(), 16));
  EXPECT_EQ((std::vector<std::wstring>{RecordPath(other_).substr(dir_.Path().size() + 1),
                                       kLockFile}),
            FilesIn(dir_.Path()))
      << "the lock file stays";
}

// While another process holds a list's lock, the lock file keeps its name:
// renamed or deleted, the next operation would make a fresh lock file and
// run beside the holder.
TEST_F(RecordProcessTest, LockFileHeldByAnotherProcessKeepsItsName) {
  ASSERT_EQ(0u, Add(id_, L"a"));
  const std::wstring lock = dir_ / kLockFile;
  const std::wstring moved = dir_ / L"moved.lock";
  Event ready(L"ready"), release(L"release");
  qudtest::ChildProcess holder(
      Helper(L"block " + Seed(id_) + L" " + ready.Name() + L" " + release.Name()));
  ASSERT_TRUE(WaitReady(ready, holder));

  EXPECT_FALSE(MoveFileExW(lock.c_str(), moved.c_str(), 0));
  EXPECT_FALSE(MoveFileExW(lock.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(DeleteFileW(lock.c_str()));
  EXPECT_TRUE(qudtest::FileExists(lock));
  EXPECT_FALSE(qudtest::FileExists(moved));

  ASSERT_TRUE(SetEvent(release.Get()));
  EXPECT_EQ(kHelperOk, holder.Wait());
  EXPECT_EQ(0u, Add(id_, L"b"));
  EXPECT_EQ((std::vector<Texts>{{L"a", L"v", L""}, {L"b", L"v", L""}}), List(id_));
}

// Without the record folder there is no list: nothing to lock, nothing made.
TEST_F(RecordProcessTest, MissingFolderHasNoList) {
  qudtest::ScopedEnv gone(L"QUIX_RECORD_DIR", dir_ / L"missing");
  unsigned long n = 0;
  EXPECT_RESULT(UD_E_OPEN_FAILED, ud_->GetRecords(id_.data(), 16, nullptr, &n, KeyA));
  EXPECT_RESULT(UD_E_OPEN_FAILED, Add(id_, L"a"));
  EXPECT_RESULT(UD_E_NOT_FOUND, ud_->DelRecordFile(id_.data(), 16));
  EXPECT_FALSE(qudtest::FileExists(dir_ / L"missing"));
}

}  // namespace
