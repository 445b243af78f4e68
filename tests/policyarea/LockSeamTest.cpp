// The area lock between any two of its system calls: a holder of ours
// stopped there through the lock's seam and killed leaves a lock that the
// next call recovers (with the wait the window calls for, and a takeover
// only where the lock was left taken); no release by hand ever makes two
// holders; a peer's hold of the event alone is never taken over; an area
// without the mutex works as before the mutex, recorded deaths recovered.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "AreaTestSupport.h"
#include "ExchangeMaps.h"
#include "NoMutexCalls.h"
#include "ResultCheck.h"

namespace {

using areatest::LockIsFree;
using areatest::OwnedArea;
namespace pa = qud::policyarea;

const _ACN_POLICY_TYPE kType = static_cast<_ACN_POLICY_TYPE>(165);

struct Stop {
  const wchar_t* when;  // "before", "after" or "in" the call
  const wchar_t* call;
  int n;
};

struct SeamCase {
  const char* name;
  std::vector<Stop> deaths;  // killed one after the other, each where it stopped
  bool heldMeanwhile;        // the test holds the lock while the last one dies waiting
  LockMutexState mutexLeft;
  HolderLiveness recordLeft;
  bool eventLeftTaken;
  int waits;  // time-outs the next call waits at least
  bool takenOver;
};

const Stop kHoldingRecorded{L"after", L"holding", 1};
const Stop kGrantedBeforeRecord{L"after", L"waitAll", 1};

std::vector<SeamCase> SeamCases() {
  using M = LockMutexState;
  using H = HolderLiveness;
  return {
      {"MappedBeforeItsWait", {{L"before", L"waitAll", 1}}, false, M::kFree, H::kNone, false, 0, false},
      {"GrantedBeforeItsRecord", {kGrantedBeforeRecord}, false, M::kAbandoned, H::kNone, true, 2, true},
      {"HoldingRecorded", {kHoldingRecorded}, false, M::kAbandoned, H::kDead, true, 1, true},
      {"ClearedBeforeItsSignal", {{L"before", L"setEvent", 1}}, false, M::kAbandoned, H::kNone, true, 2, true},
      {"SignalledBeforeItsMutexRelease", {{L"before", L"releaseMutex", 1}}, false, M::kAbandoned, H::kNone, false, 0,
       false},
      {"ReleasedBeforeItUnmaps", {{L"after", L"releaseMutex", 1}}, false, M::kFree, H::kNone, false, 0, false},
      {"KilledInsideItsWait", {{L"in", L"waitAll", 1}}, true, M::kFree, H::kNone, false, 0, false},
      // A second holder of ours killed while it takes over from the first.
      {"TakingOverOwningTheAbandonedMutex", {kHoldingRecorded, {L"after", L"waitOne", 1}}, false, M::kAbandoned,
       H::kDead, true, 1, true},
      {"TakingOverAfterItsClaim", {kHoldingRecorded, {L"after", L"waitOne", 3}}, false, M::kAbandoned, H::kDead,
       true, 1, true},
      {"TakingOverAnUnrecordedDeathInItsSecondWait", {kGrantedBeforeRecord, {L"after", L"waitOne", 3}}, false,
       M::kAbandoned, H::kNone, true, 2, true},
      {"TakingOverAnUnrecordedDeathAfterItsClaim", {kGrantedBeforeRecord, {L"after", L"waitOne", 4}}, false,
       M::kAbandoned, H::kDead, true, 1, true},
  };
}

class LockSeam : public OwnedArea, public ::testing::WithParamInterface<SeamCase> {};

TEST_P(LockSeam, AHolderKilledBetweenTwoCallsLeavesALockTheNextCallRecovers) {
  const SeamCase& c = GetParam();
  for (size_t i = 0; i < c.deaths.size(); ++i) {
    SCOPED_TRACE("death " + std::to_string(i));
    const bool last = i + 1 == c.deaths.size();
    CPolicyArea held;
    if (last && c.heldMeanwhile) {
      ASSERT_RESULT(0u, held.Open());
    }
    areatest::StoppedHolder holder(c.deaths[i].when, c.deaths[i].call, c.deaths[i].n);
    ASSERT_TRUE(holder.WaitStopped());
    if (last && c.heldMeanwhile) Sleep(200);  // inside its wait
    holder.Kill();
  }
  AreaHolder record{};
  ASSERT_EQ(0u, MoReadAreaHolder(&record));
  EXPECT_EQ(c.recordLeft, record.liveness);
  LockMutexState mutex = LockMutexState::kUnknown;
  ASSERT_EQ(0u, MoReadAreaLockMutex(&mutex));
  EXPECT_EQ(c.mutexLeft, mutex);
  if (!c.eventLeftTaken) {
    EXPECT_TRUE(LockIsFree());
  }

  CPolicyArea next;
  const ULONGLONG start = areatest::NowMs();
  ASSERT_RESULT(0u, next.Open());
  EXPECT_GE(areatest::NowMs() - start, static_cast<ULONGLONG>(c.waits) * 900u);
  EXPECT_EQ(c.takenOver, next.TookOver());
  PolicyMap read;
  areatest::ReadRecordsOf(next, kType, &read);
  int generation = 0;
  EXPECT_TRUE(read.empty() || exchange::IsGenerationMap(read, &generation)) << read.size() << " entries";
  next.Close();

  EXPECT_TRUE(LockIsFree());
  ASSERT_EQ(0u, MoReadAreaHolder(&record));
  EXPECT_EQ(HolderLiveness::kNone, record.liveness);
  ASSERT_EQ(0u, MoReadAreaLockMutex(&mutex));
  EXPECT_EQ(LockMutexState::kFree, mutex);
}

INSTANTIATE_TEST_SUITE_P(Windows, LockSeam, ::testing::ValuesIn(SeamCases()),
                         [](const ::testing::TestParamInfo<SeamCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Releases by hand against a live holder of ours: never signalled, and no
// Open enters beside the holder.

struct HandCase {
  const char* name;
  std::function<long()> release;  // 0 when it says it released
};

enum class LiveHolder { kHolding, kTakeoverWinner };

class ReleaseOfALiveHolder : public OwnedArea, public ::testing::WithParamInterface<HandCase> {
 protected:
  // The release, then an Open of this process: counts the Opens that got in
  // beside the holder.
  int TryBeside(const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NE(0, GetParam().release()) << "a live holder's lock was released";
    CPolicyArea beside;
    const uint32_t opened = beside.Open();
    EXPECT_RESULT(MO_E_LOCK_TIMEOUT, opened);
    return opened == 0 ? 1 : 0;
  }
};

TEST_P(ReleaseOfALiveHolder, SignalsNothingAndNoOpenEntersBesideIt) {
  int beside = 0;
  {
    areatest::LockHolder holder(/*holdMs=*/0);
    ASSERT_TRUE(holder.WaitHeld());
    beside += TryBeside("a holder holding");
    holder.Kill();
  }
  {
    // The next holder takes the dead one's lock over and keeps holding.
    areatest::LockHolder winner(/*holdMs=*/0);
    ASSERT_TRUE(winner.WaitHeld());
    beside += TryBeside("a takeover's winner holding");
    winner.Kill();
  }
  EXPECT_EQ(0, beside) << "Opens that entered beside a live holder";
  CPolicyArea after;
  EXPECT_RESULT(0u, after.Open());
  after.Close();
  EXPECT_TRUE(LockIsFree());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReleaseOfALiveHolder,
    ::testing::Values(HandCase{"MoReleaseAreaLock", [] { return static_cast<long>(MoReleaseAreaLock()); }},
                      HandCase{"MoReleaseDeadHolder", [] { return static_cast<long>(MoReleaseDeadHolder()); }},
                      HandCase{"ToolUnlockForce", [] { return areatest::ToolUnlockForce(); }}),
    [](const ::testing::TestParamInfo<HandCase>& row) { return std::string(row.param.name); });

// A peer that holds the event alone (no mutex, no record) for longer than
// the time-out while one of ours is killed waiting: the peer keeps the lock,
// and no waiter takes it over beside it.
using PeerHold = OwnedArea;

TEST_F(PeerHold, OneOfOursKilledWaitingLetsNoWaiterTakeOverFromThePeer) {
  areatest::PeerHolder peer;
  ASSERT_TRUE(peer.WaitHeld());
  {
    areatest::StoppedHolder waiter(L"in", L"waitAll", 1);
    ASSERT_TRUE(waiter.WaitStopped());
    Sleep(200);
    waiter.Kill();
  }
  int beside = 0;
  for (int waiter = 0; waiter < 2; ++waiter) {
    CPolicyArea area;
    const uint32_t opened = area.Open();
    EXPECT_RESULT(MO_E_LOCK_TIMEOUT, opened) << "waiter " << waiter;
    if (opened == 0) ++beside;
  }
  EXPECT_EQ(0, beside) << "Opens that entered beside the peer";
  EXPECT_EQ(0, peer.Release());
  CPolicyArea area;
  EXPECT_RESULT(0u, area.Open());
  EXPECT_FALSE(area.TookOver());
}

// ---------------------------------------------------------------------------
// Create on an area that exists, after a holder of ours died: it takes the
// lock over like any waiter and keeps the area's content.

struct CreateCase {
  const char* name;
  Stop death;
  int waits;
};

class CreateAfterADeath : public OwnedArea, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateAfterADeath, TakesTheLockOverAndKeepsTheContent) {
  const PolicyMap published = areatest::MakeMap(2, L"kept");
  ASSERT_RESULT(0u, MoSetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &published));
  {
    areatest::StoppedHolder holder(GetParam().death.when, GetParam().death.call, GetParam().death.n);
    ASSERT_TRUE(holder.WaitStopped());
    holder.Kill();
  }
  CPolicyArea second;
  const ULONGLONG start = areatest::NowMs();
  ASSERT_RESULT(0u, second.Create());
  EXPECT_GE(areatest::NowMs() - start, static_cast<ULONGLONG>(GetParam().waits) * 900u);
  EXPECT_TRUE(LockIsFree());
  PolicyMap read;
  EXPECT_RESULT(0u, MoGetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &read));
  // The stopped holder published GenerationMap(1) or nothing before it
  // stopped: the map is that one or the one before, whole.
  int generation = 0;
  EXPECT_TRUE(read == published || exchange::IsGenerationMap(read, &generation)) << read.size() << " entries";
}

INSTANTIATE_TEST_SUITE_P(Deaths, CreateAfterADeath,
                         ::testing::Values(CreateCase{"Recorded", kHoldingRecorded, 1},
                                           CreateCase{"AbandonedWithoutARecord", kGrantedBeforeRecord, 2}),
                         [](const ::testing::TestParamInfo<CreateCase>& row) { return std::string(row.param.name); });

// An Open whose mapping cannot be opened or mapped gives that result at once
// and never waits for the lock: it is held meanwhile by another object, and
// the lock's waits are counted through the seam.
int g_waits = 0;
DWORD WINAPI CountedWaitAll(DWORD count, const HANDLE* handles, BOOL all, DWORD ms) {
  ++g_waits;
  return WaitForMultipleObjects(count, handles, all, ms);
}
HANDLE WINAPI DeniedMapping(DWORD, BOOL, LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}
LPVOID WINAPI DeniedView(HANDLE, DWORD, DWORD, DWORD, SIZE_T) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

class OpenWithoutTheMapping : public OwnedArea {
 protected:
  void TearDown() override { ResetAreaLockCalls(); }
};

TEST_F(OpenWithoutTheMapping, GivesItsResultWithoutTakingTheLock) {
  CPolicyArea held;
  ASSERT_RESULT(0u, held.Open());
  AreaLockCallTable().waitForMultipleObjects = &CountedWaitAll;
  g_waits = 0;
  for (const bool mapping : {true, false}) {
    SCOPED_TRACE(mapping ? "the mapping cannot be opened" : "the view cannot be mapped");
    AreaLockCallTable().openFileMapping = mapping ? &DeniedMapping : nullptr;
    AreaLockCallTable().mapViewOfFile = mapping ? nullptr : &DeniedView;
    CPolicyArea area;
    EXPECT_RESULT(uint32_t{ERROR_ACCESS_DENIED}, area.Open());
    EXPECT_EQ(nullptr, area.View());
  }
  EXPECT_EQ(0, g_waits) << "waits for the lock";
  EXPECT_TRUE(held.HoldsLock());
  held.Close();
  EXPECT_TRUE(LockIsFree());
}

// ---------------------------------------------------------------------------
// An area whose owner predates the mutex, used by processes that may not
// create it: the event and the record alone, as before.

class WithoutMutex : public ::testing::Test {
 protected:
  // The next Open takes the dead holder's lock over through its record.
  static void ExpectTakenOverThroughTheRecord() {
    CPolicyArea area;
    ASSERT_RESULT(0u, area.Open());
    EXPECT_TRUE(area.TookOver());
    area.Close();
    EXPECT_TRUE(LockIsFree());
  }
  void SetUp() override {
    areatest::TakeWithoutMutex();  // this process's handle closed: the mutex is gone
    ASSERT_RESULT(0u, owner_.Create());
  }
  void TearDown() override { ResetAreaLockCalls(); }
  CPolicyArea owner_;
};

TEST_F(WithoutMutex, EveryOperationWorksAndARecordedDeathIsRecovered) {
  LockMutexState mutex = LockMutexState::kUnknown;
  ASSERT_EQ(0u, MoReadAreaLockMutex(&mutex));
  EXPECT_EQ(LockMutexState::kMissing, mutex);
  const PolicyMap published = areatest::MakeMap(3, L"old");
  EXPECT_RESULT(0u, MoSetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &published));
  PolicyMap read;
  EXPECT_RESULT(0u, MoGetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &read));
  EXPECT_EQ(published, read);
  EXPECT_RESULT(0u, MoProbeAreaLock(100));
  {
    CPolicyArea first, second;
    ASSERT_RESULT(0u, first.Open());
    EXPECT_RESULT(MO_E_LOCK_TIMEOUT, second.Open());
  }
  // A holder without the mutex, killed holding: its record is taken over.
  {
    areatest::LockHolder holder(/*holdMs=*/0, /*marker=*/false, /*noMutex=*/true);
    ASSERT_TRUE(holder.WaitHeld());
    holder.Kill();
  }
  ExpectTakenOverThroughTheRecord();
}

TEST_F(WithoutMutex, ProcessesWithAndWithoutTheMutexExcludeEachOther) {
  // A holder that may create the mutex does; this process still has none.
  areatest::LockHolder holder(/*holdMs=*/0);
  ASSERT_TRUE(holder.WaitHeld());
  {
    CPolicyArea beside;
    EXPECT_RESULT(MO_E_LOCK_TIMEOUT, beside.Open());
  }
  holder.Kill();
  // Its recorded death is recovered without the mutex, through the record.
  ExpectTakenOverThroughTheRecord();
}

}  // namespace
