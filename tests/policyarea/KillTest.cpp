// Publishers killed at random moments: whatever moment a writer dies, every
// reader afterwards sees either a whole map of one generation or an empty
// one, never records of two maps under one count. Trials: QUD_TRIALS
// (default 30).
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>

#include "AreaTestSupport.h"
#include "ExchangeMaps.h"

namespace {

using areatest::LockIsFree;
using areatest::OwnedArea;

constexpr int kUserType = 165;  // 512 records

const _ACN_POLICY_TYPE kType = static_cast<_ACN_POLICY_TYPE>(kUserType);

// A publisher of GenerationMap(1), (2), ... under type 165, started and
// running its loop once the constructor returns true from Running().
class Publisher {
 public:
  Publisher()
      : name_(L"Local\\qud-publisher-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++counter_)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
        child_(L"\"" + areatest::HelperPath() + L"\" publish " + name_ + L" " + std::to_wstring(kUserType)) {}
  ~Publisher() {
    if (ready_ != nullptr) CloseHandle(ready_);
  }
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;
  bool Running() { return child_.Started() && WaitForSingleObject(ready_, 20000) == WAIT_OBJECT_0; }
  void Kill() {
    child_.Kill();
    child_.Wait();
  }

 private:
  static inline unsigned counter_ = 0;
  std::wstring name_;
  HANDLE ready_;
  qudtest::ChildProcess child_;
};

using PublisherKill = OwnedArea;

TEST_F(PublisherKill, ReadersSeeAWholeMapOrAnEmptyOneNeverAMix) {
  const int trials = qudtest::EnvCount(L"QUD_TRIALS", 30);
  std::mt19937 random(static_cast<unsigned>(GetTickCount()));
  std::uniform_int_distribution<int> delayMs(0, 40);
  int lockLeft = 0, empty = 0, whole = 0, mixed = 0, failed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    {
      Publisher publisher;
      ASSERT_TRUE(publisher.Running()) << "trial " << trial;
      Sleep(static_cast<DWORD>(delayMs(random)));
      publisher.Kill();
    }
    // A publisher killed inside its operation leaves the lock taken.
    if (MoProbeAreaLock(50) == MO_E_LOCK_TIMEOUT) {
      ++lockLeft;
      ASSERT_EQ(0u, MoReleaseAreaLock());
    }
    PolicyMap read;
    const uint32_t result = MoGetPolicy(kType, ACN_POLICY_STATUS_NORMAL, &read);
    int generation = 0;
    if (result != 0) {
      ++failed;
    } else if (read.empty()) {
      ++empty;
    } else if (exchange::IsGenerationMap(read, &generation)) {
      ++whole;
    } else {
      ++mixed;
      ADD_FAILURE() << "trial " << trial << ": a map of " << read.size() << " entries mixes publications";
    }
  }
  std::printf("[ figures  ] %d trials: lock left taken %d, empty map %d, whole map %d, mixed %d, failed reads %d\n",
              trials, lockLeft, empty, whole, mixed, failed);
  EXPECT_EQ(0, mixed);
  EXPECT_EQ(0, failed);
  // The kills did land inside publications: otherwise nothing was shown.
  EXPECT_GT(lockLeft, 0);
  EXPECT_TRUE(LockIsFree());
}

}  // namespace
