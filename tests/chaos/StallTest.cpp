// A reader of the log holding a byte-range lock of all of it, or only a read
// handle with ordinary sharing (any account that may read the log can):
// the writers exclude each other through the log mutex, not the file, so
// every line of several writers arrives whole at the pace of a free log, and
// area calls, a takeover among them, go on as before, since nothing is
// logged while the area's lock is held.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AreaTestSupport.h"
#include "ChaosLedger.h"
#include "LogFileFixture.h"
#include "ResultCheck.h"
#include "TestSupport.h"

namespace {

std::wstring ChaosHelper() { return L"\"" + qudtest::BinDir() + L"\\chaos_helper.exe\""; }
std::wstring ParentId() { return std::to_wstring(GetCurrentProcessId()); }

// The whole lines of the "log" helpers (writer 9) and the count of lines
// that are not whole.
struct LogCount {
  std::map<int, int> whole;  // line number -> times found
  int broken = 0;
};
LogCount CountHelperLines() {
  LogCount count;
  for (const std::string& message : qudtest::LogMessages()) {
    int worker = -1, incarnation = -1, number = -1, length = -1, consumed = 0;
    if (std::sscanf(message.c_str(), "chaos w%d i%d n%d len %d %n", &worker, &incarnation, &number, &length,
                    &consumed) == 4 &&
        worker == 9 && length == chaos::LogPadding(9, number) &&
        message.substr(static_cast<size_t>(consumed)) == std::string(static_cast<size_t>(length), 'j'))
      ++count.whole[number];
    else
      ++count.broken;
  }
  return count;
}

class LogLockHeld : public qudtest::LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    qudtest::CreateLogFolders();
    ASSERT_TRUE(held_ && release_);
    locker_ = std::make_unique<qudtest::ChildProcess>(ChaosHelper() + L" loglock " + heldName_ + L" " +
                                                      releaseName_ + L" " + ParentId() + Mode());
    ASSERT_TRUE(locker_->Started());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held_.Get(), qudtest::kWatchdogMs));
  }
  void TearDown() override {
    SetEvent(release_.Get());
    if (locker_) {
      EXPECT_EQ(0, locker_->Wait(qudtest::kWatchdogMs)) << "the reader lost its lock";
    }
    LogFileTest::TearDown();
  }
  // How the reader holds the log: locking it (""), " read" for a read
  // handle alone, or " deny" to open it denying write sharing.
  virtual std::wstring Mode() const { return L""; }
  // The reader has not let go: whatever returned did so past its lock.
  bool StillHeld() { return locker_->Wait(0) == -1; }

  // Runs `writers` processes of `lines` log lines each, all at once.
  void RunLogWriters(int writers, int lines) {
    std::vector<std::unique_ptr<qudtest::ChildProcess>> children;
    for (int i = 0; i < writers; ++i) {
      children.push_back(std::make_unique<qudtest::ChildProcess>(ChaosHelper() + L" log " + std::to_wstring(lines) +
                                                                 L" " + ParentId()));
      ASSERT_TRUE(children.back()->Started());
    }
    for (auto& child : children) EXPECT_EQ(0, child->Wait(qudtest::kWatchdogMs)) << "a log call did not return";
  }

  // Several writers past the reader: every line once and whole, none
  // dropped. QUD_STALL_LINES: the lines of each writer. Each writer prints
  // the longest of its calls.
  void ExpectEveryLineOfWritersPastTheReader() {
    constexpr int kWriters = 8;
    const int lines = qudtest::EnvCount(L"QUD_STALL_LINES", 100);
    RunLogWriters(kWriters, lines);
    EXPECT_TRUE(StillHeld());
    const LogCount count = CountHelperLines();
    EXPECT_EQ(0, count.broken);
    EXPECT_EQ(static_cast<size_t>(lines), count.whole.size());
    for (const auto& [number, times] : count.whole) EXPECT_EQ(kWriters, times) << "line " << number;
  }

  const std::wstring heldName_ = L"Local\\qud-loglock-held-" + ParentId();
  const std::wstring releaseName_ = L"Local\\qud-loglock-release-" + ParentId();
  qud::UniqueHandle held_{CreateEventW(nullptr, TRUE, FALSE, heldName_.c_str())};
  qud::UniqueHandle release_{CreateEventW(nullptr, TRUE, FALSE, releaseName_.c_str())};
  std::unique_ptr<qudtest::ChildProcess> locker_;
};

TEST_F(LogLockHeld, EveryLineOfConcurrentWritersArrivesWhole) { ExpectEveryLineOfWritersPastTheReader(); }

// A reader with a plain read handle and ordinary sharing, no lock.
class LogReadHandleHeld : public LogLockHeld {
 protected:
  std::wstring Mode() const override { return L" read"; }
};

TEST_F(LogReadHandleHeld, EveryLineOfConcurrentWritersArrivesWhole) { ExpectEveryLineOfWritersPastTheReader(); }

TEST_F(LogLockHeld, ATakeoverAndTheCallsAfterItGoOnAsBefore) {
  CPolicyArea owner;
  ASSERT_RESULT(0u, owner.Create());
  {
    areatest::LockHolder holder(/*holdMs=*/0);
    ASSERT_TRUE(holder.WaitHeld());
    holder.Kill();
    holder.Wait();
  }
  // A second process takes the dead holder's lock over and holds the area
  // three times; it logs the takeover once it has released the lock.
  const std::wstring counterName = L"Local\\qud-stall-holders-" + ParentId();
  const std::wstring goName = L"Local\\qud-stall-go-" + ParentId();
  const qud::UniqueHandle counter(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, counterName.c_str()));
  const qud::UniqueHandle go(CreateEventW(nullptr, TRUE, TRUE, goName.c_str()));
  ASSERT_TRUE(counter && go);
  qudtest::TempDir dir;
  const ULONGLONG start = GetTickCount64();
  qudtest::ChildProcess waiter(L"\"" + areatest::HelperPath() + L"\" race " + counterName + L" " + goName + L" \"" +
                               (dir / L"stats.txt") + L"\" 3");
  ASSERT_TRUE(waiter.Started());
  EXPECT_EQ(0, waiter.Wait(qudtest::kWatchdogMs)) << "the takeover did not end";
  const ULONGLONG took = GetTickCount64() - start;
  int takeovers = -1, most = -1, holds = -1;
  const std::vector<uint8_t> bytes = qudtest::ReadFileBytes(dir / L"stats.txt");
  ASSERT_EQ(3, std::sscanf(std::string(bytes.begin(), bytes.end()).c_str(), "takeovers %d most %d holds %d",
                           &takeovers, &most, &holds));
  EXPECT_EQ(1, takeovers);
  EXPECT_EQ(3, holds);

  // This process's calls meanwhile and after: the area is free.
  PolicyMap read;
  const ULONGLONG before = GetTickCount64();
  EXPECT_RESULT(0u, MoGetPolicy(ACN_POLICY_TYPE_USER_INFO, ACN_POLICY_STATUS_NORMAL, &read));
  const ULONGLONG call = GetTickCount64() - before;
  EXPECT_TRUE(areatest::LockIsFree());
  EXPECT_TRUE(StillHeld());
  size_t lines = 0;
  for (const std::string& message : qudtest::LogMessages())
    if (message.find("taken over") != std::string::npos) ++lines;
  EXPECT_EQ(1u, lines) << "the takeover's line, written past the held lock";
  std::printf("[ figures  ] takeover and 3 holds in %llu ms with the log's lock held; a call after it %llu ms\n", took,
              call);
}

// An opener that denies write sharing keeps the log from being opened at
// all: each line is dropped at once, as when the log folder is missing (the
// log is diagnostic), and the lines after it has closed the log arrive.
class LogOpenDenied : public LogLockHeld {
 protected:
  std::wstring Mode() const override { return L" deny"; }
};

TEST_F(LogOpenDenied, LinesAreDroppedAndLoggingResumesOnceTheOpenerCloses) {
  constexpr int kLines = 5;
  RunLogWriters(1, kLines);
  EXPECT_TRUE(StillHeld());
  SetEvent(release_.Get());
  EXPECT_EQ(0, locker_->Wait(qudtest::kWatchdogMs));
  EXPECT_TRUE(CountHelperLines().whole.empty()) << "a line was written past a denied open";
  RunLogWriters(1, kLines);
  const LogCount count = CountHelperLines();
  EXPECT_EQ(count.whole.size(), static_cast<size_t>(kLines));
  EXPECT_EQ(0, count.broken);
}

}  // namespace
