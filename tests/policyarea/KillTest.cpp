// Holders of the lock that die: publishers killed at random moments leave a
// whole map of one generation or an empty one, never records of two maps
// under one count, and every lock they leave taken (with their record, or
// with the mutex abandoned and no record) is recovered by the next call,
// nothing released by hand (QUD_TRIALS trials, default 100: some 25 locks
// left taken); a dead holder's lock is taken over by exactly one of several
// waiters, and all of them succeed (QUD_TAKEOVER_TRIALS, default 4;
// QUD_RACE_TRIALS, default 4); a live holder's never is; the holder record
// decides, whatever it names; a release by hand clears a dead holder's
// record first.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AreaTestSupport.h"
#include "ExchangeMaps.h"
#include "LogFileFixture.h"
#include "ResultCheck.h"

namespace {

using areatest::LockIsFree;
using areatest::OwnedArea;

constexpr int kUserType = 165;  // 512 records

const _ACN_POLICY_TYPE kType = static_cast<_ACN_POLICY_TYPE>(kUserType);

// A publisher of GenerationMap(1), (2), ... under type 165, running its
// loop once Running() returns true.
class Publisher : public areatest::HelperRun {
 public:
  Publisher() : HelperRun(L"publish", std::to_wstring(kUserType)) {}
  bool Running() { return WaitReady(); }
};

using PublisherKill = OwnedArea;

// What a kill left, as the system and the record tell it: the lock free; free
// but its mutex abandoned (killed between the signal and the mutex's
// release); taken with the dead holder's record; taken with the mutex
// abandoned and no record (killed between the grant and the record, or
// between its clearing and the signal); or taken with neither mark, which
// nothing could recover.
enum class LeftLock { kFree, kFreeAbandoned, kRecorded, kAbandoned, kUnmarked };

LeftLock LockLeftByKill() {
  AreaHolder seen{};
  EXPECT_EQ(0u, MoReadAreaHolder(&seen));
  LockMutexState mutex = LockMutexState::kUnknown;
  EXPECT_EQ(0u, MoReadAreaLockMutex(&mutex));
  if (seen.liveness != HolderLiveness::kNone) {
    EXPECT_EQ(HolderLiveness::kDead, seen.liveness);
    return LeftLock::kRecorded;
  }
  const bool free = LockIsFree();  // the event alone, as a peer takes it
  if (mutex == LockMutexState::kAbandoned) return free ? LeftLock::kFreeAbandoned : LeftLock::kAbandoned;
  return free ? LeftLock::kFree : LeftLock::kUnmarked;
}

TEST_F(PublisherKill, EveryLockLeftTakenIsRecoveredByTheNextCallWhichReadsAWholeMapOrAnEmptyOne) {
  const int trials = qudtest::EnvCount(L"QUD_TRIALS", 100);
  std::mt19937 random(static_cast<unsigned>(GetTickCount()));
  std::uniform_int_distribution<int> delayMs(0, 40);
  int recorded = 0, abandoned = 0, freeAbandoned = 0, unmarked = 0, empty = 0, whole = 0, mixed = 0, failed = 0;
  ULONGLONG slowest = 0;
  for (int trial = 0; trial < trials; ++trial) {
    {
      Publisher publisher;
      ASSERT_TRUE(publisher.Running()) << "trial " << trial;
      Sleep(static_cast<DWORD>(delayMs(random)));
      publisher.Kill();
    }
    const LeftLock left = LockLeftByKill();
    if (left == LeftLock::kRecorded) ++recorded;
    if (left == LeftLock::kAbandoned) ++abandoned;
    if (left == LeftLock::kFreeAbandoned) ++freeAbandoned;
    if (left == LeftLock::kUnmarked) {
      ++unmarked;
      ADD_FAILURE() << "trial " << trial << ": the lock was left taken with neither a record nor an abandoned mutex";
    }
    // The next caller gets the area, with nothing released by hand: at once,
    // or by taking over the dead holder's lock within its own bounded wait
    // (two time-outs at most).
    PolicyMap read;
    const ULONGLONG start = areatest::NowMs();
    const uint32_t result = MoGetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &read);
    slowest = std::max(slowest, areatest::NowMs() - start);
    int generation = 0;
    if (result != 0) {
      ++failed;
      ADD_FAILURE() << "trial " << trial << ": the next read failed with "
                    << ::testing::PrintToString(qudtest::AsResult(result));
    } else if (read.empty()) {
      ++empty;
    } else if (exchange::IsGenerationMap(read, &generation)) {
      ++whole;
    } else {
      ++mixed;
      ADD_FAILURE() << "trial " << trial << ": a map of " << read.size() << " entries mixes publications";
    }
    ASSERT_TRUE(LockIsFree()) << "trial " << trial;
  }
  const int lockLeft = recorded + abandoned + unmarked;
  std::printf("[ figures  ] %d kills: lock left taken %d (recorded %d, abandoned mutex without a record %d, "
              "unmarked %d), free with an abandoned mutex %d; unrecovered %d; empty map %d, whole map %d, mixed %d; "
              "slowest next call %llu ms\n",
              trials, lockLeft, recorded, abandoned, unmarked, freeAbandoned, failed, empty, whole, mixed, slowest);
  EXPECT_EQ(0, unmarked);
  EXPECT_EQ(0, failed) << "locks left taken that the next call did not recover";
  EXPECT_EQ(0, mixed);
  // The kills did land inside publications: otherwise nothing was shown.
  EXPECT_GT(lockLeft, 0);
}

// ---------------------------------------------------------------------------
// Taking over the lock of a dead holder

namespace pa = qud::policyarea;

// Every takeover writes one log line; the log folder exists for the test.
class Takeover : public OwnedArea {
 protected:
  void SetUp() override {
    qudtest::RemoveLogFolders();
    qudtest::CreateLogFolders();
    OwnedArea::SetUp();
  }
  void TearDown() override { qudtest::RemoveLogFolders(); }
  static size_t TakeoverLines(const char* also = "") {
    size_t n = 0;
    if (!qudtest::FileExists(qudtest::kLogFilePath)) return 0;
    for (const std::string& m : qudtest::LogMessages())
      if (m.find("taken over") != std::string::npos && m.find(also) != std::string::npos) ++n;
    return n;
  }
  uint64_t RecordWord() {
    uint64_t word = 0;
    std::memcpy(&word, Bytes() + pa::kHolderOffset, 8);
    return word;
  }
  void WriteRecord(uint64_t word, uint32_t type = 0) {
    std::memcpy(Bytes() + pa::kHolderOffset, &word, 8);
    std::memcpy(Bytes() + pa::kHolderTypeOffset, &type, 4);
  }
  static uint64_t WordOf(HANDLE process) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return pa::HolderWord(GetProcessId(process), created.dwLowDateTime);
  }
};

// Times one map read of type 165; the map must be whole or empty.
ULONGLONG TimedRead(bool* wholeOrEmpty) {
  PolicyMap read;
  const ULONGLONG start = areatest::NowMs();
  const uint32_t result = MoGetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &read);
  const ULONGLONG took = areatest::NowMs() - start;
  int generation = 0;
  EXPECT_EQ(0u, result);
  *wholeOrEmpty = read.empty() || exchange::IsGenerationMap(read, &generation);
  return took;
}

TEST_F(Takeover, AfterAHolderIsKilledTheNextCallTakesItOverAndAllAfterItSucceed) {
  const int trials = qudtest::EnvCount(L"QUD_TAKEOVER_TRIALS", 4);
  std::mt19937 random(static_cast<unsigned>(GetTickCount()));
  std::uniform_int_distribution<int> delayMs(0, 30);
  size_t takeovers = 0;
  int byKind[5] = {};
  for (int trial = 0; trial < trials; ++trial) {
    const bool publishing = trial % 2 == 1;
    SCOPED_TRACE(std::string(publishing ? "killed publishing, trial " : "killed idle, trial ") + std::to_string(trial));
    if (publishing) {
      Publisher publisher;
      ASSERT_TRUE(publisher.Running());
      Sleep(static_cast<DWORD>(delayMs(random)));
      publisher.Kill();
    } else {
      areatest::LockHolder holder(/*holdMs=*/0);
      ASSERT_TRUE(holder.WaitHeld());
      holder.Kill();
    }
    const LeftLock left = LockLeftByKill();
    ++byKind[static_cast<int>(left)];
    // A holder killed while it holds, between its record and its release,
    // always leaves its record.
    if (!publishing) {
      ASSERT_EQ(LeftLock::kRecorded, left);
    }
    ASSERT_NE(LeftLock::kUnmarked, left) << "a lock left taken with neither mark";
    // What the first call must wait for, and whether it takes over: a
    // recorded dead holder after one time-out, an abandoned mutex without a
    // record after two; a lock left free at once.
    const bool takenOver = left == LeftLock::kRecorded || left == LeftLock::kAbandoned;
    const ULONGLONG leastMs = left == LeftLock::kRecorded ? 900u : left == LeftLock::kAbandoned ? 1800u : 0u;
    if (takenOver) ++takeovers;

    bool wholeOrEmpty = false;
    const ULONGLONG first = TimedRead(&wholeOrEmpty);
    EXPECT_GE(first, leastMs) << "the first call waits for the dead holder's lock";
    EXPECT_TRUE(wholeOrEmpty);
    EXPECT_EQ(TakeoverLines(), takeovers) << "one line for each takeover, none for a lock left free";
    if (left == LeftLock::kAbandoned) {
      EXPECT_GE(TakeoverLines("before recording itself"), 1u);
    }
    for (int call = 0; call < 3; ++call) {
      TimedRead(&wholeOrEmpty);
      EXPECT_TRUE(wholeOrEmpty);
    }
    EXPECT_EQ(TakeoverLines(), takeovers) << "a call after the takeover took over again";
    EXPECT_EQ(RecordWord(), 0u);
    EXPECT_TRUE(LockIsFree());
    LockMutexState mutex = LockMutexState::kUnknown;
    EXPECT_EQ(0u, MoReadAreaLockMutex(&mutex));
    EXPECT_EQ(LockMutexState::kFree, mutex);
  }
  std::printf("[ figures  ] %d kills, %u takeovers: left free %d, free with an abandoned mutex %d, recorded %d, "
              "abandoned without a record %d\n",
              trials, static_cast<unsigned>(takeovers), byKind[0], byKind[1], byKind[2], byKind[3]);
  EXPECT_GT(takeovers, 0u);
}

// Four readers at once after each killed holder: exactly one takes over,
// and every one of them succeeds with its first Open (none is retried).
TEST_F(Takeover, OfManyWaitersOnOneDeadHolderExactlyOneTakesOverAndAllSucceed) {
  const int trials = qudtest::EnvCount(L"QUD_RACE_TRIALS", 4);
  constexpr int kWaiters = 4;
  constexpr int kHolds = 3;
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const std::wstring counterName = L"Local\\qud-holders-" + id;
  qudtest::TempDir dir;
  const qud::UniqueHandle counter(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, counterName.c_str()));
  ASSERT_TRUE(counter);
  for (int trial = 0; trial < trials; ++trial) {
    // Odd trials: the holder dies between its grant and its record, so the
    // one that takes over waits a second time-out and the others wait for it.
    const bool recorded = trial % 2 == 0;
    SCOPED_TRACE(std::string(recorded ? "recorded" : "unrecorded") + " death, trial " + std::to_string(trial));
    if (recorded) {
      areatest::LockHolder holder(/*holdMs=*/0);
      ASSERT_TRUE(holder.WaitHeld());
      holder.Kill();
    } else {
      areatest::StoppedHolder holder(L"after", L"waitAll", 1);
      ASSERT_TRUE(holder.WaitStopped());
      holder.Kill();
    }
    const std::wstring goName = L"Local\\qud-race-go-" + id + L"-" + std::to_wstring(trial);
    const qud::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
    ASSERT_TRUE(go);
    std::vector<std::unique_ptr<qudtest::ChildProcess>> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.push_back(std::make_unique<qudtest::ChildProcess>(
          L"\"" + areatest::HelperPath() + L"\" race " + counterName + L" " + goName + L" \"" +
          (dir / (std::to_wstring(w) + L".txt")) + L"\" " + std::to_wstring(kHolds)));
      ASSERT_TRUE(waiters.back()->Started());
    }
    Sleep(300);  // all of them waiting for go
    SetEvent(go.Get());
    int takeovers = 0, most = 0;
    for (size_t w = 0; w < waiters.size(); ++w) {
      EXPECT_EQ(0, waiters[w]->Wait(60000)) << "waiter " << w;
      int t = -1, m = -1, h = -1, f = -1;
      const std::vector<uint8_t> bytes = qudtest::ReadFileBytes(dir / (std::to_wstring(w) + L".txt"));
      const std::string text(bytes.begin(), bytes.end());
      ASSERT_EQ(4, std::sscanf(text.c_str(), "takeovers %d most %d holds %d failed %d", &t, &m, &h, &f));
      EXPECT_EQ(0, f) << "waiter " << w << ": calls that failed after the death";
      EXPECT_EQ(h, kHolds);
      takeovers += t;
      most = std::max(most, m);
    }
    EXPECT_EQ(1, takeovers) << "takeovers reported by the waiters";
    EXPECT_EQ(static_cast<size_t>(trial + 1), TakeoverLines()) << "takeover lines in the log";
    EXPECT_EQ(1, most) << "holders inside the lock at once";
    EXPECT_EQ(RecordWord(), 0u);
    EXPECT_TRUE(LockIsFree());
  }
}

TEST_F(Takeover, ALiveHolderPast1000MsIsNeverTakenOver) {
  areatest::LockHolder holder(/*holdMs=*/2500, /*marker=*/true);
  ASSERT_TRUE(holder.WaitHeld());
  AreaHolder seen{};
  ASSERT_EQ(0u, MoReadAreaHolder(&seen));
  EXPECT_EQ(HolderLiveness::kAlive, seen.liveness);
  const uint64_t word = RecordWord();
  CPolicyArea area;
  const ULONGLONG start = areatest::NowMs();
  EXPECT_RESULT(MO_E_LOCK_TIMEOUT, area.Open());
  EXPECT_GE(areatest::NowMs() - start, 900u);
  EXPECT_FALSE(area.TookOver());
  EXPECT_EQ(nullptr, area.View());
  EXPECT_EQ(RecordWord(), word);
  EXPECT_EQ(0, holder.Wait());  // held to its end, and its marker intact
  EXPECT_EQ(RecordWord(), 0u);
  EXPECT_EQ(0u, TakeoverLines());
  EXPECT_RESULT(0u, area.Open());
  area.Close();
}

// The lock taken by this process without the library, with a holder record
// written by hand, as in a peer or a process that died.
// The type recorded as being published is 318 with `records` records
// published; the takeover's line says what that count shows.
struct RecordCase {
  const char* name;
  enum { kZero, kThisProcess, kReusedId, kNoSuchProcess, kExited } holder;
  bool takenOver;
  uint16_t records;
  const char* line;  // what the takeover's line says of type 318
};

class TakeoverRecord : public Takeover, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(TakeoverRecord, OnlyACertainlyDeadHolderIsTakenOver) {
  const RecordCase& c = GetParam();
  qudtest::ChildProcess ended(L"\"" + areatest::HelperPath() + L"\"");  // usage: exits at once
  ASSERT_TRUE(ended.Started());
  ASSERT_EQ(1, ended.Wait());
  const uint64_t own = WordOf(GetCurrentProcess());
  uint64_t word = 0;
  switch (c.holder) {
    case RecordCase::kZero: word = 0; break;
    case RecordCase::kThisProcess: word = own; break;
    // The id of a live process, with another creation time: the process
    // that recorded it has ended and the id was given to another.
    case RecordCase::kReusedId: word = own ^ (uint64_t{1} << 32); break;
    case RecordCase::kNoSuchProcess: word = pa::HolderWord(0x7FFFFFF0, 12345); break;
    case RecordCase::kExited: word = WordOf(ended.Handle()); break;
  }
  const qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kPolicyAreaLockName));
  ASSERT_TRUE(lock);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock.Get(), 5000));
  const auto slot318 = pa::FindSlot(Bytes(), pa::kAreaSize, 318);
  ASSERT_TRUE(slot318);
  ASSERT_TRUE(pa::StoreSlotCount(Bytes(), pa::kAreaSize, slot318->index, c.records));
  WriteRecord(word, 318);

  CPolicyArea area;
  const ULONGLONG start = areatest::NowMs();
  const uint32_t opened = area.Open();
  EXPECT_GE(areatest::NowMs() - start, 900u);
  if (c.takenOver) {
    EXPECT_EQ(0u, opened);
    EXPECT_TRUE(area.TookOver());
    EXPECT_EQ(RecordWord(), own) << "the record names the new holder";
    uint32_t type = 1;
    std::memcpy(&type, Bytes() + pa::kHolderTypeOffset, 4);
    EXPECT_EQ(type, 0u);
    // Nothing is logged while the lock is held: the line follows the release.
    EXPECT_EQ(0u, TakeoverLines());
    area.Close();
    EXPECT_EQ(RecordWord(), 0u);
    EXPECT_TRUE(LockIsFree());
    EXPECT_EQ(1u, TakeoverLines());
    EXPECT_EQ(1u, TakeoverLines(c.line));
  } else {
    // Exactly as without a record: the time-out, nothing held, the lock
    // still taken and the record as it was.
    EXPECT_RESULT(MO_E_LOCK_TIMEOUT, opened);
    EXPECT_FALSE(area.TookOver());
    EXPECT_EQ(nullptr, area.View());
    EXPECT_FALSE(LockIsFree());
    EXPECT_EQ(RecordWord(), word);
    EXPECT_EQ(0u, TakeoverLines());
    WriteRecord(0);
    SetEvent(lock.Get());
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, TakeoverRecord,
                         ::testing::Values(RecordCase{"ZeroRecord", RecordCase::kZero, false, 0, ""},
                                           RecordCase{"LiveHolder", RecordCase::kThisProcess, false, 0, ""},
                                           RecordCase{"ReusedProcessId", RecordCase::kReusedId, true, 0,
                                                      "publishing type 318 (now an empty map)"},
                                           RecordCase{"NoSuchProcess", RecordCase::kNoSuchProcess, true, 3,
                                                      "publishing type 318 (3 records remain)"},
                                           RecordCase{"ExitedProcess", RecordCase::kExited, true, 4,
                                                      "publishing type 318 (4 records remain)"}),
                         [](const ::testing::TestParamInfo<RecordCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// A release by hand never leaves a dead holder's record behind it: the
// next process to take the lock may be one that records nothing (a peer),
// and a waiter that then timed out would take over from the dead record and
// hold the area beside it.

struct ReleaseCase {
  const char* name;
  std::function<long()> release;  // 0 when released
};

class ReleaseByHand : public Takeover, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseByHand, ClearsTheDeadRecordSoThatNoWaiterTakesOverFromAPeerThatHoldsTheLock) {
  {
    areatest::LockHolder holder(/*holdMs=*/0);
    ASSERT_TRUE(holder.WaitHeld());
    holder.Kill();
    holder.Wait();
  }
  AreaHolder seen{};
  ASSERT_EQ(0u, MoReadAreaHolder(&seen));
  ASSERT_EQ(HolderLiveness::kDead, seen.liveness);
  ASSERT_FALSE(LockIsFree());

  EXPECT_EQ(0, GetParam().release());
  EXPECT_EQ(RecordWord(), 0u) << "the dead holder's record outlived the release";

  // A peer that does not record itself takes the lock and keeps it.
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const std::wstring heldName = L"Local\\qud-peer-held-" + id, releaseName = L"Local\\qud-peer-release-" + id;
  const qud::UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, heldName.c_str()));
  const qud::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
  qudtest::ChildProcess peer(L"\"" + areatest::HelperPath() + L"\" take " + heldName + L" " + releaseName);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.Get(), qudtest::kWatchdogMs));

  // Waiters time out; none takes the lock over from the peer.
  for (int waiter = 0; waiter < 2; ++waiter) {
    CPolicyArea area;
    EXPECT_RESULT(MO_E_LOCK_TIMEOUT, area.Open()) << "waiter " << waiter;
    EXPECT_FALSE(area.TookOver());
    EXPECT_EQ(nullptr, area.View());
  }
  EXPECT_EQ(RecordWord(), 0u);
  EXPECT_FALSE(LockIsFree());

  SetEvent(release.Get());
  EXPECT_EQ(0, peer.Wait());
  CPolicyArea area;
  EXPECT_RESULT(0u, area.Open());
  EXPECT_FALSE(area.TookOver());
  area.Close();
  EXPECT_TRUE(LockIsFree());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReleaseByHand,
    ::testing::Values(ReleaseCase{"MoReleaseAreaLock", [] { return static_cast<long>(MoReleaseAreaLock()); }},
                      ReleaseCase{"MoReleaseDeadHolder", [] { return static_cast<long>(MoReleaseDeadHolder()); }},
                      ReleaseCase{"ToolUnlockForce", [] { return areatest::ToolUnlockForce(); }}),
    [](const ::testing::TestParamInfo<ReleaseCase>& row) { return std::string(row.param.name); });

}  // namespace
