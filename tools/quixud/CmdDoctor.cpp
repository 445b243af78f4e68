// doctor: one health report of what the library needs on this machine, a
// line per check (ok, warn, fail) with what to do.
#include <windows.h>

#include <vector>

#include "AgentPaths.h"
#include "Commands.h"
#include "IdentityLayout.h"
#include "IdentityOwner.h"
#include "Json.h"
#include "ModuleVersion.h"
#include "ObjectSecurity.h"
#include "QuixUserData.h"
#include "ResultCodes.h"
#include "Text.h"
#include "ToolComponents.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"
#include "surface/LogExclusion.h"
#include "surface/UdLogLine.h"
#include "userdata/VerifiedIdentity.h"

namespace quixud {

namespace {

// Probes the policy area and its lock, the identity area, three modules and two folders, and hands
// each finding to one Report, which prints it at once or keeps it for a single JSON document. The
// checks return nothing: the level they pass is their whole effect on the outcome. Just kFail
// counts towards the exit code, so a run with warnings alone still succeeds. Finish has to come
// last, because it closes the output and derives the exit code from the count that the earlier
// Line calls built up.
enum class Level { kOk, kWarn, kFail };

// The checks' lines, printed as they come, or with --json gathered into one
// document at the end.
class Report {
 public:
  Report(OutStream& out, bool json) : out_(out), json_(json) {}
  // result: the code behind a warning or failure, 0 when there is none.
  void Line(Level level, const std::wstring& subject, const std::wstring& text, uint32_t result = 0) {
    // The increment sits behind the level test, so warnings leave the count alone. Being a
    // post-increment, it matches at the first failure only: failures with codes 2 and then 5 leave
    // failures_ at 2 and firstResult_ at 2.
    if (level == Level::kFail && failures_++ == 0) firstResult_ = result;
    if (json_) {
      checks_.push_back({level, subject, text, result});
      return;
    }
    // All three words are four characters wide, which keeps the subjects in one column.
    const wchar_t* word = level == Level::kOk ? L"ok  " : level == Level::kWarn ? L"warn" : L"fail";
    out_.Line(std::wstring(word) + L"  " + subject + L": " + text);
  }
  int Failures() const { return failures_; }
  // The closing line, or the whole document.
  int Finish() {
    const std::wstring summary =
        failures_ == 0 ? L"nothing fails" : Dec(failures_) + L" check(s) failed";
    if (!json_) {
      out_.Line(L"doctor: " + summary);
    } else {
      JsonWriter json;
      json.BeginObject().Field(L"command", L"doctor").Field(L"ok", failures_ == 0).Field(L"failures", failures_);
      // The document's own error carries the first failure's code; the codes of later failures
      // appear only in their entries under checks.
      if (failures_ != 0) AddResult(json.Field(L"error", summary), firstResult_);
      json.Key(L"checks").BeginArray();
      for (const Check& c : checks_) {
        json.BeginObject().Field(L"level", LevelWord(c.level)).Field(L"subject", c.subject);
        AddResult(json.Field(L"text", c.text), c.result).EndObject();
      }
      out_.Line(json.EndArray().EndObject().Text());
    }
    return failures_ == 0 ? kExitOk : kExitFailed;
  }

 private:
  static const wchar_t* LevelWord(Level level) {
    return level == Level::kOk ? L"ok" : level == Level::kWarn ? L"warn" : L"fail";
  }
  // Holds copies of a Line call's arguments, because the callers pass temporary strings that are
  // gone by the time Finish runs.
  struct Check {
    Level level;
    std::wstring subject;
    std::wstring text;
    uint32_t result;
  };
  OutStream& out_;
  bool json_;
  // Stays empty without --json, where lines are printed straight away.
  std::vector<Check> checks_;
  int failures_ = 0;
  // Has a meaning only while failures_ is not 0.
  uint32_t firstResult_ = 0;
};

// Who holds the area's lock, as the area records it (read before the probe
// waits for the lock).
std::wstring LockHolderText(bool read, const AreaHolder& h) {
  // Without a successful read the holder's fields say nothing, so they are not looked at.
  if (!read || h.liveness == HolderLiveness::kNone) return L"held (no holder recorded)";
  std::wstring text = L"held by process " + Dec(static_cast<long long>(h.processId)) + L" for " +
                      Dec(static_cast<long long>(h.heldMs)) + L" ms";
  if (h.type != 0) text += L", publishing type " + Dec(static_cast<long long>(h.type));
  switch (h.liveness) {
    case HolderLiveness::kAlive: return text + L" (alive)";
    case HolderLiveness::kDead: return text + L" (dead: the next area operation takes the lock over)";
    default: return text + L" (whether it lives cannot be checked)";
  }
}

// The mutex beside the lock's event, as the system keeps it.
void CheckLockMutex(Report& r, LockMutexState state) {
  const std::wstring subject = std::wstring(L"area lock mutex ") + kPolicyAreaLockMutexName;
  switch (state) {
    case LockMutexState::kFree: r.Line(Level::kOk, subject, L"free"); break;
    case LockMutexState::kOwned:
      r.Line(Level::kOk, subject, L"owned by a live process of this library (it holds the lock)");
      break;
    case LockMutexState::kAbandoned:
      r.Line(Level::kWarn, subject,
             L"abandoned: a process died holding the lock; the next area operation (this check's probe) recovers it");
      break;
    case LockMutexState::kMissing:
      r.Line(Level::kWarn, subject,
             L"missing: the area's owner predates it and this process may not create it; the lock is the event and "
             L"the holder record alone, and a holder that dies before recording itself leaves the lock taken");
      break;
    default: r.Line(Level::kWarn, subject, L"present, but its state cannot be read"); break;
  }
}

// The log's mutex beside the area: the area's owner keeps it with the area's
// access list, so that no outsider can hold it.
void CheckLogMutex(Report& r) {
  const std::wstring subject = std::wstring(L"log mutex ") + kLogMutexName;
  LogMutexFinding found;
  MoReadLogMutex(&found);
  const std::wstring drops = L"make every logging call of the agent wait " +
                             Dec(static_cast<long long>(qud::log::kLogWaitMs)) + L" ms and drop its line";
  switch (found.state) {
    case LogMutexState::kArea: r.Line(Level::kOk, subject, L"present, with the area's access list"); break;
    case LogMutexState::kMissing:
      r.Line(Level::kWarn, subject,
             L"missing: the area's owner keeps none (an owner of an earlier version), so any account could create "
             L"it first, hold it and " + drops);
      break;
    case LogMutexState::kForeign:
      r.Line(Level::kWarn, subject,
             L"not the area's: owned by " +
                 DescribeAccount(found.owner.empty() ? nullptr : found.owner.data()) +
                 (found.account.empty() ? std::wstring()
                                        : L", admitting " + DescribeAccount(found.account.data())) +
                 L"; a process of that account can hold it and " + drops +
                 L"; end the processes that keep it, then restart the area's owner");
      break;
    case LogMutexState::kUnreadable:
      r.Line(Level::kWarn, subject,
             L"present, but this account may not read it (run doctor as an account of the area to tell whose it "
             L"is); if it is not the area's, its owner can hold it and " + drops);
      break;
    case LogMutexState::kNoArea: break;  // made by the first writer, as before any area
  }
}

void CheckArea(Report& r) {
  // The holder and the mutex as they stand, read before anything here takes
  // the lock (and may recover it).
  AreaHolder holder{};
  const bool holderRead = MoReadAreaHolder(&holder) == 0;
  LockMutexState mutex = LockMutexState::kUnknown;
  MoReadAreaLockMutex(&mutex);
  PolicyAreaDirectory directory;
  const uint32_t read = MoReadAreaDirectory(&directory);
  const std::wstring area = std::wstring(L"policy area ") + kPolicyAreaName;
  if (read == 0 && directory.headerValid) {
    r.Line(Level::kOk, area, L"present, header valid (" + Dec(directory.header.definedSlots) + L" defined slots)");
  } else if (read == 0) {
    r.Line(Level::kFail, area,
           L"present, but its header is not valid: every map operation fails; the area's owner must create it "
           L"afresh (`quixud area` shows the header)",
           MO_E_BAD_HEADER);
  } else if (read == ERROR_FILE_NOT_FOUND) {
    r.Line(Level::kFail, area,
           L"not present: no user map or policy map can be published or read; start the agent, whose owning "
           L"process creates it (`quixud host` for a test)",
           read);
  } else if (read == MO_E_LOCK_TIMEOUT) {
    r.Line(Level::kWarn, area, L"present; its header could not be read because the lock is held (see below)");
  } else {
    r.Line(Level::kFail, area, L"cannot be read: " + DescribeResult(read), read);
  }

  const std::wstring lock = std::wstring(L"area lock ") + kPolicyAreaLockName;
  const uint32_t probe = MoProbeAreaLock(kPolicyAreaLockTimeoutMs);
  if (probe != ERROR_FILE_NOT_FOUND) {
    CheckLockMutex(r, mutex);
    CheckLogMutex(r);
  }
  const bool died = (holderRead && holder.liveness == HolderLiveness::kDead) || mutex == LockMutexState::kAbandoned;
  if (probe == 0 && died) {
    r.Line(Level::kWarn, lock,
           L"free: " + LockHolderText(holderRead, holder) + L", left by a process that died; this check took the lock "
           L"over and gave it back");
  } else if (probe == 0) {
    r.Line(Level::kOk, lock, L"free");
  } else if (probe == MO_E_LOCK_TIMEOUT) {
    // No one released it within the library's own wait: every map operation
    // fails now as it does here.
    r.Line(Level::kFail, lock,
           LockHolderText(holderRead, holder) +
               L": not obtained within 1000 ms, so every map operation fails now (" + ResultName(probe) +
               L"); when no agent process is at work, a process that died left it taken: release it with "
               L"`quixud unlock` (it never releases the lock of a live holder; for a lock no holder is "
               L"recorded for it asks first, --force releases without asking)",
           probe);
  } else if (probe == ERROR_FILE_NOT_FOUND) {
    r.Line(Level::kWarn, lock, L"not present (it is created with the policy area)");
  } else {
    r.Line(Level::kFail, lock, L"cannot be opened: " + DescribeResult(probe), probe);
  }
}

void CheckIdentity(Report& r) {
  wchar_t idText[qud::kIdentityTextChars] = {};
  const uint32_t answer = AclGetVerifiedID(idText);
  IdentityFields fields;
  uint32_t systemError = 0;
  // A second, independent reading: the first gives the library's verdict, this one the raw fields
  // and the system's error code.
  const uint32_t read = ReadIdentityFields(&fields, &systemError);
  const std::wstring subject = std::wstring(L"identity area ") + kIdentityAreaName;
  if (read != 0 || answer == ACL_E_OPEN_FAILED || answer == ACL_E_MAP_FAILED) {
    // The system's code is preferred because it names the cause; the reader's answer stands in
    // when there is none. It is a warning since values can still come from the store.
    r.Line(Level::kWarn, subject,
           L"not present (" + ResultName(systemError != 0 ? systemError : answer) +
               L"): a user's values are served from the store; the agent's identity process creates it");
    return;
  }
  const std::wstring text = FieldText(idText, qud::kIdentityTextChars);
  // Acceptance is judged by the text, not by answer: on success answer is the work mode, so 0, 1
  // or 2 can all go with an accepted identity. The zeroed buffer makes an unwritten text read as
  // empty.
  if (!text.empty()) {
    r.Line(Level::kOk, subject,
           L"present, status " + Dec(fields.status) + L", identity " + text + L" accepted, work mode " +
               Dec(answer) + (answer <= 1 ? L" (a user's values come from the user map)"
                                          : L" (a user's values come from the store)"));
    return;
  }
  r.Line(Level::kWarn, subject,
         L"present, status " + Dec(fields.status) + L", but no identity is accepted (" + ResultName(answer) +
             L"): a user's values are served from the store");
}

void CheckModule(Report& r, const wchar_t* file, const wchar_t* role, ComponentSource source) {
  const std::wstring subject = std::wstring(role) + L" " + file;
  // The tool imports all three; a module that is not loaded is looked for
  // as a caller would load it.
  HMODULE module = GetModuleHandleW(file);
  HMODULE loaded = nullptr;
  // GetModuleHandleW adds no reference, so only a module loaded here may be freed; loaded stays
  // null for one that was there already.
  if (module == nullptr) module = loaded = LoadLibraryW(file);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    r.Line(Level::kFail, subject, L"not found or not loadable (" + ResultName(error) + L"): " +
                                      ComponentRemedy(source), error);
    return;
  }
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  // The handle has to live until its path has been read; the version is then read by path.
  if (loaded != nullptr) FreeLibrary(loaded);
  const ModuleVersion version = ReadModuleVersion(path);
  std::wstring text = std::wstring(L"loaded from ") + path;
  text += version.present ? L", version " + version.fileVersion : std::wstring(L", no version resource");
  if (IsStandIn(version)) {
    r.Line(Level::kWarn, subject, text + L": " + version.description);
    return;
  }
  r.Line(Level::kOk, subject, text);
}

void CheckLogFolder(Report& r) {
  std::string folder = qud::log::kLogPath;
  // Cuts the file name off, so C:\\a\\b.log would become C:\\a. The path must contain a backslash,
  // or resize would be given npos and throw.
  folder.resize(folder.rfind('\\'));
  const std::wstring shown(folder.begin(), folder.end());
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  // The first test is needed because INVALID_FILE_ATTRIBUTES has every bit set, the directory bit
  // included. A plain file of that name counts as absent.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    r.Line(Level::kOk, L"log folder " + shown, L"present: the library writes its diagnostic log there");
  } else {
    // Also ok, since logging is optional and its absence breaks nothing.
    r.Line(Level::kOk, L"log folder " + shown, L"absent: logging is off (create the folder to turn it on)");
  }
}

// A folder the library writes files into: present, a folder, and writable
// (a file is created in it and deleted on close).
void CheckFolder(Report& r, const std::wstring& subject, const std::wstring& folder, const wchar_t* without) {
  if (folder.empty()) {
    r.Line(Level::kFail, subject, L"the base library names no folder", ERROR_BAD_PATHNAME);
    return;
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    r.Line(Level::kFail, subject + L" " + folder,
           std::wstring(L"a file, not a folder: remove it and create the folder; ") + without, ERROR_DIRECTORY);
    return;
  }
  const std::wstring probe = folder + L"\\quixud-doctor-" + Dec(GetCurrentProcessId()) + L".tmp";
  qud::UniqueFile file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (file) {
    r.Line(Level::kOk, subject + L" " + folder, L"writable");
    return;
  }
  const DWORD error = GetLastError();
  r.Line(Level::kFail, subject + L" " + folder,
         (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? L"not present: create it"
                                                                         : L"not writable") +
             std::wstring(L" (") + ResultName(error) + L"); " + without,
         error);
}

void CheckConfigFolders(Report& r) {
  // MaConfig.dll stands in the installation folder, which holds the others.
  const std::vector<ConfigFileOfKey> files = ConfigFiles();
  for (size_t i = 1; i < files.size(); ++i)
    CheckFolder(r, L"configuration folder", files[i].folder,
                (L"the configuration values of " + files[i].path + L" cannot be written").c_str());
}

}  // namespace

int RunDoctor(const Invocation& args, Io& io) {
  Report r(io.out, args.Has(L"json"));
  CheckArea(r);
  CheckIdentity(r);
  CheckModule(r, L"QuixUserData.dll", L"library", ComponentSource::kRelease);
  CheckModule(r, L"Lodestore.dll", L"store library", ComponentSource::kAgent);
  CheckModule(r, L"Corekit.dll", L"base library", ComponentSource::kAgent);
  CheckLogFolder(r);
  CheckConfigFolders(r);
  CheckFolder(r, L"record folder", RecordFolder(), L"record lists cannot be written");
  return r.Finish();
}

}  // namespace quixud
