// The second process of the policy area tests.
//
//   hold <ready event> <ms> [marker]
//       Opens the area (taking its lock), signals the ready event and holds
//       the lock for <ms> milliseconds, 0 meaning until killed, then closes.
//       With "marker" it writes 16 bytes at 0x18800, outside every data
//       region, and exits with 3 if they were changed while it held the lock.
//   own <ready event> <go event>
//       Creates the area in the process-wide object, publishes {"owner":
//       "helper"} under type 165, signals ready, waits for go and returns
//       from main, leaving the release to the library's unload.
//   exchange <stats file> <writer> <rounds>
//       Publishes ExchangeMap(writer, round) under type 165 and reads type 165
//       back, <rounds> times. Every map read must be one some writer
//       published, whole. Writes "reads <n> foreign <m> bad <b>" to the stats
//       file and exits with 0 when no read was bad and no operation failed.
//   publish <ready event> <type>
//       Publishes GenerationMap(1), GenerationMap(2), ... under <type> for
//       ever, signalling the ready event after the first: the process is
//       killed at some moment of its loop.
//   race <counter mapping> <go event> <stats file> <holds>
//       Waits for the go event, then takes the area <holds> times (one Open
//       each, never retried), and inside each hold increments the shared
//       counter in the named mapping, keeps the lock 20 ms and decrements
//       it. Writes "takeovers T most M holds H failed F".
//   take [<held event> <release event>]
//       Takes the area's lock itself, without the library (so no holder is
//       recorded), as another agent process may hold it. With the events:
//       signals held, waits (at most 60 s) for release, then releases the
//       lock. Without: prints "taken" and keeps the lock until killed, as a
//       process that dies holding it leaves it.
//   stop <ready event> <before|after> <call> <n>
//       Publishes GenerationMap(1) under type 165, and stops for good before
//       or after the n-th call (from 1) of one of the lock's system calls
//       (waitAll, waitOne, setEvent, releaseMutex, mapView), signalling the
//       ready event there: the test kills the process exactly between two
//       of the lock's calls ("holding": once its Open has recorded it). With
//       "in" for before|after it signals just
//       before the call and makes it: the test kills it inside the call.
//   --no-mutex <mode> ...
//       Any mode above as a process that finds no mutex of the lock and may
//       not create one: the lock is the event and the record alone.
// Exit codes: 0 success, 1 usage, 2 area operation failed, 3 check failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ExchangeMaps.h"
#include "NoMutexCalls.h"
#include "common/Win32Owners.h"
#include "policyarea/Policy.h"
#include "policyarea/PolicyArea.h"

namespace {

constexpr size_t kMarkerOffset = 0x18800;
constexpr size_t kMarkerSize = 16;
constexpr uint8_t kMarkerByte = 0xA5;

bool Signal(const wchar_t* name) {
  const qud::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  return event && SetEvent(event.Get()) != FALSE;
}

int Hold(const wchar_t* ready, DWORD ms, bool marker) {
  CPolicyArea area;
  if (area.Open() != 0) return 2;
  uint8_t* bytes = area.View() + kMarkerOffset;
  if (marker) std::memset(bytes, kMarkerByte, kMarkerSize);
  if (!Signal(ready)) return 2;
  Sleep(ms == 0 ? INFINITE : ms);
  bool intact = true;
  if (marker) {
    for (size_t i = 0; i < kMarkerSize; ++i) intact = intact && bytes[i] == kMarkerByte;
  }
  area.Close();
  return intact ? 0 : 3;
}

int Own(const wchar_t* ready, const wchar_t* go) {
  if (ProcessPolicyArea().Create() != 0) return 2;
  const PolicyMap map{{L"owner", L"helper"}};
  if (MoSetPolicy(static_cast<_ACN_POLICY_TYPE>(165), ACN_POLICY_STATUS_NORMAL, &map) != 0) return 2;
  const qud::UniqueHandle goEvent(OpenEventW(SYNCHRONIZE, FALSE, go));
  if (!goEvent || !Signal(ready)) return 2;
  const DWORD waited = WaitForSingleObject(goEvent.Get(), 60000);
  return waited == WAIT_OBJECT_0 ? 0 : 2;
}

int Exchange(const wchar_t* statsFile, int writer, int rounds) {
  const auto type = static_cast<_ACN_POLICY_TYPE>(165);
  int reads = 0, foreign = 0, bad = 0, failed = 0;
  for (int round = 0; round < rounds; ++round) {
    const PolicyMap published = exchange::ExchangeMap(writer, round);
    if (MoSetPolicy(type, ACN_POLICY_STATUS_NORMAL, &published) != 0) ++failed;
    PolicyMap read;
    if (MoGetPolicy(type, ACN_POLICY_STATUS_NORMAL, &read) != 0) {
      ++failed;
      continue;
    }
    ++reads;
    int readWriter = 0;
    if (!exchange::IsPublishedMap(read, &readWriter)) {
      ++bad;
      std::fprintf(stderr, "writer %d round %d: torn map of %u entries\n", writer, round,
                   static_cast<unsigned>(read.size()));
    } else if (readWriter != writer) {
      ++foreign;
    }
  }
  FILE* out = _wfopen(statsFile, L"w");
  if (out != nullptr) {
    std::fprintf(out, "reads %d foreign %d bad %d failed %d\n", reads, foreign, bad, failed);
    std::fclose(out);
  }
  if (failed != 0) return 2;
  return bad == 0 ? 0 : 3;
}

int Publish(const wchar_t* ready, int type) {
  bool signalled = false;
  for (int generation = 1;; ++generation) {
    const PolicyMap map = exchange::GenerationMap(generation);
    if (MoSetPolicy(static_cast<_ACN_POLICY_TYPE>(type), ACN_POLICY_STATUS_NORMAL, &map) != 0) return 2;
    if (!signalled && !Signal(ready)) return 2;
    signalled = true;
  }
}

// The stop: which call, before or after it, and how many of its calls so far.
enum class Call { kWaitAll, kWaitOne, kSetEvent, kReleaseMutex, kMapView, kNone };
struct Stop {
  Call call = Call::kNone;
  bool after = false;
  bool inside = false;
  int n = 0;
  int seen = 0;
  const wchar_t* ready = nullptr;
};
Stop g_stop;

void StopHere() {
  Signal(g_stop.ready);
  Sleep(INFINITE);
}
// Around each call of the seam: counts the stop's call and stops there.
void Before(Call call) {
  if (call != g_stop.call || ++g_stop.seen != g_stop.n) return;
  if (g_stop.inside)
    Signal(g_stop.ready);
  else if (!g_stop.after)
    StopHere();
}
void After(Call call) {
  if (call == g_stop.call && g_stop.seen == g_stop.n && g_stop.after) StopHere();
}

DWORD WINAPI StopWaitAll(DWORD count, const HANDLE* handles, BOOL all, DWORD ms) {
  Before(Call::kWaitAll);
  const DWORD waited = WaitForMultipleObjects(count, handles, all, ms);
  After(Call::kWaitAll);
  return waited;
}
DWORD WINAPI StopWaitOne(HANDLE handle, DWORD ms) {
  Before(Call::kWaitOne);
  const DWORD waited = WaitForSingleObject(handle, ms);
  After(Call::kWaitOne);
  return waited;
}
BOOL WINAPI StopSetEvent(HANDLE event) {
  Before(Call::kSetEvent);
  const BOOL done = SetEvent(event);
  After(Call::kSetEvent);
  return done;
}
BOOL WINAPI StopReleaseMutex(HANDLE mutex) {
  Before(Call::kReleaseMutex);
  const BOOL done = ReleaseMutex(mutex);
  After(Call::kReleaseMutex);
  return done;
}
LPVOID WINAPI StopMapView(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T size) {
  Before(Call::kMapView);
  void* view = MapViewOfFile(mapping, access, high, low, size);
  After(Call::kMapView);
  return view;
}

int StopAt(const wchar_t* ready, const wchar_t* when, const wchar_t* call, int n) {
  const struct {
    const wchar_t* name;
    Call call;
  } calls[] = {{L"waitAll", Call::kWaitAll},
               {L"waitOne", Call::kWaitOne},
               {L"setEvent", Call::kSetEvent},
               {L"releaseMutex", Call::kReleaseMutex},
               {L"mapView", Call::kMapView}};
  g_stop.ready = ready;
  if (std::wcscmp(call, L"holding") == 0) {
    // Holding, recorded: between the record and its clearing there is no
    // call of the lock's.
    CPolicyArea area;
    if (area.Open() != 0) return 2;
    StopHere();
  }
  for (const auto& c : calls)
    if (std::wcscmp(c.name, call) == 0) g_stop.call = c.call;
  if (g_stop.call == Call::kNone || n < 1) return 1;
  g_stop.after = std::wcscmp(when, L"after") == 0;
  g_stop.inside = std::wcscmp(when, L"in") == 0;
  g_stop.n = n;
  g_stop.ready = ready;
  AreaLockCalls& table = AreaLockCallTable();
  table.waitForMultipleObjects = &StopWaitAll;
  table.waitForSingleObject = &StopWaitOne;
  table.setEvent = &StopSetEvent;
  table.releaseMutex = &StopReleaseMutex;
  table.mapViewOfFile = &StopMapView;
  const PolicyMap map = exchange::GenerationMap(1);
  return MoSetPolicy(static_cast<_ACN_POLICY_TYPE>(165), ACN_POLICY_STATUS_NORMAL, &map) == 0 ? 0 : 2;
}

int Race(const wchar_t* counterName, const wchar_t* go, const wchar_t* statsFile, int holds) {
  const qud::UniqueHandle counterMapping(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, counterName));
  if (!counterMapping) return 2;
  const qud::UniqueView counterView(MapViewOfFile(counterMapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
  auto* counter = static_cast<volatile LONG*>(counterView.Get());
  const qud::UniqueHandle goEvent(OpenEventW(SYNCHRONIZE, FALSE, go));
  if (counter == nullptr || !goEvent || WaitForSingleObject(goEvent.Get(), 60000) != WAIT_OBJECT_0) return 2;
  int takeovers = 0, held = 0, failed = 0;
  LONG most = 0;
  for (int hold = 0; hold < holds; ++hold) {
    CPolicyArea area;
    // One Open each, never retried: every waiter of a death recovers.
    if (area.Open() != 0) {
      ++failed;
      continue;
    }
    ++held;
    if (area.TookOver()) ++takeovers;
    const LONG inside = InterlockedIncrement(counter);
    if (inside > most) most = inside;
    Sleep(20);
    InterlockedDecrement(counter);
    area.Close();
  }
  FILE* out = _wfopen(statsFile, L"w");
  if (out != nullptr) {
    std::fprintf(out, "takeovers %d most %ld holds %d failed %d\n", takeovers, static_cast<long>(most), held, failed);
    std::fclose(out);
  }
  if (held != holds) return 2;
  return most <= 1 ? 0 : 3;
}

}  // namespace

int Take(const wchar_t* held, const wchar_t* release) {
  qud::UniqueHandle lock(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE,
                                    kPolicyAreaLockName));
  if (!lock) {
    std::printf("no lock: %lu\n", GetLastError());
    return 2;
  }
  qud::UniqueHandle releaseEvent;
  if (release != nullptr) {
    releaseEvent.Reset(OpenEventW(SYNCHRONIZE, FALSE, release));
    if (!releaseEvent) return 2;
  }
  if (WaitForSingleObject(lock.Get(), 10000) != WAIT_OBJECT_0) {
    std::printf("busy\n");
    return 2;
  }
  if (release == nullptr) {
    std::printf("taken\n");
    std::fflush(stdout);
    Sleep(INFINITE);  // the test kills this process: the lock stays taken
  }
  if (!Signal(held)) return 2;
  const DWORD waited = WaitForSingleObject(releaseEvent.Get(), 60000);
  SetEvent(lock.Get());
  return waited == WAIT_OBJECT_0 ? 0 : 2;
}

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"--no-mutex") == 0) {
    areatest::TakeWithoutMutex();
    ++argv;
    --argc;
  }
  if (argc == 6 && std::wcscmp(argv[1], L"stop") == 0) return StopAt(argv[2], argv[3], argv[4], _wtoi(argv[5]));
  if (argc >= 4 && std::wcscmp(argv[1], L"hold") == 0)
    return Hold(argv[2], static_cast<DWORD>(_wtoi(argv[3])), argc >= 5 && std::wcscmp(argv[4], L"marker") == 0);
  if (argc == 4 && std::wcscmp(argv[1], L"own") == 0) return Own(argv[2], argv[3]);
  if (argc == 2 && std::wcscmp(argv[1], L"take") == 0) return Take(nullptr, nullptr);
  if (argc == 4 && std::wcscmp(argv[1], L"take") == 0) return Take(argv[2], argv[3]);
  if (argc == 5 && std::wcscmp(argv[1], L"exchange") == 0)
    return Exchange(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
  if (argc == 6 && std::wcscmp(argv[1], L"race") == 0) return Race(argv[2], argv[3], argv[4], _wtoi(argv[5]));
  if (argc == 4 && std::wcscmp(argv[1], L"publish") == 0) return Publish(argv[2], _wtoi(argv[3]));
  return 1;
}
