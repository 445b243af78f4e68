// The second processes of the chaos run and of the log-lock tests.
//
//   worker <dir> <worker 0-7> <incarnation> <parent pid> <stop event>
//       Makes mixed calls until the stop event is signalled, it is killed,
//       or its parent is gone: GetValue, SetValue of its own number field of
//       the user map and GetUserInfo reading it back, policy item lists,
//       self-checking map publishes and reads of types 115 and 135, adds,
//       updates and deletes of its own records in the shared list and in
//       its own list, and log lines. Every change goes to its ledger
//       (<dir>\ledger-<worker>-<incarnation>.txt) before it is made and once
//       it is answered. It first removes the records that earlier
//       incarnations of its number left. On stop it writes "ops O torn T
//       lost L failed F handles H0 H1" to <dir>\stats-<worker>.txt.
//   loglock <held event> <release event> <parent pid> [deny|read]
//       Opens the log for reading only, locks every byte of it, signals
//       held, and unlocks and ends when release is signalled or the parent
//       is gone (at most 120 s). With "deny": opens it denying write sharing
//       instead, and locks nothing; with "read": opens it with ordinary
//       sharing (read and write) and locks nothing.
//   log <lines> <parent pid>
//       Writes <lines> log lines "chaos w9 i0 n<n> len <length> ..." and ends;
//       prints the longest of its calls.
// Exit codes: 0 success, 1 usage, 2 an operation failed, 3 a check failed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "ChaosLedger.h"
#include "ExchangeMaps.h"
#include "QuixUserData.h"
#include "StressFields.h"
#include "TestSupport.h"
#include "policyarea/Policy.h"
#include "surface/UdWriteLog.h"

namespace {

int QUD_STDCALL ChaosKey(const unsigned char* id, unsigned long, unsigned char* block, unsigned long*) {
  for (int i = 0; i < 24; ++i) block[i] = static_cast<unsigned char>(id[i % 16] ^ 0x5A ^ (i * 3));
  return 0;
}

_UD_RECORD MakeRecord(const std::wstring& name, const std::wstring& value) {
  _UD_RECORD r{};
  wcsncpy(r.szName, name.c_str(), UD_TEXT_LEN - 1);
  wcsncpy(r.szValue, value.c_str(), UD_TEXT_LEN - 1);
  wcsncpy(r.szQualifier, L"chaos", UD_TEXT_LEN - 1);
  return r;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The parent's process, so that a worker left behind by a test that died
// ends by itself.
class Parent {
 public:
  explicit Parent(const wchar_t* pid)
      : process_(OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, static_cast<DWORD>(_wtoi(pid)))) {}
  bool Gone() const { return !process_ || WaitForSingleObject(process_.Get(), 0) != WAIT_TIMEOUT; }
  HANDLE Handle() const { return process_.Get(); }

 private:
  qud::UniqueHandle process_;
};

// The ledger: every line in one WriteFile, so that a kill leaves whole lines.
class Ledger {
 public:
  explicit Ledger(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  explicit operator bool() const { return static_cast<bool>(file_); }
  void Line(const std::string& text) {
    const std::string line = text + "\r\n";
    DWORD written = 0;
    WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  // Notes the answer of the change tried last.
  void Answer(bool acknowledged) { Line(acknowledged ? "ok" : "fail"); }

 private:
  qud::UniqueFile file_;
};

class Worker {
 public:
  Worker(const std::wstring& dir, int worker, int incarnation)
      : dir_(dir),
        worker_(worker),
        incarnation_(incarnation),
        ledger_(dir + L"\\ledger-" + std::to_wstring(worker) + L"-" + std::to_wstring(incarnation) + L".txt"),
        random_(static_cast<unsigned>(GetCurrentProcessId() * 7919 + static_cast<unsigned>(worker))) {
    UdCreateUDataInstance(&ud_);
  }
  ~Worker() { UdDeleteUDataInstance(ud_); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool Ready() const { return ud_ != nullptr && static_cast<bool>(ledger_); }

  // Removes what earlier incarnations of this worker left in both lists;
  // says on the error stream (the test's output) which step failed.
  bool Clean() {
    for (int list : {chaos::kSharedList, chaos::OwnList(worker_)}) {
      std::vector<_UD_RECORD> records;
      if (!Read(list, &records)) return false;
      for (_UD_RECORD& r : records) {
        if (std::wcsncmp(r.szName, chaos::WorkerPrefix(worker_).c_str(), chaos::WorkerPrefix(worker_).size()) != 0)
          continue;
        const chaos::KeyId id = chaos::ListId(list);
        if (const unsigned long rc = ud_->DelRecord(id.data(), 16, &r, ChaosKey); rc != 0) {
          std::fprintf(stderr, "chaos worker %d: DelRecord of an earlier record of list %d gave 0x%08lX\n", worker_,
                       list, rc);
          return false;
        }
      }
    }
    return true;
  }

  void Step() {
    ++ops_;
    switch (random_() % 10) {
      case 0: GetValue(); break;
      case 1: SetValue(); break;
      case 2: GetUserInfo(); break;
      case 3: ItemList(); break;
      case 4: Publish(); break;
      case 5: ReadMap(); break;
      case 6: ChangeRecord(chaos::OwnList(worker_), &own_); break;
      case 7: ChangeRecord(chaos::kSharedList, &shared_); break;
      default: Log(); break;
    }
    // Handles counted once every kind of call has run many times.
    if (ops_ == 400) handlesBefore_ = qudtest::CountProcessHandles();
  }

  void WriteStats() const {
    const long long handlesAfter = qudtest::CountProcessHandles();
    char text[200];
    std::snprintf(text, sizeof text, "ops %lld torn %lld lost %lld failed %lld handles %lld %lld\n", ops_, torn_,
                  lost_, failed_, handlesBefore_, handlesAfter);
    FILE* out = _wfopen((dir_ + L"\\stats-" + std::to_wstring(worker_) + L".txt").c_str(), L"w");
    if (out == nullptr) return;
    std::fputs(text, out);
    std::fclose(out);
  }

  bool Passed() const { return torn_ == 0 && lost_ == 0; }

 private:
  struct Live {
    std::vector<std::wstring> names;
    std::vector<int> versions;
  };

  bool Read(int list, std::vector<_UD_RECORD>* records) {
    const chaos::KeyId id = chaos::ListId(list);
    unsigned long n = 0;
    const unsigned long rc = ud_->GetRecords(id.data(), 16, nullptr, &n, ChaosKey);
    if (rc == UD_E_OPEN_FAILED) return true;  // no list yet
    if (rc == 0) records->assign(n, _UD_RECORD{});
    const unsigned long read = rc != 0 || n == 0 ? rc : ud_->GetRecords(id.data(), 16, records->data(), &n, ChaosKey);
    if (read != 0) std::fprintf(stderr, "chaos worker %d: GetRecords of list %d gave 0x%08lX\n", worker_, list, read);
    return read == 0;
  }

  void GetValue() {
    wchar_t value[kValueChars] = {};
    CUserData::GetValue(L"UserName", value, chaos::kGuid);
  }

  void SetValue() {
    const unsigned long value = static_cast<unsigned long>(ops_);
    tried_ = static_cast<long long>(value);
    ledger_.Line("try value " + std::to_string(value));
    const long long start = chaos::Ticks();
    const bool acked = CUserData::SetValue(concurrency::kStressFields[worker_], value, chaos::kGuid) == 1;
    const DWORD error = GetLastError();
    if (acked) {
      ledger_.Answer(true);
      acked_ = static_cast<long long>(value);
    } else if (error == UD_LAST_ERROR_NO_VALUE) {
      // Stored, but the user map held no value of this user's: so it is
      // while a death has left it empty, until the user is published again.
      // The run tells from the ledger whether the map was empty then.
      ledger_.Line(chaos::RefusalLine({start, chaos::Ticks()}));
    } else {
      ledger_.Answer(false);
      ++failed_;
    }
  }

  void GetUserInfo() {
    _LS_USER_INFO record = {};
    if (CUserData::GetUserInfo(chaos::kGuid, &record) != 1) {
      ++failed_;
    } else if (acked_ >= 0 && (concurrency::FieldValue(record, worker_) < acked_ ||
                               concurrency::FieldValue(record, worker_) > tried_)) {
      // The values only grow. One past the acknowledged may come from the
      // store: a SetValue that wrote the store but found the area's lock
      // taken (a takeover under way) is refused, and a GetUserInfo that
      // finds it taken too reads the store.
      ++lost_;
      std::fprintf(stderr, "worker %d: own field reads %d, acknowledged %lld, tried up to %lld\n", worker_,
                   concurrency::FieldValue(record, worker_), acked_, tried_);
    }
  }

  void ItemList() {
    std::list<std::wstring> items;
    if (CUserData::GetPolicyItemList(chaos::kGuid, 3, items) != 1 || items.size() != 2) ++failed_;
  }

  _ACN_POLICY_TYPE MapType() { return static_cast<_ACN_POLICY_TYPE>(random_() % 2 == 0 ? 115 : 135); }

  void Publish() {
    const PolicyMap map = exchange::ExchangeMap(worker_ + 1, round_++);
    if (MoSetPolicy(MapType(), ACN_POLICY_STATUS_NORMAL, &map) != 0) ++failed_;
  }

  void ReadMap() {
    PolicyMap read;
    int writer = 0;
    if (MoGetPolicy(MapType(), ACN_POLICY_STATUS_NORMAL, &read) != 0) {
      ++failed_;
    } else if (!read.empty() && !exchange::IsPublishedMap(read, &writer)) {
      ++torn_;
      std::fprintf(stderr, "worker %d: torn map of %u entries\n", worker_, static_cast<unsigned>(read.size()));
    }
  }

  // Adds a record, or updates or deletes one of those this incarnation has.
  void ChangeRecord(int list, Live* live) {
    const chaos::KeyId id = chaos::ListId(list);
    const size_t pick = live->names.empty() ? 0 : random_() % live->names.size();
    const unsigned choice = random_() % 3;
    std::string op;
    _UD_RECORD record{};
    if (live->names.empty() || (choice == 0 && live->names.size() < chaos::kLiveRecords)) {
      const std::wstring name = chaos::RecordPrefix(worker_, incarnation_) + std::to_wstring(next_++);
      record = MakeRecord(name, L"v0");
      op = "add";
    } else {
      const int version = live->versions[pick] + 1;
      record = MakeRecord(live->names[pick], L"v" + std::to_wstring(version));
      op = choice == 1 ? "upd" : "del";
    }
    ledger_.Line("try rec " + std::to_string(list) + " " + op + " " + Narrow(record.szName) + " " +
                 Narrow(record.szValue));
    unsigned long rc = 0;
    if (op == "add")
      rc = ud_->AddRecord(id.data(), 16, &record, ChaosKey);
    else if (op == "upd")
      rc = ud_->UpdateRecordValue(id.data(), 16, &record, ChaosKey);
    else
      rc = ud_->DelRecord(id.data(), 16, &record, ChaosKey);
    ledger_.Answer(rc == 0);
    if (rc != 0) {
      ++failed_;
      return;
    }
    if (op == "add") {
      live->names.push_back(record.szName);
      live->versions.push_back(0);
    } else if (op == "upd") {
      ++live->versions[pick];
    } else {
      live->names.erase(live->names.begin() + static_cast<long>(pick));
      live->versions.erase(live->versions.begin() + static_cast<long>(pick));
    }
  }

  void Log() {
    const int length = chaos::LogPadding(worker_, ops_);
    const std::wstring padding(static_cast<size_t>(length), static_cast<wchar_t>(L'a' + worker_));
    UdWriteLog(L"chaos w%d i%d n%d len %d %s", worker_, incarnation_, static_cast<int>(ops_), length,
               padding.c_str());
  }

  static constexpr size_t kValueChars = 512;  // a value buffer, terminator included
  std::wstring dir_;
  int worker_;
  int incarnation_;
  Ledger ledger_;
  std::mt19937 random_;
  IUData* ud_ = nullptr;
  Live own_, shared_;
  long long ops_ = 0, torn_ = 0, lost_ = 0, failed_ = 0, handlesBefore_ = -1, acked_ = -1, tried_ = -1;
  int round_ = 0;
  int next_ = 0;
};

int RunWorker(const std::wstring& dir, int worker, int incarnation, const Parent& parent, const wchar_t* stop) {
  const qud::UniqueHandle stopEvent(OpenEventW(SYNCHRONIZE, FALSE, stop));
  Worker w(dir, worker, incarnation);
  if (!stopEvent || !w.Ready()) {
    std::fprintf(stderr, "chaos worker %d: %s\n", worker, stopEvent ? "no instance or ledger" : "no stop event");
    return 2;
  }
  if (!w.Clean()) return 2;
  while (WaitForSingleObject(stopEvent.Get(), 0) == WAIT_TIMEOUT) {
    if (parent.Gone()) return 2;
    w.Step();
  }
  w.WriteStats();
  return w.Passed() ? 0 : 3;
}

enum class LogHold { kLock, kDeny, kRead };

int LogLock(const wchar_t* held, const wchar_t* release, const Parent& parent, LogHold how) {
  const bool deny = how == LogHold::kDeny;
  const bool lock = how == LogHold::kLock;
  const qud::UniqueHandle releaseEvent(OpenEventW(SYNCHRONIZE, FALSE, release));
  const qud::UniqueHandle heldEvent(OpenEventW(EVENT_MODIFY_STATE, FALSE, held));
  if (!releaseEvent || !heldEvent) return 2;
  // Reading is all it takes: a byte-range lock needs read or write access.
  const DWORD share = deny   ? FILE_SHARE_READ
                      : lock ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                             : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const qud::UniqueFile log(CreateFileW(L"c:\\log\\vantrel\\okr\\UserData.log", GENERIC_READ, share, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) return 2;
  OVERLAPPED range = {};
  if (lock &&
      !LockFileEx(log.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &range))
    return 2;
  SetEvent(heldEvent.Get());
  const HANDLE ends[] = {releaseEvent.Get(), parent.Handle()};
  const DWORD waited = WaitForMultipleObjects(parent.Handle() != nullptr ? 2 : 1, ends, FALSE, 120000);
  if (lock) UnlockFileEx(log.Get(), 0, MAXDWORD, MAXDWORD, &range);
  return waited == WAIT_OBJECT_0 ? 0 : 2;
}

int Log(int lines, const Parent& parent) {
  ULONGLONG worst = 0;
  for (int n = 0; n < lines && !parent.Gone(); ++n) {
    const int length = chaos::LogPadding(9, n);
    const std::wstring padding(static_cast<size_t>(length), L'j');
    const ULONGLONG start = GetTickCount64();
    UdWriteLog(L"chaos w%d i%d n%d len %d %s", 9, 0, n, length, padding.c_str());
    worst = std::max(worst, GetTickCount64() - start);
  }
  std::printf("[ figures  ] log writer %lu: the longest of %d calls %llu ms\n", GetCurrentProcessId(), lines, worst);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 7 && std::wcscmp(argv[1], L"worker") == 0) {
    const int worker = _wtoi(argv[3]);
    if (worker < 0 || worker >= chaos::kWorkers) return 1;
    const std::wstring dir = argv[2];
    SetEnvironmentVariableW(L"QUIX_STORE_DIR", (dir + L"\\store" + std::to_wstring(worker)).c_str());
    const Parent parent(argv[5]);
    return RunWorker(dir, worker, _wtoi(argv[4]), parent, argv[6]);
  }
  if ((argc == 5 || argc == 6) && std::wcscmp(argv[1], L"loglock") == 0) {
    LogHold how = LogHold::kLock;
    if (argc == 6 && std::wcscmp(argv[5], L"deny") == 0) {
      how = LogHold::kDeny;
    } else if (argc == 6 && std::wcscmp(argv[5], L"read") == 0) {
      how = LogHold::kRead;
    } else if (argc == 6) {
      return 1;
    }
    return LogLock(argv[2], argv[3], Parent(argv[4]), how);
  }
  if (argc == 4 && std::wcscmp(argv[1], L"log") == 0) return Log(_wtoi(argv[2]), Parent(argv[3]));
  return 1;
}
