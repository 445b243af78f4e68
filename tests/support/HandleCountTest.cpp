// qudtest::CountProcessHandles, the count the leak checks of every layer
// compare: it follows each handle opened and closed, wherever in the table
// the closed ones leave gaps, and keeps the caller's last error.
//
// HandleCountHelper.DISABLED_SteadyWhileProgramsStart is the counting side of
// tests/support/handle-race.sh, which starts programs beside it: counting
// must never disturb the Wine server while other programs start (the
// system's handle list did: the server died in it).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "TestSupport.h"
#include "common/Win32Owners.h"

namespace {

std::vector<qud::UniqueHandle> OpenEvents(size_t n) {
  std::vector<qud::UniqueHandle> events;
  for (size_t i = 0; i < n; ++i) {
    events.emplace_back(CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
    EXPECT_TRUE(events.back()) << "event " << i << ": error " << GetLastError();
  }
  return events;
}

// --- the counting side of handle-race.sh --------------------------------------

// For QUD_HANDLE_RACE_SECONDS (default 5): counts, opens kOpened events,
// counts, closes them, counts; every count must be the first one, or that
// plus kOpened.
TEST(HandleCountHelper, DISABLED_SteadyWhileProgramsStart) {
  constexpr size_t kOpened = 16;
  const ULONGLONG runMs = 1000ull * static_cast<ULONGLONG>(qudtest::EnvCount(L"QUD_HANDLE_RACE_SECONDS", 5));
  const long base = qudtest::CountProcessHandles();
  ASSERT_GT(base, 0);
  long rounds = 0;
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < runMs) {
    {
      const std::vector<qud::UniqueHandle> events = OpenEvents(kOpened);
      ASSERT_EQ(qudtest::CountProcessHandles(), base + static_cast<long>(kOpened)) << "round " << rounds;
    }
    ASSERT_EQ(qudtest::CountProcessHandles(), base) << "round " << rounds;
    ++rounds;
  }
  std::printf("%ld rounds of three counts, %ld handles at rest\n", rounds, base);
  EXPECT_GT(rounds, 0);
}

// --- the tests -----------------------------------------------------------------

// Opens `opened` events, closes those whose index `closes` picks, and
// expects the count to have grown by exactly the events left open.
struct CountCase {
  const char* name;
  size_t opened;
  bool (*closes)(size_t index, size_t opened);
};

const CountCase kCountCases[] = {
    {"none closed", 300, [](size_t, size_t) { return false; }},
    {"all closed", 300, [](size_t, size_t) { return true; }},
    {"every other closed", 300, [](size_t i, size_t) { return i % 2 == 0; }},
    {"the first half closed", 300, [](size_t i, size_t n) { return i < n / 2; }},
    // 999 closed values in a row, then the one still open.
    {"all but the last closed", 1000, [](size_t i, size_t n) { return i + 1 < n; }},
};

TEST(HandleCount, FollowsOpensAndCloses) {
  for (const CountCase& c : kCountCases) {
    const long before = qudtest::CountProcessHandles();
    std::vector<qud::UniqueHandle> events = OpenEvents(c.opened);
    EXPECT_EQ(qudtest::CountProcessHandles(), before + static_cast<long>(c.opened)) << c.name;
    long open = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      if (c.closes(i, c.opened)) {
        events[i].Reset();
      } else {
        ++open;
      }
    }
    EXPECT_EQ(qudtest::CountProcessHandles(), before + open) << c.name;
    events.clear();
    EXPECT_EQ(qudtest::CountProcessHandles(), before) << c.name;
  }
}

TEST(HandleCount, CountsEveryKindOfHandle) {
  const long before = qudtest::CountProcessHandles();
  const qudtest::TempDir dir;
  const qud::UniqueFile file(CreateFileW((dir / L"f").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << GetLastError();
  const qud::UniqueHandle mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
  ASSERT_TRUE(mapping) << GetLastError();
  const qud::UniqueHandle mutex(CreateMutexW(nullptr, /*bInitialOwner=*/FALSE, nullptr));
  ASSERT_TRUE(mutex) << GetLastError();
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &copy, 0,
                              /*bInheritHandle=*/FALSE, DUPLICATE_SAME_ACCESS));
  const qud::UniqueHandle self(copy);
  EXPECT_EQ(qudtest::CountProcessHandles(), before + 4);
}

TEST(HandleCount, KeepsTheLastError) {
  SetLastError(ERROR_SHARING_VIOLATION);
  qudtest::CountProcessHandles();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

}  // namespace
