// The chaos run: eight workers of mixed calls (chaos_helper worker), one of
// them killed every 0.2 to 2 s and replaced, for QUD_CHAOS_MS milliseconds
// (default 6000). After every kill: the first area call succeeds (at once, or
// once its own wait has taken the dead holder's lock over; nothing is
// released by hand), no map is mixed, the killed worker's
// acknowledged record changes and value are where its ledger says, both of
// its lists are readable, and the log holds whole lines only. A kill that
// left the user map empty (its worker was publishing it) is answered as the
// agent answers it: the user's record is published again. At the end the
// same for every survivor, whose handle counts stayed flat and none of whose
// calls failed; a value refused for want of the user map counts as failed
// unless the map was empty then.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChaosLedger.h"
#include "ExchangeMaps.h"
#include "Lodestore.h"
#include "LogFileFixture.h"
#include "ResultCheck.h"
#include "StressFields.h"
#include "TestSupport.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace {

const _ACN_POLICY_TYPE kUserType = ACN_POLICY_TYPE_USER_INFO;

int QUD_STDCALL ChaosKey(const unsigned char* id, unsigned long, unsigned char* block, unsigned long*) {
  for (int i = 0; i < 24; ++i) block[i] = static_cast<unsigned char>(id[i % 16] ^ 0x5A ^ (i * 3));
  return 0;
}

std::wstring HelperPath() { return L"\"" + qudtest::BinDir() + L"\\chaos_helper.exe\""; }

// A file's bytes from offset on, while its writer may still write it.
std::string FileFrom(const wchar_t* path, size_t offset) {
  const qud::UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::string();
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN)) return std::string();
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got != 0) text.append(buffer, got);
  return text;
}

std::string FileText(const std::wstring& path) { return FileFrom(path.c_str(), 0); }

// The text up to its last line end: a line being written is left out.
std::string WholeLines(const std::string& text) {
  const size_t end = text.rfind("\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 2);
}

// One running worker: its number, its incarnation and its process.
struct Running {
  int worker;
  int incarnation;
  std::unique_ptr<qudtest::ChildProcess> process;
};

class ChaosRun : public qudtest::LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    qudtest::CreateLogFolders();
    ASSERT_RESULT(0u, owner_.Create());
    // The user as the identity process leaves it at logon: in the store of
    // every worker and in the user map.
    for (int w = 0; w < chaos::kWorkers; ++w) {
      const qudtest::ScopedEnv store(L"QUIX_STORE_DIR", dir_ / (L"store" + std::to_wstring(w)));
      _LS_USER_INFO saved = UserRecord();
      ASSERT_EQ(1, LsUpdateUserInfo(&saved)) << "store of worker " << w;
    }
    _LS_USER_INFO published = UserRecord();
    ASSERT_EQ(1, CUserData::UpdateUserInfo(&published));
    const PolicyMap items{{L"Usb", L"3"}, {L"Printer", L"3"}, {L"Net", L"5"}};
    ASSERT_RESULT(0u, MoSetPolicy(ACN_POLICY_TYPE_POLICY_ITEM, ACN_POLICY_STATUS_NORMAL, &items));
    ASSERT_EQ(0, UdCreateUDataInstance(&ud_));
    stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, stopName_.c_str()));
    ASSERT_TRUE(stop_);
  }
  void TearDown() override {
    UdDeleteUDataInstance(ud_);
    LogFileTest::TearDown();
  }

  // The user's record, each worker's field at the value the run knows it
  // acknowledged last (0 at first).
  _LS_USER_INFO UserRecord() const {
    _LS_USER_INFO record{};
    wcsncpy(record.UserGUID, chaos::kGuid, LS_USER_GUID_LEN - 1);
    wcscpy(record.UserName, L"Chaos");
    for (int w = 0; w < chaos::kWorkers; ++w)
      concurrency::SetFieldValue(record, w, static_cast<int>(fieldValue_[static_cast<size_t>(w)]));
    return record;
  }

  std::wstring LedgerPath(const Running& r) const {
    return dir_ / (L"ledger-" + std::to_wstring(r.worker) + L"-" + std::to_wstring(r.incarnation) + L".txt");
  }

  Running Start(int worker, int incarnation) {
    Running r{worker, incarnation, nullptr};
    r.process = std::make_unique<qudtest::ChildProcess>(
        HelperPath() + L" worker \"" + dir_.Path() + L"\" " + std::to_wstring(worker) + L" " +
        std::to_wstring(incarnation) + L" " + std::to_wstring(GetCurrentProcessId()) + L" " + stopName_);
    EXPECT_TRUE(r.process->Started()) << "worker " << worker;
    return r;
  }

  // The records of one list whose names begin with prefix; false when the
  // list cannot be read.
  bool RecordsOf(int list, const std::wstring& prefix, chaos::LedgerState::Records* out) {
    const chaos::KeyId id = chaos::ListId(list);
    unsigned long n = 0;
    unsigned long rc = ud_->GetRecords(id.data(), 16, nullptr, &n, ChaosKey);
    if (rc == UD_E_OPEN_FAILED) return true;  // no file: no records (a busy one fails the ledger check)
    if (rc != 0) {
      ADD_FAILURE() << "list " << list << " unreadable: " << ::testing::PrintToString(qudtest::AsResult(rc));
      return false;
    }
    std::vector<_UD_RECORD> records(n);
    if (n != 0) {
      rc = ud_->GetRecords(id.data(), 16, records.data(), &n, ChaosKey);
      if (rc != 0) {
        ADD_FAILURE() << "list " << list << " unreadable: " << ::testing::PrintToString(qudtest::AsResult(rc));
        return false;
      }
    }
    for (const _UD_RECORD& r : records) {
      const std::wstring name = r.szName;
      if (name.compare(0, prefix.size(), prefix) == 0) (*out)[name] = r.szValue;
    }
    return true;
  }

  // The killed or stopped incarnation's changes against its ledger.
  void CheckLedger(const Running& r, bool finished) {
    SCOPED_TRACE("worker " + std::to_string(r.worker) + " incarnation " + std::to_string(r.incarnation));
    chaos::LedgerState state;
    ASSERT_TRUE(chaos::ReadLedger(FileText(LedgerPath(r)), &state)) << "a ledger of broken lines";
    if (finished) {
      EXPECT_EQ("", state.inFlight) << "a stopped worker left a change unanswered";
    }
    acknowledged_ += state.acknowledged;
    if (state.value >= 0) fieldValue_[static_cast<size_t>(r.worker)] = state.value;
    CheckRefusals(state.refusals);
    const std::wstring prefix = chaos::RecordPrefix(r.worker, r.incarnation);
    for (int list : {chaos::kSharedList, chaos::OwnList(r.worker)}) {
      chaos::LedgerState::Records found;
      ASSERT_TRUE(RecordsOf(list, prefix, &found));
      const chaos::LedgerState::Records& acked = state.lists[list];
      const chaos::LedgerState::Records& withInFlight = state.listsWithInFlight[list];
      EXPECT_TRUE(found == acked || found == withInFlight)
          << "list " << list << ": " << found.size() << " records of this incarnation, the ledger has "
          << acked.size() << " acknowledged" << (state.inFlight.empty() ? "" : ", in flight: " + state.inFlight);
    }
    if (state.value >= 0) {
      // The published map itself: a refused SetValue has changed only the
      // store of its worker.
      PolicyMap user;
      ASSERT_RESULT(0u, MoGetPolicy(kUserType, ACN_POLICY_STATUS_NORMAL, &user));
      const auto entry = user.find(concurrency::kStressFields[r.worker]);
      ASSERT_NE(entry, user.end());
      const long long field = _wtoi(entry->second.c_str());
      EXPECT_TRUE(field == state.value || field == state.valueWithInFlight)
          << "own field " << field << ", acknowledged " << state.value;
    }
  }

  // The maps of the self-checking types are whole (or not yet published).
  void CheckMaps() {
    for (int type : {115, 135}) {
      PolicyMap read;
      int writer = 0;
      const uint32_t result = MoGetPolicy(static_cast<_ACN_POLICY_TYPE>(type), ACN_POLICY_STATUS_NORMAL, &read);
      if (result != 0) continue;  // the next-call check counts failures
      EXPECT_TRUE(read.empty() || exchange::IsPublishedMap(read, &writer))
          << "type " << type << ": a map of " << read.size() << " entries mixes publications";
    }
  }

  // The log's lines since the last look: each whole. A worker's line
  // carries its own length; the library's lines have their prefix.
  void CheckLog() {
    const std::string text = FileFrom(qudtest::kLogFilePath, logChecked_);
    const size_t end = text.rfind("\r\n");
    if (end == std::string::npos) return;
    size_t start = 0;
    while (start < end + 2) {
      const size_t lineEnd = text.find("\r\n", start);
      const std::string line = text.substr(start, lineEnd - start);
      start = lineEnd + 2;
      ++logLines_;
      const std::string message = qudtest::MessageOf(line);
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      if (message == "<no prefix>") {
        if (++brokenLines_ <= 3) ADD_FAILURE() << "a log line without its prefix: " << line.substr(0, 120);
        continue;
      }
      int worker = -1, incarnation = -1, number = -1, length = -1, consumed = 0;
      if (std::sscanf(message.c_str(), "chaos w%d i%d n%d len %d %n", &worker, &incarnation, &number, &length,
                      &consumed) != 4) {
        // A line of the library's own: its takeovers are counted.
        if (message.find(" taken over") != std::string::npos) ++takeovers_;
        if (message.find("publishing type 165 (now an empty map)") != std::string::npos) ++userMapsLeftEmpty_;
        continue;
      }
      const bool whole = length == chaos::LogPadding(worker, number) &&
                         message.substr(static_cast<size_t>(consumed)) ==
                             std::string(static_cast<size_t>(length), static_cast<char>('a' + worker));
      if (!whole && ++brokenLines_ <= 3) ADD_FAILURE() << "a broken log line: " << line.substr(0, 120);
    }
    logChecked_ += end + 2;
  }


  // A value refused for want of the user map is the library's answer while
  // a death has left the map empty, from that kill until the user was
  // published again; any other is a failed call.
  void CheckRefusals(const std::vector<chaos::Refusal>& refusals) {
    for (const chaos::Refusal& refusal : refusals) {
      const bool whileEmpty = std::any_of(emptied_.begin(), emptied_.end(), [&](const chaos::Refusal& empty) {
        return refusal.start <= empty.end && refusal.end >= empty.start;
      });
      if (whileEmpty) {
        ++refusedWhileEmpty_;
      } else if (++refusedOtherwise_ <= 3) {
        ADD_FAILURE() << "a value refused for want of the user map while it was published";
      }
    }
  }

  // What the agent's identity process does when it finds the user map empty:
  // it publishes the user's record again (UpdateUserInfo), each worker's
  // field at the value its ledger last acknowledged. While the map is empty
  // no SetValue is acknowledged, so those values are final once each change
  // of a value that was under way when the map was found empty is answered.
  void PublishUserAgain(const std::vector<Running>& running, long long emptiedFrom) {
    for (const Running& r : running) {
      const bool alive = r.process->Wait(0) == -1;
      const size_t seen = WholeLines(FileText(LedgerPath(r))).size();
      const ULONGLONG until = GetTickCount64() + qudtest::kWatchdogMs;
      for (;;) {
        const std::string text = WholeLines(FileText(LedgerPath(r)));
        chaos::LedgerState state;
        if (!chaos::ReadLedger(text, &state)) {
          ADD_FAILURE() << "worker " << r.worker << ": a ledger of broken lines";
          return;
        }
        // Any line after the change that was under way is its answer.
        if (!alive || state.inFlight.rfind("try value ", 0) != 0 || text.size() > seen) {
          if (state.value >= 0) fieldValue_[static_cast<size_t>(r.worker)] = state.value;
          break;
        }
        if (GetTickCount64() > until) {
          ADD_FAILURE() << "worker " << r.worker << " left its value change unanswered";
          return;
        }
        Sleep(1);
      }
    }
    _LS_USER_INFO record = UserRecord();
    EXPECT_EQ(1, CUserData::UpdateUserInfo(&record)) << "the user's record not published again";
    emptied_.push_back({emptiedFrom, chaos::Ticks()});
  }

  // The first area call after a kill, from the kill on: it succeeds, at
  // once or once its own bounded wait (two time-outs at most) has taken the
  // dead holder's lock over; nothing is released by hand and nothing is
  // tried again. A failure is a death nothing recovered. True when the user
  // map it read was empty.
  bool AreaCallAfterKill(ULONGLONG killedAt) {
    PolicyMap read;
    const uint32_t result = MoGetPolicy(kUserType, ACN_POLICY_STATUS_NORMAL, &read);
    if (result != 0) {
      ++unrecovered_;
      AreaHolder holder{};
      LockMutexState mutex = LockMutexState::kUnknown;
      MoReadAreaHolder(&holder);
      MoReadAreaLockMutex(&mutex);
      ADD_FAILURE() << "the first area call after a kill failed with "
                    << ::testing::PrintToString(qudtest::AsResult(result)) << " after "
                    << GetTickCount64() - killedAt << " ms; now the record names process " << holder.processId
                    << " (liveness " << static_cast<int>(holder.liveness) << ", held " << holder.heldMs
                    << " ms), the mutex is " << static_cast<int>(mutex);
      return false;
    }
    const ULONGLONG took = GetTickCount64() - killedAt;
    slowest_ = std::max(slowest_, took);
    if (took > 1500) ++over1500_;
    return read.empty();
  }
  // What a kill left of the lock, before anyone recovers it.
  void CountLeft() {
    AreaHolder left{};
    LockMutexState mutex = LockMutexState::kUnknown;
    const bool dead = MoReadAreaHolder(&left) == 0 && left.liveness == HolderLiveness::kDead;
    const bool abandoned = MoReadAreaLockMutex(&mutex) == 0 && mutex == LockMutexState::kAbandoned;
    if (dead) ++deadHolders_;
    // A worker killed while publishing the user map may leave it empty
    // (count 0 while it writes).
    if (dead && left.type == static_cast<uint32_t>(kUserType)) ++userMapPublishersKilled_;
    if (abandoned) ++abandoned_;
    if (abandoned && !dead) ++abandonedUnrecorded_;
  }
  CPolicyArea owner_;
  qudtest::TempDir dir_;
  qudtest::ScopedEnv records_{L"QUIX_RECORD_DIR", dir_ / L"records"};
  qudtest::ScopedEnv store_{L"QUIX_STORE_DIR", dir_ / L"store-agent"};
  const std::wstring stopName_ = L"Local\\qud-chaos-stop-" + std::to_wstring(GetCurrentProcessId());
  qud::UniqueHandle stop_;
  IUData* ud_ = nullptr;
  size_t logChecked_ = 0;
  long long logLines_ = 0, brokenLines_ = 0, acknowledged_ = 0;
  int unrecovered_ = 0, over1500_ = 0, deadHolders_ = 0, abandonedUnrecorded_ = 0, userMapPublishersKilled_ = 0,
      abandoned_ = 0, takeovers_ = 0, userMapsLeftEmpty_ = 0;
  ULONGLONG slowest_ = 0;
  std::vector<long long> fieldValue_ = std::vector<long long>(chaos::kWorkers, 0);
  // From each kill that left the user map empty until it was published again.
  std::vector<chaos::Refusal> emptied_;
  long long refusedWhileEmpty_ = 0, refusedOtherwise_ = 0;
};

TEST_F(ChaosRun, KilledWorkersLoseNothingAcknowledgedAndTheAreaRecovers) {
  const int ms = qudtest::EnvCount(L"QUD_CHAOS_MS", 6000);
  CreateDirectoryW((dir_ / L"records").c_str(), nullptr);
  std::vector<Running> running;
  for (int w = 0; w < chaos::kWorkers; ++w) running.push_back(Start(w, 0));
  std::mt19937 random(static_cast<unsigned>(GetTickCount()));
  std::uniform_int_distribution<int> pause(200, 2000);
  std::uniform_int_distribution<int> victim(0, chaos::kWorkers - 1);
  int kills = 0;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (GetTickCount64() < end && !HasFatalFailure()) {
    Sleep(static_cast<DWORD>(pause(random)));
    Running& r = running[static_cast<size_t>(victim(random))];
    // A worker that ended by itself failed a check of its own.
    ASSERT_EQ(-1, r.process->Wait(0)) << "worker " << r.worker << " ended by itself";
    const long long killing = chaos::Ticks();
    r.process->Kill();
    r.process->Wait();
    ++kills;
    const ULONGLONG killedAt = GetTickCount64();
    CountLeft();
    if (AreaCallAfterKill(killedAt)) PublishUserAgain(running, killing);
    CheckMaps();
    CheckLedger(r, /*finished=*/false);
    CheckLog();
    r = Start(r.worker, r.incarnation + 1);
  }

  SetEvent(stop_.Get());
  long long ops = 0, torn = 0, lost = 0, failed = 0;
  int measured = 0;
  for (Running& r : running) {
    SCOPED_TRACE("worker " + std::to_string(r.worker));
    EXPECT_EQ(0, r.process->Wait(qudtest::kWatchdogMs));
    long long o = -1, t = -1, l = -1, f = -1, h0 = -1, h1 = -1;
    const std::string stats = FileText(dir_ / (L"stats-" + std::to_wstring(r.worker) + L".txt"));
    ASSERT_EQ(6, std::sscanf(stats.c_str(), "ops %lld torn %lld lost %lld failed %lld handles %lld %lld", &o, &t, &l,
                             &f, &h0, &h1))
        << stats;
    // A survivor that ran long enough to count its handles kept them flat.
    if (h0 > 0) {
      ++measured;
      EXPECT_LE(h1 - h0, 2) << "handles " << h0 << " -> " << h1;
    }
    ops += o;
    torn += t;
    lost += l;
    failed += f;
    CheckLedger(r, /*finished=*/true);
  }
  CheckMaps();
  CheckLog();
  std::printf("[ figures  ] %d ms, %d kills: %lld operations of survivors (%lld failed, %lld torn, %lld lost), %lld "
              "changes acknowledged and found, %lld log lines (%lld broken); the first area call after a kill "
              "succeeded at most %llu ms after it, %d times past 1500 ms; %d kills left the lock to a dead holder "
              "with its record (%d of them publishing the user map), %d with an abandoned mutex (%d of them with no "
              "record); %d takeovers logged (%d of a user map left empty); %d deaths unrecovered; %d kills left the "
              "user map empty and it was published again, %lld values refused for want of it while it was empty, "
              "%lld otherwise\n",
              ms, kills, ops, failed, torn, lost, acknowledged_, logLines_, brokenLines_, slowest_, over1500_,
              deadHolders_, userMapPublishersKilled_, abandoned_, abandonedUnrecorded_, takeovers_,
              userMapsLeftEmpty_, unrecovered_, static_cast<int>(emptied_.size()), refusedWhileEmpty_,
              refusedOtherwise_);
  EXPECT_EQ(0, unrecovered_) << "deaths whose lock the next call did not recover";
  EXPECT_EQ(0, failed) << "calls of survivors that failed";
  EXPECT_EQ(0, refusedOtherwise_) << "values refused for want of a user map that was there";
  EXPECT_EQ(0, torn);
  EXPECT_EQ(0, lost);
  EXPECT_EQ(0, brokenLines_);
  EXPECT_GT(kills, 0);
  EXPECT_GT(acknowledged_, 0);
  EXPECT_GT(measured, 0) << "no survivor ran long enough to count its handles";
}

}  // namespace
