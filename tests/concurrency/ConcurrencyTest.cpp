// Several processes at once: SetValue's read-change-publish of the user map,
// whole log lines from many writers, and a mixed stress run with
// self-checking maps. The stress run lasts QUD_STRESS_MS milliseconds
// (default 3000).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LogFileFixture.h"
#include "StressFields.h"
#include "ResultCheck.h"
#include "TestSupport.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace {

constexpr wchar_t kGuid[] = L"{5A3C2D1E-0B4F-4C6A-9E8D-7F1A2B3C4D5E}";
const _ACN_POLICY_TYPE kUserType = ACN_POLICY_TYPE_USER_INFO;

// The path comes back unquoted; RunHelpers puts it through Quoted before it builds a command line.
std::wstring HelperPath() { return qudtest::BinDir() + L"\\concurrency_helper.exe"; }
// Keeps a path with spaces one argument of the helper. Quotes inside the text are not escaped.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::string FileText(const std::wstring& path) {
  const std::vector<uint8_t> bytes = qudtest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Each test gets an area created by owner_, which lives as long as the fixture. The setkey and
// stress helpers never call Create themselves; they publish and read while this process keeps its
// area object.
class Concurrency : public qudtest::LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_RESULT(0u, owner_.Create());
  }
  // Starts `count` helpers with the arguments that argsOf(i) gives, and
  // waits for all of them; each must exit with 0.
  template <class ArgsOf>
  void RunHelpers(int count, ArgsOf argsOf, DWORD timeoutMs = 240000) {
    // All helpers are started before the first wait, so that they overlap. A failed start returns
    // from this function only, and the calling test goes on to its own checks.
    std::vector<std::unique_ptr<qudtest::ChildProcess>> children;
    for (int i = 0; i < count; ++i) {
      children.push_back(std::make_unique<qudtest::ChildProcess>(Quoted(HelperPath()) + L" " + argsOf(i)));
      ASSERT_TRUE(children.back()->Started()) << i;
    }
    // The timeout holds for each wait in turn, not for the whole group. A bad exit code does not
    // end the loop, so the remaining helpers are still waited for.
    for (size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(0, children[i]->Wait(timeoutMs)) << "helper " << i;
    }
  }
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. After a failed read the caller gets whatever the map then holds.
  PolicyMap Published() {
    PolicyMap map;
    EXPECT_RESULT(0u, MoGetPolicy(kUserType, ACN_POLICY_STATUS_NORMAL, &map));
    return map;
  }

  CPolicyArea owner_;
  qudtest::TempDir dir_;
};

// ---------------------------------------------------------------------------
// SetValue: every process's last acknowledged value ends in the published
// map, though all of them change the same map at once.

TEST_F(Concurrency, SetValueOfDifferentKeysOfOneUserLosesNoUpdate) {
  const std::vector<std::wstring> keys = {L"UserName", L"ScanPos", L"QuixPin", L"LogonTime", L"UserPwd"};
  constexpr int kRounds = 60;
  // Every key is present from the start, so the map has 5 + 1 = 6 entries and must still have 6
  // when the helpers are done.
  PolicyMap initial{{L"UserGUID", kGuid}};
  for (const std::wstring& key : keys) initial[key] = L"initial";
  ASSERT_RESULT(0u, MoSetPolicy(kUserType, ACN_POLICY_STATUS_NORMAL, &initial));

  RunHelpers(static_cast<int>(keys.size()), [&](int i) {
    const std::wstring n = std::to_wstring(i);
    // Each helper has its own store and stats file; what they share is the published map. Each
    // changes one key only, so an older value under a key means that another helper's publish
    // overwrote it.
    return L"setkey " + Quoted(dir_ / (L"store" + n)) + L" " + Quoted(dir_ / (L"stats" + n + L".txt")) + L" " +
           kGuid + L" " + keys[static_cast<size_t>(i)] + L" " + std::to_wstring(kRounds);
  });

  const PolicyMap published = Published();
  EXPECT_EQ(published.size(), keys.size() + 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    int acked = -1, last = -2;
    const std::string stats = FileText(dir_ / (L"stats" + std::to_wstring(i) + L".txt"));
    ASSERT_EQ(2, std::sscanf(stats.c_str(), "acked %d last %d", &acked, &last)) << stats;
    EXPECT_EQ(acked, kRounds) << qudtest::Narrow(keys[i]);
    const auto entry = published.find(keys[i]);
    ASSERT_NE(entry, published.end());
    // Rounds count from 0, so with all 60 acknowledged the first key must read "UserName:59".
    EXPECT_EQ(qudtest::Narrow(entry->second), qudtest::Narrow(keys[i]) + ":" + std::to_string(last));
  }
}

// ---------------------------------------------------------------------------
// The log: many writers, each line once and whole.

TEST_F(Concurrency, LogLinesOfManyProcessesArriveOnceAndWhole) {
  constexpr int kWriters = 6;
  constexpr int kLines = 1500;
  // Must come before the writers start: lines logged without the log folder are dropped.
  qudtest::CreateLogFolders();
  RunHelpers(kWriters, [](int i) { return L"log " + std::to_wstring(i) + L" " + std::to_wstring(kLines); });

  std::map<int, std::set<int>> seen;
  int garbled = 0, twice = 0;
  const std::vector<std::string> lines = qudtest::LogLines();
  for (const std::string& line : lines) {
    int writer = -1, number = -1, length = -1, consumed = 0;
    const std::string message = qudtest::MessageOf(line);
    // %n is not counted in sscanf's result, hence 3. It stores the offset at which the padding
    // begins.
    const bool parsed =
        std::sscanf(message.c_str(), "writer %d line %d len %d %n", &writer, &number, &length, &consumed) == 3;
    const bool whole = parsed && writer >= 0 && writer < kWriters && length == concurrency::PaddingOf(writer, number) &&
                       message.substr(static_cast<size_t>(consumed)) ==
                           std::string(static_cast<size_t>(length), static_cast<char>('a' + writer));
    if (!whole) {
      // Every garbled line is counted, but only the first three are printed.
      if (++garbled <= 3) ADD_FAILURE() << "garbled line: " << line.substr(0, 120);
      continue;
    }
    if (!seen[writer].insert(number).second) ++twice;
  }
  EXPECT_EQ(0, garbled);
  EXPECT_EQ(0, twice);
  // Indexing adds an empty set for a writer that never appeared, so it is reported as 0 lines.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(seen[w].size(), static_cast<size_t>(kLines)) << "writer " << w;
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
}

// ---------------------------------------------------------------------------
// Eight processes of mixed calls.

TEST_F(Concurrency, StressOfMixedCallsTearsNothingAndLosesNothing) {
  const int ms = qudtest::EnvCount(L"QUD_STRESS_MS", 3000);
  PolicyMap user{{L"UserGUID", kGuid}, {L"UserName", L"Stress"}};
  // Every writer's field exists before the run; a helper compares its field only after its first
  // acknowledged SetValue.
  for (const wchar_t* field : concurrency::kStressFields) user[field] = L"0";
  ASSERT_RESULT(0u, MoSetPolicy(kUserType, ACN_POLICY_STATUS_NORMAL, &user));
  // The helpers list the items of value 3 and expect two of them, Usb and Printer; Net with 5 must
  // stay out.
  const PolicyMap items{{L"Usb", L"3"}, {L"Printer", L"3"}, {L"Net", L"5"}};
  ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_POLICY_ITEM, ACN_POLICY_STATUS_NORMAL, &items));

  RunHelpers(concurrency::kStressWriters, [&](int i) {
    const std::wstring n = std::to_wstring(i);
    return L"stress " + Quoted(dir_ / (L"store" + n)) + L" " + Quoted(dir_ / (L"stats" + n + L".txt")) + L" " +
           kGuid + L" " + n + L" " + std::to_wstring(ms);
  });

  long long total = 0, torn = 0, lost = 0, failed = 0;
  int acked[concurrency::kStressWriters] = {};
  for (int i = 0; i < concurrency::kStressWriters; ++i) {
    long long o = -1, t = -1, l = -1, f = -1, h0 = -1, h1 = -1;
    const std::string stats = FileText(dir_ / (L"stats" + std::to_wstring(i) + L".txt"));
    // A helper writes its stats before it exits with 3 for a torn or lost value, so the figures
    // can be read after a failed check too.
    ASSERT_EQ(7, std::sscanf(stats.c_str(), "ops %lld torn %lld lost %lld failed %lld handles %lld %lld acked %d", &o,
                             &t, &l, &f, &h0, &h1, &acked[i]))
        << stats;
    EXPECT_GT(h0, 0) << "writer " << i << " ran fewer than 200 operations";
    // The first count is taken at the 200th operation, the second at the end. Growth from 120 to
    // 122 handles passes, to 123 fails.
    EXPECT_LE(h1 - h0, 2) << "writer " << i << ": handles " << h0 << " -> " << h1;
    EXPECT_GE(acked[i], 0) << "writer " << i << " had no value acknowledged";
    total += o;
    torn += t;
    lost += l;
    failed += f;
  }
  std::printf("[ figures  ] 8 processes x %d ms: %lld operations, %lld torn, %lld lost, %lld failed\n", ms, total,
              torn, lost, failed);
  EXPECT_EQ(0, torn);
  EXPECT_EQ(0, lost);
  // A helper exits with 0 even when calls of it failed, so failed calls show up only here.
  EXPECT_EQ(0, failed);
  // Every writer's last acknowledged value is in the published map.
  PolicyMap published;
  ASSERT_RESULT(0u, MoGetPolicy(kUserType, ACN_POLICY_STATUS_NORMAL, &published));
  for (int i = 0; i < concurrency::kStressWriters; ++i) {
    const auto field = published.find(concurrency::kStressFields[i]);
    ASSERT_NE(field, published.end()) << "writer " << i;
    // All helpers have exited by now, so the values are final. A writer that last had 1234
    // acknowledged must have "1234" in its field, whatever the other seven published after it.
    EXPECT_EQ(std::to_wstring(acked[i]), field->second) << "writer " << i << "'s field";
  }
}

}  // namespace
