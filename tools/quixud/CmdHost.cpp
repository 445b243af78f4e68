// host: the area's owner. Creates the policy area and its lock and, on
// request, the verified identity area, and holds them until stopped.
#include <windows.h>

#include <vector>

#include <climits>
#include <cstring>
#include <cwchar>

#include "Commands.h"
#include "ConsoleIo.h"
#include "IdentityOwner.h"
#include "ObjectSecurity.h"
#include "ResultCodes.h"
#include "Text.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyArea.h"

namespace quixud {

namespace {

// The event that Ctrl-C sets. The handler runs on a thread of the system's,
// so it only reads this slot; it is cleared before the event is closed.
HANDLE volatile g_stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD /*type*/) {
  HANDLE stop = g_stopEvent;
  if (stop == nullptr) return FALSE;
  SetEvent(stop);
  return TRUE;  // handled: the host ends through its own release path
}

// Reads standard input to its end and returns: the thread's end is the
// signal. It touches nothing of the host's, so the host may end while it
// is still blocked in a read.
DWORD WINAPI DrainInput(void*) {
  StdIn in;
  std::wstring line;
  while (in.ReadLine(&line)) {
  }
  return 0;
}

struct HostOptions {
  bool policyArea = true;
  bool identity = false;
  IdentityFields fields;
  DWORD waitMs = INFINITE;
  bool watchInput = true;
};

bool ParseHostOptions(const Invocation& args, Io& io, HostOptions* o, int* exitCode) {
  const std::wstring* identity = args.Value(L"identity");
  if (identity != nullptr) {
    std::vector<uint8_t> bytes;
    if (!ParseHexUpTo(*identity, kIdBytesSize, &bytes)) {
      *exitCode = UsageFailure(args, io, L"--identity must be 1 to 64 bytes in hexadecimal digits");
      return false;
    }
    o->identity = true;
    std::memcpy(o->fields.id, bytes.data(), bytes.size());
    o->fields.idLength = static_cast<uint32_t>(bytes.size());
    o->fields.status = kStatusIdentityPresent;
  }
  const struct {
    const wchar_t* name;
    uint32_t* field;
  } numbers[] = {{L"status", &o->fields.status}, {L"work-mode", &o->fields.workMode}};
  for (const auto& n : numbers) {
    const std::wstring* text = args.Value(n.name);
    if (text == nullptr) continue;
    if (!ParseUInt32Text(*text, n.field)) {
      *exitCode = UsageFailure(args, io, std::wstring(L"--") + n.name + L" must be a 32-bit number");
      return false;
    }
    if (!o->identity) {
      *exitCode = UsageFailure(args, io, std::wstring(L"--") + n.name + L" needs --identity");
      return false;
    }
  }
  if (args.Has(L"identity-only")) {
    if (!o->identity) {
      *exitCode = UsageFailure(args, io, L"--identity-only needs --identity");
      return false;
    }
    o->policyArea = false;
  }
  const std::wstring* seconds = args.Value(L"seconds");
  if (seconds != nullptr) {
    long long s = 0;
    if (!ParseInteger(*seconds, 1, INT_MAX / 1000, &s)) {
      *exitCode = UsageFailure(args, io, L"--seconds must be a number of seconds from 1 to 2147483");
      return false;
    }
    o->waitMs = static_cast<DWORD>(s * 1000);
  }
  o->watchInput = !args.Has(L"ignore-stdin");
  return true;
}

// When some process already holds the named area: a sentence on who owns
// it. Empty when there is no area.
std::wstring ExistingAreaOwner() {
  qud::UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, /*bInheritHandle=*/FALSE, kPolicyAreaName));
  if (mapping) return L"owned by " + DescribeOwner(mapping.Get());
  if (GetLastError() == ERROR_ACCESS_DENIED) return L"its owner cannot be read (access denied)";
  return L"";
}

// What Create found in an object that existed before it and refused.
std::wstring DescribeRefusal(const PolicyAreaRefusal& r) {
  using Reason = PolicyAreaRefusal::Reason;
  const bool lock = r.object != nullptr && std::wcscmp(r.object, kPolicyAreaLockName) == 0;
  std::wstring text = std::wstring(L"the ") + (lock ? L"lock " : L"policy area ") +
                      (r.object != nullptr ? r.object : L"") + L" exists already, owned by " +
                      DescribeAccount(r.owner.empty() ? nullptr : r.owner.data()) + L": ";
  switch (r.reason) {
    case Reason::kForeignOwner:
      return text + L"its owner is not one of the area's accounts";
    case Reason::kNoAccessList:
      return text + L"it has no access list, so every account may use it";
    case Reason::kForeignAccount:
      return text + L"its access list admits " + DescribeAccount(r.account.data()) +
             L", which is not one of the area's accounts";
    case Reason::kOtherEntry:
      return text + L"its access list holds an entry that is neither an allow nor a deny entry";
    case Reason::kNone:
      break;
  }
  return text + L"refused";
}

}  // namespace

int RunHost(const Invocation& args, Io& io) {
  HostOptions o;
  int code = 0;
  if (!ParseHostOptions(args, io, &o, &code)) return code;

  // Creating over a live owner's area would share it with that owner; an
  // operator wants a host of his own.
  if (o.policyArea) {
    const std::wstring existing = ExistingAreaOwner();
    if (!existing.empty()) {
      return Failure(args, io,
                     std::wstring(L"a policy area already exists (") + kPolicyAreaName + L", " + existing +
                         L"): another owner holds it; stop that one first");
    }
  }
  // Ctrl-C is taken from the start: one that comes while the areas are
  // being created releases what was created and says so.
  qud::UniqueHandle stop(CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
  if (!stop) return Failure(args, io, L"creating the stop event: " + DescribeResult(GetLastError()));
  g_stopEvent = stop.Get();
  // A parent that ignored Ctrl-C passes that on; the host wants the key.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  CPolicyArea& area = ProcessPolicyArea();
  IdentityAreaOwner identity;
  std::vector<std::wstring> created;  // what an interrupted start releases
  const auto interrupted = [&]() {
    if (WaitForSingleObject(stop.Get(), 0) != WAIT_OBJECT_0) return false;
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_stopEvent = nullptr;
    area.Close();
    identity.Release();
    std::wstring what;
    for (const std::wstring& name : created) what += (what.empty() ? L"" : L" and ") + name;
    io.err.Line(L"host: Ctrl-C during start-up: " +
                (what.empty() ? std::wstring(L"nothing was created yet") : L"released " + what));
    return true;
  };
  if (o.policyArea) {
    // A lock (or area) that another account made first is refused: that
    // account could hold or signal the lock at will.
    PolicyAreaRefusal refusal;
    const uint32_t result = area.Create(PolicyAreaAccounts{}, &refusal);
    if (result != 0 && refusal.object != nullptr) io.err.Line(L"host: " + DescribeRefusal(refusal));
    if (result != 0) {
      SetConsoleCtrlHandler(OnConsoleControl, FALSE);
      g_stopEvent = nullptr;
      return Failure(args, io, L"creating the policy area: " + DescribeResult(result));
    }
    created.push_back(std::wstring(L"the policy area ") + kPolicyAreaName + L" and its lock");
    io.out.Line(std::wstring(L"host: policy area ") + kPolicyAreaName + L" created (" +
                Dec(CPolicyArea::kViewSize) + L" bytes), lock " + kPolicyAreaLockName +
                L"; access: local system, administrators, this user");
  }
  if (interrupted()) return kExitFailed;
  if (o.identity) {
    const uint32_t result = identity.Create(o.fields);
    if (result != 0) {
      SetConsoleCtrlHandler(OnConsoleControl, FALSE);
      g_stopEvent = nullptr;
      area.Close();
      return Failure(
          args, io,
          std::wstring(L"creating the identity area ") + kIdentityAreaName + L": " + DescribeResult(result));
    }
    created.push_back(std::wstring(L"the identity area ") + kIdentityAreaName);
    const size_t shown = o.fields.idLength;
    io.out.Line(std::wstring(L"host: identity area ") + kIdentityAreaName + L" created: status " +
                Dec(o.fields.status) + L", identity " + HexBytes(o.fields.id, shown) + L" (" +
                Dec(static_cast<long long>(shown)) + L" bytes), work mode " + Dec(o.fields.workMode));
  }
  if (interrupted()) return kExitFailed;
  qud::UniqueHandle reader;
  if (o.watchInput && StdIn().Present()) {
    reader.Reset(CreateThread(nullptr, 0, DrainInput, nullptr, 0, nullptr));
  }

  std::wstring until = L"Ctrl-C";
  if (reader) until += L", the end of standard input";
  if (o.waitMs != INFINITE) until += L", or " + Dec(o.waitMs / 1000) + L" s";
  io.out.Line(L"host: holding until " + until);

  HANDLE waits[2] = {stop.Get(), reader.Get()};
  const DWORD woke = WaitForMultipleObjects(reader ? 2 : 1, waits, /*bWaitAll=*/FALSE, o.waitMs);
  const wchar_t* why = woke == WAIT_OBJECT_0       ? L"Ctrl-C"
                       : woke == WAIT_OBJECT_0 + 1 ? L"end of standard input"
                       : woke == WAIT_TIMEOUT      ? L"time is up"
                                                   : L"wait failed";

  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_stopEvent = nullptr;
  // The owner releases without signalling the lock: the objects vanish with
  // the last handle to them.
  area.Close();
  identity.Release();
  io.out.Line(std::wstring(L"host: ") + why + L": areas released");
  return woke == WAIT_FAILED ? kExitFailed : kExitOk;
}

}  // namespace quixud
