// The log's writers among themselves, in real second processes: lines of
// many writers at once arrive whole, once each, in each writer's order;
// a writer killed holding the exclusion stops no one; the byte lock serves
// where the mutex cannot be had, bounded and then dropping; the mutex gets
// the area's access list.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AccessListText.h"
#include "LogFileFixture.h"
#include "LogLines.h"
#include "ResultCheck.h"
#include "TestSupport.h"
#include "policyarea/PolicyArea.h"
#include "surface/LogExclusion.h"
#include "surface/UdWriteLog.h"

namespace {

namespace lg = qud::log;

std::wstring Helper() { return L"\"" + qudtest::BinDir() + L"\\log_writer_helper.exe\""; }
std::wstring Unique(const wchar_t* what) {
  return std::wstring(L"Local\\qud-logw-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

struct WriterStats {
  double worstWaitUs = -1;
  double worstCallUs = -1;
  int dropped = -1;
};

class LogWriters : public qudtest::LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    qudtest::CreateLogFolders();
    lg::ResetLogCalls();
  }
  void TearDown() override {
    lg::ResetLogCalls();
    LogFileTest::TearDown();
  }

  // Runs `writers` helpers of `lines` lines each, all released at once.
  std::vector<WriterStats> RunWriters(int writers, int lines, bool fallback) {
    const std::wstring goName = Unique(L"go");
    const qud::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
    EXPECT_TRUE(go);
    qudtest::TempDir dir;
    std::vector<std::unique_ptr<qudtest::ChildProcess>> children;
    for (int w = 0; w < writers; ++w) {
      children.push_back(std::make_unique<qudtest::ChildProcess>(
          Helper() + L" write " + std::to_wstring(w) + L" " + std::to_wstring(lines) + L" " + goName + L" \"" +
          (dir / (L"stats-" + std::to_wstring(w) + L".txt")) + L"\"" + (fallback ? L" fallback" : L"")));
      EXPECT_TRUE(children.back()->Started());
    }
    SetEvent(go.Get());
    std::vector<WriterStats> stats(static_cast<size_t>(writers));
    for (int w = 0; w < writers; ++w) {
      EXPECT_EQ(0, children[static_cast<size_t>(w)]->Wait(qudtest::kWatchdogMs)) << "writer " << w;
      const std::vector<uint8_t> bytes = qudtest::ReadFileBytes(dir / (L"stats-" + std::to_wstring(w) + L".txt"));
      WriterStats& s = stats[static_cast<size_t>(w)];
      EXPECT_EQ(3, std::sscanf(std::string(bytes.begin(), bytes.end()).c_str(),
                               "worst_wait_us %lf worst_call_us %lf dropped %d", &s.worstWaitUs, &s.worstCallUs,
                               &s.dropped))
          << "writer " << w;
    }
    return stats;
  }
};

// Every line of every writer, once, whole, and each writer's in its order;
// nothing else.
void ExpectEveryLineOnceInOrder(int writers, int lines) {
  std::map<int, std::vector<int>> order;  // writer -> numbers in file order
  int broken = 0;
  for (const std::string& message : qudtest::LogMessages()) {
    int writer = -1, number = -1;
    if (logtest::ParseMessage(message, &writer, &number)) {
      order[writer].push_back(number);
    } else if (++broken <= 3) {
      ADD_FAILURE() << "not a whole line: " << message.substr(0, 80);
    }
  }
  EXPECT_EQ(0, broken);
  EXPECT_EQ(static_cast<size_t>(writers), order.size());
  std::vector<int> expected(static_cast<size_t>(lines));
  for (int n = 0; n < lines; ++n) expected[static_cast<size_t>(n)] = n;
  for (const auto& [writer, numbers] : order) EXPECT_EQ(expected, numbers) << "writer " << writer;
}

void PrintFigures(const char* what, int writers, int lines, const std::vector<WriterStats>& stats) {
  double wait = 0, call = 0;
  for (const WriterStats& s : stats) {
    wait = std::max(wait, s.worstWaitUs);
    call = std::max(call, s.worstCallUs);
  }
  std::printf("[ figures  ] %s: %d writers x %d lines, worst wait for the exclusion %.1f ms, worst call %.1f ms "
              "(bound %lu ms)\n",
              what, writers, lines, wait / 1000, call / 1000, static_cast<unsigned long>(lg::kLogWaitMs));
}

// QUD_LOG_WRITERS and QUD_LOG_LINES: 40 writers and a short run by default.
TEST_F(LogWriters, EveryLineOfManyWritersArrivesOnceWholeInItsWritersOrder) {
  const int writers = qudtest::EnvCount(L"QUD_LOG_WRITERS", 40);
  const int lines = qudtest::EnvCount(L"QUD_LOG_LINES", 100);
  const std::vector<WriterStats> stats = RunWriters(writers, lines, /*fallback=*/false);
  for (const WriterStats& s : stats) EXPECT_EQ(0, s.dropped);
  ExpectEveryLineOnceInOrder(writers, lines);
  PrintFigures("the log mutex", writers, lines, stats);
}

// Processes that cannot have the mutex exclude each other by the byte lock.
TEST_F(LogWriters, WritersOnTheByteLockKeepTheirLinesWholeToo) {
  const int writers = 8;
  const int lines = qudtest::EnvCount(L"QUD_LOG_LINES", 100);
  const std::vector<WriterStats> stats = RunWriters(writers, lines, /*fallback=*/true);
  for (const WriterStats& s : stats) EXPECT_EQ(0, s.dropped);
  ExpectEveryLineOnceInOrder(writers, lines);
  PrintFigures("the byte lock", writers, lines, stats);
}

using lg::LogHeld;
// What the last call held while it wrote; empty: it wrote nothing.
std::optional<LogHeld> g_held;
void NoteHeld(LogHeld held) { g_held = held; }

// A writer killed between taking the mutex and writing: the next writer
// takes it at once. While another writer has the mutex open it is
// abandoned; when none has, it goes with the dead writer's handle and the
// next writer makes it anew.
TEST_F(LogWriters, AWriterKilledHoldingTheMutexStopsNoOne) {
  for (const bool anotherHasItOpen : {true, false}) {
    SCOPED_TRACE(anotherHasItOpen ? "another writer has the mutex open" : "no other writer has it open");
    qudtest::CreateLogFolders();
    const std::wstring heldName = Unique(L"held");
    const qud::UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, heldName.c_str()));
    qudtest::ChildProcess holder(Helper() + L" hold " + heldName);
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.Get(), qudtest::kWatchdogMs));
    qud::UniqueHandle other;
    if (anotherHasItOpen) {
      other.Reset(OpenMutexW(SYNCHRONIZE, FALSE, kLogMutexName));
      ASSERT_TRUE(other) << GetLastError();
    }
    holder.Kill();
    holder.Wait();

    lg::LogCallTable().holding = &NoteHeld;
    g_held.reset();
    const double start = NowMs();
    UdWriteLog(L"after the dead writer");
    const double took = NowMs() - start;
    EXPECT_EQ(anotherHasItOpen ? LogHeld::kAbandonedMutex : LogHeld::kMutex, g_held);
    g_held.reset();
    UdWriteLog(L"and the next");
    EXPECT_EQ(LogHeld::kMutex, g_held);
    lg::ResetLogCalls();
    // The dead writer stopped before its write: nothing of it is in the log.
    EXPECT_EQ((std::vector<std::string>{"after the dead writer", "and the next"}), qudtest::LogMessages());
    std::printf("[ figures  ] the call after the killed holder: %.2f ms\n", took);
    qudtest::RemoveLogFolders();
  }
}

HANDLE WINAPI NoMutex(DWORD, BOOL, LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// A reader holding every byte of the log locked: the mutex's users write
// past it; a process on the byte lock waits out the bound and drops the
// line, never writing it without the lock, and logs again once it is free.
TEST_F(LogWriters, TheByteLockWaitsItsBoundThenDropsAndTheMutexIgnoresIt) {
  const std::wstring heldName = Unique(L"lockheld");
  const std::wstring releaseName = Unique(L"lockrelease");
  const qud::UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, heldName.c_str()));
  const qud::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
  qudtest::ChildProcess locker(Helper() + L" lock " + heldName + L" " + releaseName);
  ASSERT_TRUE(locker.Started());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.Get(), qudtest::kWatchdogMs));

  UdWriteLog(L"through the mutex");
  lg::LogCallTable().openMutex = &NoMutex;
  lg::LogCallTable().holding = &NoteHeld;
  g_held.reset();
  const double start = NowMs();
  UdWriteLog(L"on the byte lock, held");
  const double took = NowMs() - start;
  EXPECT_FALSE(g_held.has_value()) << "written past a held byte lock";
  EXPECT_GE(took, static_cast<double>(lg::kLogWaitMs) - 1) << "dropped before the bound";
  SetEvent(release.Get());
  EXPECT_EQ(0, locker.Wait(qudtest::kWatchdogMs));
  UdWriteLog(L"on the byte lock, free");
  EXPECT_EQ(LogHeld::kByteLock, g_held);
  EXPECT_EQ((std::vector<std::string>{"through the mutex", "on the byte lock, free"}), qudtest::LogMessages());
  std::printf("[ figures  ] a call on the held byte lock returned after %.1f ms\n", took);
}

// The descriptor a new log mutex is given, as the creating call sees it.
struct Created {
  bool called = false;
  bool protectedList = false;
  std::set<std::wstring> sids;
};
Created g_created;

HANDLE WINAPI RecordingCreate(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access) {
  g_created.called = true;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (attributes != nullptr && attributes->lpSecurityDescriptor != nullptr &&
      GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) && present &&
      GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision)) {
    g_created.protectedList = (control & SE_DACL_PROTECTED) != 0;
    g_created.sids = qudtest::AllowedSids(dacl);
  }
  return CreateMutexExW(attributes, name, flags, access);
}

// The mutex admits the accounts of the area's lock, or without an area the
// area's default ones, through a protected access list: made by the area's
// owner, which keeps it, or, where no owner keeps one (an owner that
// predates it: here the lock event alone), by the first writer, which
// copies the event's.
TEST_F(LogWriters, TheMutexIsCreatedWithTheAreaLocksAccessList) {
  enum class Area { kNone, kEventOnly, kOwner };
  const struct {
    const char* name;
    Area area;
    PolicyAreaAccounts accounts;
    std::set<std::wstring> expected;
  } cases[] = {
      {"no area: the default accounts", Area::kNone, {}, {L"S-1-5-18", L"S-1-5-32-544", qudtest::CurrentUserSid()}},
      {"an owner that keeps none: the lock's accounts", Area::kEventOnly,
       {{L"BA", L"S-1-5-32-545"}, /*creatingUser=*/false}, {L"S-1-5-32-544", L"S-1-5-32-545"}},
      {"an owner that keeps none: the lock's accounts with its creator", Area::kEventOnly,
       {{L"SY"}, /*creatingUser=*/true}, {L"S-1-5-18", qudtest::CurrentUserSid()}},
      {"the area's owner made it", Area::kOwner, {{L"BA", L"S-1-5-32-545"}, /*creatingUser=*/false},
       {L"S-1-5-32-544", L"S-1-5-32-545"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPolicyArea owner;
    AreaSecurity security;
    qud::UniqueHandle event;
    if (c.area == Area::kOwner) {
      ASSERT_RESULT(0u, owner.Create(c.accounts));
    } else if (c.area == Area::kEventOnly) {
      ASSERT_RESULT(0u, security.Build(c.accounts));
      SECURITY_ATTRIBUTES attributes = security.Attributes(/*inheritable=*/false);
      event.Reset(CreateEventW(&attributes, FALSE, TRUE, kPolicyAreaLockName));
      ASSERT_TRUE(event);
    }
    g_created = Created{};
    lg::LogCallTable().createMutex = &RecordingCreate;
    lg::LogCallTable().holding = &NoteHeld;
    g_held.reset();
    UdWriteLog(L"line");
    lg::ResetLogCalls();
    EXPECT_EQ(LogHeld::kMutex, g_held);
    if (c.area == Area::kOwner) {
      EXPECT_FALSE(g_created.called);
      const qud::UniqueHandle kept(OpenMutexW(READ_CONTROL, FALSE, kLogMutexName));
      ASSERT_TRUE(kept);
      EXPECT_EQ(c.expected, qudtest::DaclSids(kept.Get()));
      continue;
    }
    EXPECT_TRUE(g_created.called);
    EXPECT_TRUE(g_created.protectedList);
    EXPECT_EQ(c.expected, g_created.sids);
  }
}

// A process that the mutex does not admit (here: a mutex whose access list
// names local system alone, held open) logs on the byte lock instead.
TEST_F(LogWriters, AProcessTheMutexDoesNotAdmitLogsOnTheByteLock) {
  AreaSecurity systemOnly;
  ASSERT_RESULT(0u, systemOnly.Build(PolicyAreaAccounts{{L"SY"}, /*creatingUser=*/false}));
  SECURITY_ATTRIBUTES attributes = systemOnly.Attributes(/*inheritable=*/false);
  const qud::UniqueHandle mutex(CreateMutexExW(&attributes, kLogMutexName, 0, SYNCHRONIZE));
  ASSERT_TRUE(mutex);
  const qud::UniqueHandle admitted(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kLogMutexName));
  ASSERT_FALSE(admitted) << "the mutex admits this process";
  lg::LogCallTable().holding = &NoteHeld;
  g_held.reset();
  UdWriteLog(L"outside the mutex's accounts");
  EXPECT_EQ(LogHeld::kByteLock, g_held);
  EXPECT_EQ((std::vector<std::string>{"outside the mutex's accounts"}), qudtest::LogMessages());
}

}  // namespace
