// The second process of the record tests, through QuixUserData.dll. The
// record folder comes from QUIX_RECORD_DIR, inherited from the test.
//
//   loop <key seed> <status file> <ready event>
//       Reads the kill loop's list and checks it: readable, the base records
//       and at most one toggled record. Notes in the status file whether the
//       toggled record was there ("new") or not ("old") and whether a new file
//       of an interrupted write lay beside the list. Then changes the list
//       once and checks that the folder holds only the list and the lock
//       file, signals the ready event, and adds and removes the toggled
//       record until it is killed.
//   check <key seed> <status file>
//       The same without the loop: exits after the one change.
//   hold <file> <ready event> <release event>
//       Opens the file without sharing, signals ready, and closes it when the
//       release event is signalled.
//   block <key seed> <ready event> <release event>
//       Calls GetRecords with a key callback that signals ready and returns
//       only when the release event is signalled: it holds the list's lock.
//   writer <key seed> <writer> <rounds> <start event> <log file>
//       Waits for the start event, then adds WriterRecordName(writer, i) for
//       each round i and, every third round, removes the record of the round
//       before. Writes one line per operation to the log: "add NAME RESULT"
//       or "del NAME RESULT", RESULT in hex.
// Exit codes: RecordProcesses.h.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "RecordProcesses.h"
#include "common/Win32Owners.h"

namespace {

using namespace rectest;

HANDLE g_ready = nullptr;
HANDLE g_release = nullptr;

int QUD_STDCALL BlockingKey(const unsigned char* id, unsigned long idLen, unsigned char* block,
                            unsigned long* len) {
  SetEvent(g_ready);
  WaitForSingleObject(g_release, 60000);
  return KeyA(id, idLen, block, len);
}

KeyId SeedId(const wchar_t* seed) { return MakeKeyId(static_cast<unsigned char>(_wtoi(seed))); }

bool WriteText(const std::wstring& path, const std::string& text) {
  FILE* f = _wfopen(path.c_str(), L"w");
  if (f == nullptr) return false;
  std::fputs(text.c_str(), f);
  return std::fclose(f) == 0;
}

// The one process-wide instance.
class Instance {
 public:
  Instance() { UdCreateUDataInstance(&ud_); }
  ~Instance() { UdDeleteUDataInstance(ud_); }
  IUData* operator->() const { return ud_; }
  explicit operator bool() const { return ud_ != nullptr; }

 private:
  IUData* ud_ = nullptr;
};

int Loop(const KeyId& id, const std::wstring& statusFile, const wchar_t* readyName, bool forever) {
  Instance ud;
  if (!ud) return kHelperOperationFailed;
  const std::wstring path = RecordPath(id);
  const std::wstring folder = path.substr(0, path.rfind(L'\\'));
  const std::wstring name = path.substr(folder.size() + 1);
  const bool leftover = qudtest::FileExists(path + L".new");

  unsigned long n = 0;
  unsigned long rc = ud->GetRecords(id.data(), 16, nullptr, &n, KeyA);
  if (rc != 0) {
    std::fprintf(stderr, "count read: 0x%08lX\n", rc);
    return kHelperCheckFailed;
  }
  std::vector<_UD_RECORD> records(n);
  rc = ud->GetRecords(id.data(), 16, records.data(), &n, KeyA);
  const std::vector<Texts> base = TextsOf(KillLoopBase());
  const std::vector<Texts> got = TextsOf(records);
  const bool isOld = got == base;
  const bool isNew = got.size() == base.size() + 1 &&
                     std::equal(base.begin(), base.end(), got.begin()) &&
                     got.back().name == kToggled;
  if (rc != 0 || !(isOld || isNew)) {
    std::fprintf(stderr, "full read: 0x%08lX, %u records\n", rc, static_cast<unsigned>(n));
    return kHelperCheckFailed;
  }
  if (!WriteText(statusFile, std::string(isNew ? "new" : "old") +
                                 (leftover ? " leftover\n" : " clean\n"))) {
    return kHelperOperationFailed;
  }

  _UD_RECORD toggled = MakeRecord(kToggled, L"0", L"");
  bool present = isNew;
  auto toggle = [&](unsigned long round) {
    swprintf(toggled.szValue, UD_TEXT_LEN, L"%lu", round);
    const unsigned long r = present ? ud->DelRecord(id.data(), 16, &toggled, KeyA)
                                    : ud->AddRecord(id.data(), 16, &toggled, KeyA);
    present = !present;
    return r;
  };
  if (toggle(0) != 0) return kHelperOperationFailed;
  // After a change nothing but the list and the lock file is left.
  if (FilesIn(folder) != std::vector<std::wstring>{name, kLockFile}) {
    std::fprintf(stderr, "files beside the list after a write\n");
    return kHelperCheckFailed;
  }
  if (!forever) return kHelperOk;

  const qud::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
  if (!ready || !SetEvent(ready.Get())) return kHelperOperationFailed;
  for (unsigned long round = 1;; ++round) {
    if (toggle(round) != 0) return kHelperOperationFailed;
  }
}

int Hold(const wchar_t* file, const wchar_t* readyName, const wchar_t* releaseName) {
  const qud::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
  const qud::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, releaseName));
  if (!ready || !release) return kHelperOperationFailed;
  const qud::UniqueFile held(CreateFileW(file, GENERIC_READ, /*dwShareMode=*/0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held) return kHelperOperationFailed;
  SetEvent(ready.Get());
  return WaitForSingleObject(release.Get(), 60000) == WAIT_OBJECT_0 ? kHelperOk
                                                                     : kHelperOperationFailed;
}

int Block(const KeyId& id, const wchar_t* readyName, const wchar_t* releaseName) {
  const qud::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
  const qud::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, releaseName));
  if (!ready || !release) return kHelperOperationFailed;
  g_ready = ready.Get();
  g_release = release.Get();
  Instance ud;
  unsigned long n = 0;
  return ud && ud->GetRecords(id.data(), 16, nullptr, &n, BlockingKey) == 0
             ? kHelperOk
             : kHelperOperationFailed;
}

int Writer(const KeyId& id, int writer, int rounds, const wchar_t* startName,
           const std::wstring& logFile) {
  const qud::UniqueHandle start(OpenEventW(SYNCHRONIZE, FALSE, startName));
  if (!start || WaitForSingleObject(start.Get(), 60000) != WAIT_OBJECT_0) {
    return kHelperOperationFailed;
  }
  Instance ud;
  if (!ud) return kHelperOperationFailed;
  std::string log;
  auto note = [&](const char* op, const std::wstring& name, unsigned long rc) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %s %08lX\n", op, qudtest::Narrow(name).c_str(), rc);
    log += line;
  };
  for (int i = 0; i < rounds; ++i) {
    _UD_RECORD r = MakeRecord(WriterRecordName(writer, i), L"v", L"");
    note("add", r.szName, ud->AddRecord(id.data(), 16, &r, KeyA));
    if (i % 3 == 2) {
      _UD_RECORD gone = MakeRecord(WriterRecordName(writer, i - 1), L"", L"");
      note("del", gone.szName, ud->DelRecord(id.data(), 16, &gone, KeyA));
    }
  }
  return WriteText(logFile, log) ? kHelperOk : kHelperOperationFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"loop" && argc == 5) return Loop(SeedId(argv[2]), argv[3], argv[4], true);
  if (mode == L"check" && argc == 4) return Loop(SeedId(argv[2]), argv[3], nullptr, false);
  if (mode == L"hold" && argc == 5) return Hold(argv[2], argv[3], argv[4]);
  if (mode == L"block" && argc == 5) return Block(SeedId(argv[2]), argv[3], argv[4]);
  if (mode == L"writer" && argc == 7) {
    return Writer(SeedId(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), argv[5], argv[6]);
  }
  return kHelperUsage;
}
