// area, policy get, policy set, unlock: the owner's side of the policy area,
// through the policy-area module's own building blocks.
#include <climits>

#include "Commands.h"
#include "Confirm.h"
#include "Json.h"
#include "QuixUserData.h"
#include "ResultCodes.h"
#include "Text.h"
#include "UserFields.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace quixud {

namespace pa = qud::policyarea;
using pa::PolicyAreaHeader;
using pa::PolicyAreaSlot;

namespace {

// Pads on the left so that numbers line up at the right edge: Right(L"165", 7) gives four spaces
// and 165. Text that fills the width or more comes back uncut, which also keeps width -
// text.size() from wrapping round below zero.
std::wstring Right(const std::wstring& text, size_t width) {
  return text.size() >= width ? text : std::wstring(width - text.size(), L' ') + text;
}

// The failure of an area operation, with a plain word for the common cases.
int AreaFailure(const Invocation& args, Io& io, const std::wstring& operation, uint32_t result) {
  std::wstring text = operation + L": " + DescribeResult(result);
  // This one case gets a wholly new text, because the operation's name would not tell the user
  // that the area has to be started first. The result passed to Failure stays the same in both
  // cases.
  if (result == ERROR_FILE_NOT_FOUND) {
    text = std::wstring(L"no policy area exists: ") + kPolicyAreaName + L" is not there (" +
           ResultName(result) + L"); start one with `quixud host`";
  }
  return Failure(args, io, result, text);
}

// On false the usage message is already printed and *exitCode holds the status the command must
// return. On true *exitCode is left untouched. A missing --status gives 0.
bool StatusOption(const Invocation& args, Io& io, int32_t* status, int* exitCode) {
  *status = 0;
  const std::wstring* text = args.Value(L"status");
  if (text != nullptr && !ParseInt32Text(*text, status)) {
    *exitCode = UsageFailure(args, io, L"--status must be a 32-bit number");
    return false;
  }
  return true;
}

// TYPE, the first operand, and --status.
bool TypeAndStatus(const Invocation& args, Io& io, int32_t* type, int32_t* status, int* exitCode) {
  // operands[0] is read without a size check, so a command that calls this needs a minOperands of
  // at least 1 in its table entry. TYPE is checked before --status, so when both are malformed the
  // user sees the message about TYPE.
  if (!ParseInt32Text(args.operands[0], type)) {
    *exitCode = UsageFailure(args, io, L"TYPE must be a 32-bit number");
    return false;
  }
  return StatusOption(args, io, status, exitCode);
}

// The header's failure text, shared by the plain and the JSON output.
std::wstring BadHeaderText() {
  // The numbers in the message come from the policy-area module itself, so they follow its layout
  // when that changes.
  const PolicyAreaHeader e = pa::ExpectedHeader();
  return L"the header is not valid (expected magic " + Hex32(e.magic) + L", total size " + Hex32(e.totalSize) +
         L", slot count " + Dec(e.slotCount) + L", defined slots " + Dec(e.definedSlots) +
         L"): every map operation fails with " + ResultName(MO_E_BAD_HEADER);
}

// The lock's mutex in words, and its name in the JSON document.
std::wstring DescribeLockMutex(LockMutexState state) {
  switch (state) {
    case LockMutexState::kMissing:
      return L"missing (the lock is the event and the holder record alone: a holder that dies before recording "
             L"itself is not recovered)";
    case LockMutexState::kFree: return L"free";
    case LockMutexState::kOwned: return L"owned by a live process of this library (it holds the lock)";
    case LockMutexState::kAbandoned:
      return L"abandoned (its owner died holding the lock: the next area operation recovers it)";
    default: return L"its state cannot be read";
  }
}
const wchar_t* LockMutexName(LockMutexState state) {
  switch (state) {
    case LockMutexState::kMissing: return L"missing";
    case LockMutexState::kFree: return L"free";
    case LockMutexState::kOwned: return L"owned";
    case LockMutexState::kAbandoned: return L"abandoned";
    default: return L"unknown";
  }
}

// area --json: the whole directory; an invalid header gives "ok": false and
// "error" in the same document.
int PrintAreaJson(const Invocation& args, Io& io, const PolicyAreaDirectory& directory, const AreaHolder* holder,
                  LockMutexState mutex) {
  const PolicyAreaHeader& h = directory.header;
  JsonWriter json;
  json.BeginObject().Field(L"command", L"area").Field(L"ok", directory.headerValid);
  if (!directory.headerValid) AddResult(json.Field(L"error", BadHeaderText()), MO_E_BAD_HEADER);
  json.Field(L"name", kPolicyAreaName).Key(L"header").BeginObject();
  json.Field(L"magic", h.magic).Field(L"totalSize", h.totalSize).Field(L"slotCount", h.slotCount);
  json.Field(L"definedSlots", h.definedSlots).Field(L"valid", directory.headerValid).EndObject();
  // The lock's holder as the area records it (read before this process took
  // the lock); null when it could not be read.
  json.Key(L"holder");
  if (holder == nullptr || holder->liveness == HolderLiveness::kNone) {
    json.Null();
  } else {
    const wchar_t* state = holder->liveness == HolderLiveness::kNone    ? L"none"
                           : holder->liveness == HolderLiveness::kAlive ? L"alive"
                           : holder->liveness == HolderLiveness::kDead  ? L"dead"
                                                                        : L"unknown";
    json.BeginObject().Field(L"state", state);
    if (holder->liveness != HolderLiveness::kNone) {
      json.Field(L"processId", holder->processId).Field(L"heldMs", holder->heldMs).Field(L"type", holder->type);
    }
    json.EndObject();
  }
  json.Field(L"lockMutex", LockMutexName(mutex));
  json.Key(L"slots").BeginArray();
  for (size_t i = 0; i < pa::kSlotCount; ++i) {
    const PolicyAreaSlot& s = directory.slots[i];
    const bool zero = s.type == 0 && s.slotOffset == 0 && s.dataOffset == 0 && s.capacity == 0 &&
                      s.count == 0 && s.reserved == 0;
    if (i >= pa::kDefinedSlots && zero) continue;
    json.BeginObject().Field(L"index", static_cast<long long>(i)).Field(L"type", static_cast<long long>(s.type));
    json.Field(L"capacity", static_cast<long long>(s.capacity)).Field(L"count", static_cast<long long>(s.count));
    json.Field(L"dataOffset", static_cast<long long>(s.dataOffset)).Field(L"defined", i < pa::kDefinedSlots);
    json.EndObject();
  }
  io.out.Line(json.EndArray().EndObject().Text());
  if (directory.headerValid) return kExitOk;
  io.err.Line(std::wstring(L"quixud ") + args.spec->words + L": " + BadHeaderText());
  return kExitFailed;
}

// The holder record in words: who holds the lock, for how long, alive or
// dead. Empty when the area cannot be read.
std::wstring DescribeHolder(const AreaHolder& h) {
  // Answered first, because the process, time and type below mean something only when a holder is
  // recorded.
  if (h.liveness == HolderLiveness::kNone) return L"no holder recorded (the lock is free, or held by a process that does not record itself)";
  std::wstring text = L"held by process " + Dec(static_cast<long long>(h.processId)) + L" for " +
                      Dec(static_cast<long long>(h.heldMs)) + L" ms";
  if (h.type != 0) text += L", publishing type " + Dec(static_cast<long long>(h.type));
  switch (h.liveness) {
    case HolderLiveness::kAlive: return text + L" (alive)";
    case HolderLiveness::kDead: return text + L" (dead: the next area operation takes the lock over after its 1000 ms wait)";
    default: return text + L" (cannot be checked: access denied)";
  }
}

// The result code is dropped on purpose of use: the holder is extra information, and both callers
// carry on without it when this returns false.
bool ReadHolder(AreaHolder* holder) { return MoReadAreaHolder(holder) == 0; }

// After a release: a publisher that died part way left its type with count
// 0 (an empty map, never a mixed one). Lists the defined slots whose map is
// empty, so the operator knows what may need publishing again.
void ListEmptySlots(OutStream& out) {
  PolicyAreaDirectory directory;
  const uint32_t read = MoReadAreaDirectory(&directory);
  if (read != 0) {
    out.Line(L"the directory could not be read afterwards: " + DescribeResult(read));
    return;
  }
  std::wstring types;
  size_t empty = 0;
  for (size_t i = 0; i < pa::kDefinedSlots; ++i) {
    const PolicyAreaSlot& s = directory.slots[i];
    if (s.type == 0 || s.count != 0) continue;
    types += (empty++ == 0 ? L"" : L", ") + Dec(s.type) + L" (slot " + Dec(static_cast<long long>(i)) + L")";
  }
  if (empty == 0) {
    out.Line(L"every defined slot holds a map");
    return;
  }
  out.Line(L"defined slots with count 0 (empty maps; a publisher that died while writing leaves "
              L"its type so; republish what should not be empty): " + types);
}

}  // namespace

int RunArea(const Invocation& args, Io& io) {
  // Read before taking the lock: under it the record names this process.
  AreaHolder holder{};
  const bool holderRead = ReadHolder(&holder);
  LockMutexState mutex = LockMutexState::kUnknown;
  MoReadAreaLockMutex(&mutex);
  PolicyAreaDirectory directory;
  const uint32_t result = MoReadAreaDirectory(&directory);
  if (result != 0) return AreaFailure(args, io, L"reading the area", result);
  const PolicyAreaHeader& h = directory.header;
  if (args.Has(L"json")) return PrintAreaJson(args, io, directory, holderRead ? &holder : nullptr, mutex);
  io.out.Line(std::wstring(L"policy area ") + kPolicyAreaName);
  io.out.Line(L"header: magic " + Hex32(h.magic) + L", total size " + Hex32(h.totalSize) + L", slot count " +
              Dec(h.slotCount) + L", defined slots " + Dec(h.definedSlots) +
              (directory.headerValid ? L" (valid)" : L" (INVALID)"));
  if (holderRead) io.out.Line(L"lock: " + DescribeHolder(holder));
  io.out.Line(L"lock mutex: " + DescribeLockMutex(mutex));
  io.out.Line(L"slot   type  capacity  count  data offset");
  for (size_t i = 0; i < pa::kSlotCount; ++i) {
    const PolicyAreaSlot& s = directory.slots[i];
    // The defined slots always; any other that is not zero, because no
    // lookup ever reaches it.
    const bool zero = s.type == 0 && s.slotOffset == 0 && s.dataOffset == 0 && s.capacity == 0 &&
                      s.count == 0 && s.reserved == 0;
    if (i >= pa::kDefinedSlots && zero) continue;
    std::wstring line = Right(Dec(static_cast<long long>(i)), 4) + Right(Dec(s.type), 7) +
                        Right(Dec(s.capacity), 10) + Right(Dec(s.count), 7) + L"   " + Hex32(s.dataOffset);
    if (i >= pa::kDefinedSlots)
      line += L"  (beyond the defined slots: never looked up)";
    else if (s.count > s.capacity)
      line += L"  (count above capacity)";
    io.out.Line(line);
  }
  if (!directory.headerValid) return Failure(args, io, MO_E_BAD_HEADER, BadHeaderText());
  return kExitOk;
}

int RunPolicyGet(const Invocation& args, Io& io) {
  int32_t type = 0;
  int32_t status = 0;
  int code = 0;
  // The helper has already printed the message, so the command just hands on the status.
  if (!TypeAndStatus(args, io, &type, &status, &code)) return code;
  PolicyMap map;
  const uint32_t result =
      MoGetPolicy(static_cast<_ACN_POLICY_TYPE>(type), static_cast<_ACN_POLICY_STATUS>(status), &map);
  if (result != 0)
    return AreaFailure(args, io, L"MoGetPolicy(" + Dec(type) + L", " + Dec(status) + L")", result);
  // Whether an entry is secret depends on the type and the key together. The same key in a map of
  // another type is passed to Shown as not secret.
  const bool userMap = type == ACN_POLICY_TYPE_USER_INFO;
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"policy get").Field(L"ok", true).Field(L"type", type);
    json.Field(L"status", status).Key(L"entries").BeginObject();
    for (const auto& entry : map) {
      json.Field(entry.first,
                 Shown(entry.second, userMap && IsSecretKey(entry.first), args.Has(L"show-secrets")));
    }
    io.out.Line(json.EndObject().EndObject().Text());
    return kExitOk;
  }
  io.out.Line(L"type " + Dec(type) + L", status " + Dec(status) + L": " +
              Dec(static_cast<long long>(map.size())) + L" entries");
  for (const auto& entry : map) {
    io.out.Line(L"  " + entry.first + L"=" +
                Shown(entry.second, userMap && IsSecretKey(entry.first), args.Has(L"show-secrets")));
  }
  return kExitOk;
}

int RunPolicySet(const Invocation& args, Io& io) {
  int32_t type = 0;
  int32_t status = 0;
  int code = 0;
  if (!TypeAndStatus(args, io, &type, &status, &code)) return code;
  const bool empty = args.Has(L"empty");
  if (args.operands.size() == 1 && !empty) {
    // Publishing nothing wipes the type's map: only on request.
    return UsageFailure(args, io, L"give KEY=VALUE entries, or --empty to publish an empty map");
  }
  if (args.operands.size() > 1 && empty) return UsageFailure(args, io, L"--empty takes no KEY=VALUE entries");
  PolicyMap map;
  for (size_t i = 1; i < args.operands.size(); ++i) {
    const std::wstring& op = args.operands[i];
    const size_t eq = op.find(L'=');
    if (eq == std::wstring::npos) {
      return UsageFailure(args, io, L"operand " + Dec(static_cast<long long>(i + 1)) + L" is not KEY=VALUE");
    }
    if (!map.emplace(op.substr(0, eq), op.substr(eq + 1)).second) {
      return UsageFailure(args, io, L"key '" + op.substr(0, eq) + L"' given twice");
    }
  }
  const uint32_t result =
      MoSetPolicy(static_cast<_ACN_POLICY_TYPE>(type), static_cast<_ACN_POLICY_STATUS>(status), &map);
  const std::wstring call = L"MoSetPolicy(" + Dec(type) + L", " + Dec(status) + L", " +
                            Dec(static_cast<long long>(map.size())) + L" entries)";
  if (result != 0) return AreaFailure(args, io, call, result);
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"policy set").Field(L"ok", true).Field(L"type", type);
    json.Field(L"status", status).Field(L"entries", static_cast<long long>(map.size()));
    io.out.Line(AddResult(json, result).EndObject().Text());
    return kExitOk;
  }
  io.out.Line(call + L": " + DescribeResult(result));
  return kExitOk;
}

int RunUnlock(const Invocation& args, Io& io) {
  long long seconds = 3;
  const std::wstring* wait = args.Value(L"wait");
  if (wait != nullptr && !ParseInteger(*wait, 1, 600, &seconds)) {
    return UsageFailure(args, io, L"--wait must be 1 to 600 seconds");
  }
  // With --json the words go to standard error; the document alone to
  // standard output.
  OutStream& say = args.Has(L"json") ? io.err : io.out;
  const auto done = [&](const wchar_t* outcome) {
    if (args.Has(L"json")) {
      JsonWriter json;
      io.out.Line(json.BeginObject().Field(L"command", L"unlock").Field(L"ok", true).Field(L"outcome", outcome)
                      .EndObject().Text());
    }
    return kExitOk;
  };
  // A dead holder's lock is freed without asking, claimed through the
  // record as a waiter would: never both.
  AreaHolder holder{};
  if (ReadHolder(&holder) && holder.liveness == HolderLiveness::kDead) {
    say.Line(L"lock: " + DescribeHolder(holder));
    const uint32_t released = MoReleaseDeadHolder();
    if (released == 0) {
      say.Line(L"released: the dead holder's lock is free now");
      ListEmptySlots(say);
      return done(L"released");
    }
    if (released != MO_E_LOCK_TIMEOUT) return AreaFailure(args, io, L"releasing the lock", released);
    say.Line(L"another process took the dead holder's lock over first");
    return done(L"taken over by another process");
  }
  // A lock that can be taken is free: the probe gives it straight back.
  const uint32_t probe = MoProbeAreaLock(static_cast<DWORD>(seconds * 1000));
  if (probe == 0) {
    say.Line(L"the lock is free (taken and given back within " + Dec(seconds) + L" s): nothing to release");
    return done(L"free");
  }
  if (probe != MO_E_LOCK_TIMEOUT) return AreaFailure(args, io, L"opening the lock", probe);
  say.Line(L"the lock could not be taken within " + Dec(seconds) + L" s");
  // A live holder of ours is never released: the next Open would share the
  // area with it.
  const bool holderRead = ReadHolder(&holder);
  LockMutexState mutex = LockMutexState::kUnknown;
  MoReadAreaLockMutex(&mutex);
  if (holderRead) say.Line(L"lock: " + DescribeHolder(holder));
  say.Line(L"lock mutex: " + DescribeLockMutex(mutex));
  const bool live = (holderRead && holder.liveness != HolderLiveness::kNone) || mutex == LockMutexState::kOwned;
  if (live) {
    return Failure(args, io, MO_E_LOCK_TIMEOUT,
                   L"not released: a live process holds the lock; it is released by its holder");
  }
  say.Line(L"no holder is recorded and no process of this library owns the lock's mutex: a process that does "
           L"not record itself holds it, or ended while holding it.");
  std::wstring why;
  if (!args.Has(L"force") &&
      !Confirmed(io, say, L"Release it? Only when no live process holds it.", L"release it", &why))
    return Failure(args, io, MO_E_LOCK_TIMEOUT, L"not released: " + why + L"; the lock is left as it is");
  const uint32_t released = MoReleaseAreaLock();
  if (released == MO_E_LOCK_TIMEOUT) {
    if (ReadHolder(&holder)) say.Line(L"lock: " + DescribeHolder(holder));
    return Failure(args, io, MO_E_LOCK_TIMEOUT,
                   L"not released: a live process holds the lock now; it is released by its holder");
  }
  if (released != 0) return AreaFailure(args, io, L"releasing the lock", released);
  const uint32_t after = MoProbeAreaLock(kPolicyAreaLockTimeoutMs);
  say.Line(L"released: " + std::wstring(after == 0 ? L"the lock is free now" : L"signalled, but taken again at once"));
  ListEmptySlots(say);
  return done(after == 0 ? L"released" : L"signalled, taken again at once");
}

}  // namespace quixud
