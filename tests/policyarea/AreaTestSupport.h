// Helpers of the policy area tests: the owner fixture, an independent look
// at the lock, maps to publish, and the second process that holds the lock.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ResultCheck.h"
#include "TestSupport.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace areatest {

// The area exists only while some process holds a handle to it: each test
// owns one for its whole run.
class OwnedArea : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_RESULT(0u, owner_.Create()); }
  uint8_t* Bytes() { return owner_.View(); }
  CPolicyArea owner_;
};

// True when the lock is free, seen through a handle of its own; a free lock
// is taken for a moment and given back.
inline bool LockIsFree() {
  const qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kPolicyAreaLockName));
  if (!lock) return false;
  const bool free = WaitForSingleObject(lock.Get(), 0) == WAIT_OBJECT_0;
  if (free) SetEvent(lock.Get());
  return free;
}

inline bool AreaExists() {
  return static_cast<bool>(qud::UniqueHandle(OpenEventW(SYNCHRONIZE, FALSE, kPolicyAreaLockName)));
}

// A map of n entries "<tag>NNN" -> "<tag>:value:NNN", each text padded with
// 'x' to the given length when that is longer.
inline PolicyMap MakeMap(size_t n, const std::wstring& tag, size_t keyLen = 0, size_t valueLen = 0) {
  PolicyMap map;
  for (size_t i = 0; i < n; ++i) {
    wchar_t number[16];
    _snwprintf(number, 16, L"%03u", static_cast<unsigned>(i));
    std::wstring key = tag + number;
    std::wstring value = tag + L":value:" + number;
    if (key.size() < keyLen) key.append(keyLen - key.size(), L'x');
    if (value.size() < valueLen) value.append(valueLen - value.size(), L'x');
    map.emplace(key, value);
  }
  return map;
}

// The records published under type, read through an object that already
// holds the area (a map operation would wait for the lock it holds).
inline void ReadRecordsOf(const CPolicyArea& area, _ACN_POLICY_TYPE type, PolicyMap* map) {
  namespace pa = qud::policyarea;
  const auto found = area.LookupSlot(type);
  const uint8_t* region = area.SlotData(type, ACN_POLICY_STATUS_NORMAL);
  if (found && region) pa::ReadRecords(region, pa::RegionSize(found->slot), pa::ReadableRecords(found->slot), map);
}

// Milliseconds since an arbitrary start.
inline ULONGLONG NowMs() { return GetTickCount64(); }

// The helper program of this folder.
inline std::wstring HelperPath() { return qudtest::BinDir() + L"\\policyarea_helper.exe"; }

// A run of the helper program that signals a ready event of its own at the
// moment it was told: "<mode> <ready event> <arguments>".
class HelperRun {
 public:
  HelperRun(const std::wstring& mode, const std::wstring& arguments)
      : name_(L"Local\\qud-policyarea-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++counter_)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
        child_(L"\"" + HelperPath() + L"\" " + mode + L" " + name_ + L" " + arguments) {}
  HelperRun(const HelperRun&) = delete;
  HelperRun& operator=(const HelperRun&) = delete;

  // True once the helper has signalled.
  bool WaitReady(DWORD timeoutMs = 20000) {
    return child_.Started() && ready_ && WaitForSingleObject(ready_.Get(), timeoutMs) == WAIT_OBJECT_0;
  }
  long Wait(DWORD timeoutMs = 60000) { return child_.Wait(timeoutMs); }
  // Kills it and waits for its end.
  void Kill() {
    child_.Kill();
    child_.Wait();
  }

 private:
  static inline unsigned counter_ = 0;
  std::wstring name_;
  qud::UniqueHandle ready_;
  qudtest::ChildProcess child_;
};

// A second process that opens the area, takes the lock and holds it for
// holdMs (0: until killed). With a marker, it writes a marker outside every
// data region while it holds the lock and exits with 3 if the marker is gone
// when it closes. noMutex: a holder that finds no mutex of the lock and may
// not create one.
class LockHolder : public HelperRun {
 public:
  explicit LockHolder(DWORD holdMs, bool marker = false, bool noMutex = false)
      : HelperRun(noMutex ? L"--no-mutex hold" : L"hold", std::to_wstring(holdMs) + (marker ? L" marker" : L"")) {}
  // True once the holder has the lock.
  bool WaitHeld(DWORD timeoutMs = 20000) { return WaitReady(timeoutMs); }
};

// A second process of ours that publishes one map and stops for good
// exactly before or after the n-th call of one of the lock's system calls
// ("waitAll", "waitOne", "setEvent", "releaseMutex", "mapView"; the helper's
// stop mode), to be killed there.
class StoppedHolder : public HelperRun {
 public:
  StoppedHolder(const std::wstring& when, const std::wstring& call, int n)
      : HelperRun(L"stop", when + L" " + call + L" " + std::to_wstring(n)) {}
  // True once the process has stopped where it was told.
  bool WaitStopped(DWORD timeoutMs = 20000) { return WaitReady(timeoutMs); }
};

// quixud unlock --force --wait 1, as an operator runs it: its exit code.
inline long ToolUnlockForce() {
  return qudtest::RunAndWait(L"\"" + qudtest::BinDir() + L"\\quixud.exe\" unlock --force --wait 1");
}

// A peer of another kind: a second process that takes the lock's event
// alone, without the library (no mutex, no record), signals that it holds
// it and keeps it until Release() or until it is killed.
class PeerHolder {
 public:
  PeerHolder()
      : tag_(std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter_)),
        held_(CreateEventW(nullptr, TRUE, FALSE, (L"Local\\qud-peer-held-" + tag_).c_str())),
        release_(CreateEventW(nullptr, TRUE, FALSE, (L"Local\\qud-peer-release-" + tag_).c_str())),
        child_(L"\"" + HelperPath() + L"\" take Local\\qud-peer-held-" + tag_ + L" Local\\qud-peer-release-" + tag_) {}
  PeerHolder(const PeerHolder&) = delete;
  PeerHolder& operator=(const PeerHolder&) = delete;
  bool WaitHeld(DWORD timeoutMs = 20000) {
    return child_.Started() && held_ && WaitForSingleObject(held_.Get(), timeoutMs) == WAIT_OBJECT_0;
  }
  // Frees the event as the peer would; its exit code (0: released).
  long Release() {
    SetEvent(release_.Get());
    return child_.Wait();
  }
  void Kill() {
    child_.Kill();
    child_.Wait();
  }

 private:
  static inline unsigned counter_ = 0;
  std::wstring tag_;
  qud::UniqueHandle held_, release_;
  qudtest::ChildProcess child_;
};

}  // namespace areatest
