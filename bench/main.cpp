// quixud_bench: each operation of the library against its floor, the least
// the system must do for it, timed in one process and one run, interleaved
// over several rounds. Not a test: it asserts nothing about speed. Beside
// the times, each row shows the most heap that the library's own blocks took
// at once in any one of its calls (HeapPeak.h).
//
//   quixud_bench [--rounds N] [--iterations N] [--record-iterations N] [--only TEXT]
//
// The defaults come from QUD_BENCH_ROUNDS (7), QUD_BENCH_ITERATIONS (200, per
// round, for the groups that use the policy area) and
// QUD_BENCH_RECORD_ITERATIONS (60, for the record lists). --only keeps the
// groups whose name holds TEXT ("map 16", "items", "map 128", "map 512", "fallback",
// "exchange", "arealock", "arealog", "records 100", "records 1", "records 4096", "calls"). Exits 0 when every
// operation gave its expected result, 1 when the world could not be set up,
// 2 when an operation failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchGroup.h"
#include "BenchTable.h"
#include "BenchWorld.h"
#include "HeapPeak.h"
#include "QuixUserData.h"

namespace {

struct Settings {
  int rounds = 7;
  int iterations = 200;
  int recordIterations = 60;
  std::string only;
};

int FromEnv(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

bool Parse(int argc, char** argv, Settings* s) {
  s->rounds = FromEnv("QUD_BENCH_ROUNDS", s->rounds);
  s->iterations = FromEnv("QUD_BENCH_ITERATIONS", s->iterations);
  s->recordIterations = FromEnv("QUD_BENCH_RECORD_ITERATIONS", s->recordIterations);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int* number = arg == "--rounds"              ? &s->rounds
                  : arg == "--iterations"        ? &s->iterations
                  : arg == "--record-iterations" ? &s->recordIterations
                                                 : nullptr;
    if (number != nullptr && hasValue && std::atoi(argv[i + 1]) > 0) {
      *number = std::atoi(argv[++i]);
    } else if (arg == "--only" && hasValue) {
      s->only = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

class Instance {
 public:
  Instance() { UdCreateUDataInstance(&data_); }
  ~Instance() { UdDeleteUDataInstance(data_); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  IUData* Get() const { return data_; }

 private:
  IUData* data_ = nullptr;
};

// One round of every group; false at the first operation that failed.
bool RunRound(qudbench::Groups& groups, int mapIterations, int recordIterations) {
  for (auto& group : groups) {
    if (!group->SetUp()) {
      std::printf("set-up of group \"%s\" failed\n", group->Name().c_str());
      return false;
    }
    const int n = group->Records() ? recordIterations : mapIterations;
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) ok = group->Iterate();
    group->TearDown();
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // One of the arealog group's logging processes.
  if (argc == 5 && std::strcmp(argv[1], "--log-loop") == 0) {
    const auto wide = [](const char* text) { return std::wstring(text, text + std::strlen(text)); };
    return qudbench::RunLogLoop(wide(argv[2]).c_str(), wide(argv[3]).c_str(), wide(argv[4]).c_str());
  }
  Settings s;
  if (!Parse(argc, argv, &s)) {
    std::fprintf(stderr,
                 "usage: quixud_bench [--rounds N] [--iterations N] [--record-iterations N] [--only TEXT]\n");
    return 1;
  }
  qudbench::BenchWorld world;
  if (!world.Problem().empty()) {
    std::fwprintf(stderr, L"quixud_bench: %ls\n", world.Problem().c_str());
    return 1;
  }
  Instance data;
  if (data.Get() == nullptr) return 1;
  if (!qudbench::WatchLibraryHeap(GetModuleHandleW(L"QuixUserData.dll"))) {
    std::fprintf(stderr, "quixud_bench: the library's heap cannot be watched\n");
    return 1;
  }

  qudbench::BenchTable table;
  table.AddSection("floors");
  const qudbench::Floors floors{
      table.AddFloor("A", "floor: area sequence"),
      table.AddFloor("B", "floor: identity-area read + area sequence"),
      table.AddFloor("C", "floor: area sequence + store call"),
      table.AddFloor("D", "floor: durable record write, no access-list copy"),
      table.AddFloor("E", "floor: area sequence reading the records"),
      table.AddFloor("F", "floor: E with views of first block + region"),
      table.AddFloor("G", "floor: identity-area read + F"),
      table.AddFloor("H", "floor: F + store call"),
  };
  qudbench::Groups all, groups;
  qudbench::AddMapGroups(table, floors, &all);
  qudbench::AddExchangeGroup(table, floors, &all);
  qudbench::AddAreaLockGroup(table, floors, &all);
  qudbench::AddLogLoadGroup(table, &all);
  qudbench::AddRecordGroups(table, floors, data.Get(), world.RecordDir(), &all);
  qudbench::AddCallGroup(table, world.RecordDir(), &all);
  for (auto& group : all) {
    if (s.only.empty() || group->Name().find(s.only) != std::string::npos) groups.push_back(std::move(group));
  }
  if (groups.empty()) {
    std::fprintf(stderr, "quixud_bench: no group matches \"%s\"\n", s.only.c_str());
    return 1;
  }

  std::printf("quixud_bench: %d rounds; per round %d iterations of each area group, %d of each record group\n",
              s.rounds, s.iterations, s.recordIterations);
  std::fflush(stdout);
  // A short warm-up round first: first calls create files and fault in code.
  bool ok = RunRound(groups, 3, 3);
  table.DiscardRound();
  for (int r = 0; ok && r < s.rounds; ++r) {
    ok = RunRound(groups, s.iterations, s.recordIterations);
    table.EndRound();
  }
  if (!ok) {
    std::printf("an operation gave a wrong result: %s\n", table.FailedRow().c_str());
    return 2;
  }
  table.Print();
  return 0;
}
