// The area lock while the log is busy: CPolicyArea Open + Close timed while
// 8 other processes log in a loop, against the same Open + Close with those
// processes idle [Q], in the same rounds. The loggers run this program
// again (RunLogLoop) and take turns with the quiet rows: each iteration
// times a block with them waiting, then a block with them logging.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchGroup.h"
#include "policyarea/PolicyArea.h"
#include "surface/UdWriteLog.h"

namespace qudbench {

namespace {

constexpr int kLoggers = 8;
constexpr int kBlock = 10;  // operations of each kind per iteration
// Long enough for the loggers to stop or to start after a switch: one
// logging call is well under a millisecond here.
constexpr DWORD kSettleMs = 3;

constexpr const wchar_t* kLogFolders[] = {L"c:\\log", L"c:\\log\\vantrel", L"c:\\log\\vantrel\\okr"};
constexpr wchar_t kLogFile[] = L"c:\\log\\vantrel\\okr\\UserData.log";

std::wstring Unique(const wchar_t* what) {
  return std::wstring(L"Local\\quixud-bench-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

bool OpenClose() {
  CPolicyArea area;
  return area.Open() == 0 && area.Close() == 0;
}

class LogLoadGroup : public BenchGroup {
 public:
  explicit LogLoadGroup(BenchTable& table) : table_(table) {
    table.AddSection("the area lock while 8 processes log in a loop, against the same with them idle [Q]");
    quiet_ = table.AddFloor("Q", "CPolicyArea Open + Close, no one logging");
    busy_ = table.Add("CPolicyArea Open + Close, 8 processes logging", quiet_);
  }
  std::string Name() const override { return "arealog"; }

  bool SetUp() override {
    // The log is written only where its folder exists. A log that was there
    // before stays, with the loggers' lines added.
    for (const wchar_t* folder : kLogFolders) {
      if (CreateDirectoryW(folder, nullptr)) created_.push_back(folder);
    }
    createdLog_ = GetFileAttributesW(kLogFile) == INVALID_FILE_ATTRIBUTES;
    ready_.Reset(CreateSemaphoreW(nullptr, 0, kLoggers, Unique(L"log-ready").c_str()));
    go_.Reset(CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, Unique(L"log-go").c_str()));
    stop_.Reset(CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, Unique(L"log-stop").c_str()));
    if (!ready_ || !go_ || !stop_) return false;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 0; i < kLoggers; ++i) {
      std::wstring command = L"\"" + std::wstring(self) + L"\" --log-loop " + Unique(L"log-ready") + L" " +
                             Unique(L"log-go") + L" " + Unique(L"log-stop");
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, /*bInheritHandles=*/FALSE, 0, nullptr,
                          nullptr, &si, &pi))
        return false;
      CloseHandle(pi.hThread);
      loggers_.emplace_back(pi.hProcess);
    }
    // Every logger started and waiting before the first iteration.
    for (int i = 0; i < kLoggers; ++i) {
      if (WaitForSingleObject(ready_.Get(), 30000) != WAIT_OBJECT_0) return false;
    }
    return true;
  }

  bool Iterate() override {
    ResetEvent(go_.Get());
    Sleep(kSettleMs);
    for (int i = 0; i < kBlock; ++i) {
      if (!table_.Time(quiet_, OpenClose)) return false;
    }
    SetEvent(go_.Get());
    Sleep(kSettleMs);
    for (int i = 0; i < kBlock; ++i) {
      if (!table_.Time(busy_, OpenClose)) return false;
    }
    ResetEvent(go_.Get());
    return true;
  }

  void TearDown() override {
    SetEvent(stop_.Get());
    for (const auto& logger : loggers_) WaitForSingleObject(logger.Get(), 10000);
    loggers_.clear();
    // Named objects of the next round are new ones, not these (stop is set).
    ready_.Reset();
    go_.Reset();
    stop_.Reset();
    if (createdLog_) DeleteFileW(kLogFile);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) RemoveDirectoryW(*it);
    created_.clear();
  }

 private:
  BenchTable& table_;
  size_t quiet_, busy_;
  qud::UniqueHandle ready_, go_, stop_;
  std::vector<qud::UniqueHandle> loggers_;
  std::vector<const wchar_t*> created_;
  bool createdLog_ = false;
};

}  // namespace

void AddLogLoadGroup(BenchTable& table, Groups* groups) {
  groups->push_back(std::make_unique<LogLoadGroup>(table));
}

int RunLogLoop(const wchar_t* readyName, const wchar_t* goName, const wchar_t* stopName) {
  const qud::UniqueHandle ready(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, readyName));
  const qud::UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, goName));
  const qud::UniqueHandle stop(OpenEventW(SYNCHRONIZE, FALSE, stopName));
  if (!ready || !go || !stop) return 1;
  ReleaseSemaphore(ready.Get(), 1, nullptr);
  const std::wstring padding(200, L'p');
  const HANDLE events[] = {stop.Get(), go.Get()};
  for (unsigned n = 0;; ++n) {
    // The stop comes first: a set stop ends the loop even while go is set.
    if (WaitForMultipleObjects(2, events, /*bWaitAll=*/FALSE, 60000) != WAIT_OBJECT_0 + 1) return 0;
    UdWriteLog(L"bench logger %u %s", n, padding.c_str());
  }
}

}  // namespace qudbench
