// What the chaos run and its workers agree on: the user, the lists, the
// names of each incarnation's records, and the ledger in which a worker
// notes every change before it makes it ("try ...") and once it has been
// acknowledged ("ok"), so that a worker killed at any moment leaves a
// ledger from which the state it may have left follows.
#pragma once

#include <windows.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace chaos {

constexpr wchar_t kGuid[] = L"{7C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F}";
constexpr int kWorkers = 8;

// The lists: one that every worker changes, and one of each worker's own.
// Each incarnation changes only records of its own names.
using KeyId = std::array<unsigned char, 16>;
inline KeyId ListId(int seed) {
  KeyId id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<unsigned char>(0xC0 ^ (seed * 13 + static_cast<int>(i) * 7));
  return id;
}
constexpr int kSharedList = 0;
inline int OwnList(int worker) { return 1 + worker; }
// A worker keeps at most this many of its records in each list: eight
// workers, each with one more change in flight, stay within a list's 26.
constexpr size_t kLiveRecords = 2;

// "w<worker>i<incarnation>r": the names of one incarnation's records.
inline std::wstring RecordPrefix(int worker, int incarnation) {
  return L"w" + std::to_wstring(worker) + L"i" + std::to_wstring(incarnation) + L"r";
}
// "w<worker>i": the names of all incarnations of a worker.
inline std::wstring WorkerPrefix(int worker) { return L"w" + std::to_wstring(worker) + L"i"; }

// A log line of a worker: "chaos w<worker> i<incarnation> n<number> len
// <length> " and <length> letters; its length says whether it is whole.
inline int LogPadding(int worker, long long number) { return 1 + static_cast<int>((worker * 211 + number * 97) % 700); }

// The system-wide clock by which a worker's refusals are set beside the
// run's own events.
inline long long Ticks() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// A value change that the library stored but could not publish, because the
// user map held no value of this user's (UD_LAST_ERROR_NO_VALUE): between
// the ticks before and after the call. "fail no-map <start> <end>".
struct Refusal {
  long long start;
  long long end;
};
inline std::string RefusalLine(const Refusal& r) {
  return "fail no-map " + std::to_string(r.start) + " " + std::to_string(r.end);
}

// The state a ledger shows: the records of each list (name -> value) after
// every acknowledged change, the value field likewise, and the change that
// was tried last and never acknowledged, which the worker may or may not
// have made before it died.
struct LedgerState {
  using Records = std::map<std::wstring, std::wstring>;
  std::map<int, Records> lists;  // list number -> records of this incarnation
  long long value = -1;          // the own field's last acknowledged value
  // The change in flight: its line, empty when every change was acknowledged.
  std::string inFlight;
  std::map<int, Records> listsWithInFlight;
  long long valueWithInFlight = -1;
  long long acknowledged = 0;
  std::vector<Refusal> refusals;  // refused for want of a user map, oldest first
};

// Applies one "try" line to a state: "try rec <list> add|upd|del <name>
// <value>" or "try value <n>".
inline void Apply(const std::string& line, std::map<int, LedgerState::Records>* lists, long long* value) {
  std::istringstream in(line);
  std::string word, kind;
  in >> word >> kind;
  if (kind == "value") {
    in >> *value;
    return;
  }
  int list = -1;
  std::string op, name, text;
  in >> list >> op >> name >> text;
  const std::wstring wname(name.begin(), name.end()), wtext(text.begin(), text.end());
  LedgerState::Records& records = (*lists)[list];
  if (op == "del")
    records.erase(wname);
  else
    records[wname] = wtext;
}

// Reads a ledger's text: pairs of a "try" line and "ok" (acknowledged),
// "fail" (refused) or a refusal line. Only the last "try" may lack its
// answer.
inline bool ReadLedger(const std::string& text, LedgerState* state) {
  std::istringstream in(text);
  std::string line, pending;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("try ", 0) == 0) {
      if (!pending.empty()) return false;  // a change that was neither acknowledged nor the last
      pending = line;
    } else if (line == "ok") {
      if (pending.empty()) return false;
      Apply(pending, &state->lists, &state->value);
      ++state->acknowledged;
      pending.clear();
    } else if (line == "fail") {
      // Refused: the library leaves what it refused as it was.
      if (pending.empty()) return false;
      pending.clear();
    } else if (line.rfind("fail no-map ", 0) == 0) {
      // Refused too (stored, the map unchanged), and when.
      Refusal r{};
      if (pending.empty() || std::sscanf(line.c_str(), "fail no-map %lld %lld", &r.start, &r.end) != 2) return false;
      state->refusals.push_back(r);
      pending.clear();
    } else if (!line.empty()) {
      return false;
    }
  }
  state->inFlight = pending;
  state->listsWithInFlight = state->lists;
  state->valueWithInFlight = state->value;
  if (!pending.empty()) Apply(pending, &state->listsWithInFlight, &state->valueWithInFlight);
  return true;
}

}  // namespace chaos
