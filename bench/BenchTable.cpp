#include "BenchTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qudbench {

namespace {

// Needs at least one value; Print skips empty lists before it calls this. An even count averages
// the middle two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> Measured(const std::vector<double>& v) {
  std::vector<double> out;
  for (double x : v) {
    if (!std::isnan(x)) out.push_back(x);
  }
  return out;
}

}  // namespace

double NowUs() {
  static const double ticksPerUs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1e6;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticksPerUs;
}

size_t BenchTable::AddFloor(const std::string& tag, const std::string& name) {
  rows_.push_back(Row{"[" + tag + "] " + name, kNoFloor, tag, false, kNoFloor, 0, 0, {}});
  return rows_.size() - 1;
}

size_t BenchTable::Add(const std::string& name, size_t floor) {
  rows_.push_back(Row{name, floor, "", false, kNoFloor, 0, 0, {}});
  return rows_.size() - 1;
}

size_t BenchTable::AddAgainst(const std::string& name, size_t row, size_t floor) {
  rows_.push_back(Row{name, floor, "", false, kNoFloor, 0, 0, {}});
  rows_.back().sameAs = row;
  return rows_.size() - 1;
}

size_t BenchTable::LocalFloor(size_t floor) {
  rows_.push_back(Row{"", kNoFloor, rows_[floor].tag, false, floor, 0, 0, {}});
  return rows_.size() - 1;
}

void BenchTable::AddSection(const std::string& title) { rows_.push_back(Row{title, kNoFloor, "", true, kNoFloor, 0, 0, {}}); }

void BenchTable::EndRound() {
  for (Row& r : rows_) {
    r.usPerRound.push_back(r.roundCalls > 0 ? r.roundUs / static_cast<double>(r.roundCalls) : NAN);
    r.roundUs = 0;
    r.roundCalls = 0;
  }
}

void BenchTable::DiscardRound() {
  for (Row& r : rows_) {
    r.roundUs = 0;
    r.roundCalls = 0;
  }
}

void BenchTable::Fail(size_t row) {
  // A local floor has an empty name, so its parent's is reported.
  const size_t shown = rows_[row].parent != kNoFloor ? rows_[row].parent : row;
  if (failed_.empty()) failed_ = rows_[shown].name;
}

void BenchTable::Print() const {
  std::printf("%-56s %9s %9s %9s %10s  %s\n", "operation", "median", "min", "max", "heap peak",
              "to its floor");
  std::printf("%-56s %9s %9s %9s %10s  %s\n", "", "us/op", "us/op", "us/op", "KiB",
              "(median of rounds)");
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    if (r.parent != kNoFloor) continue;  // a local floor
    if (r.heading) {
      // Shown only above a row that was timed.
      size_t next = i + 1;
      while (next < rows_.size() && rows_[next].parent != kNoFloor) ++next;
      if (next < rows_.size() && !rows_[next].heading && !Measured(rows_[next].usPerRound).empty()) {
        std::printf("-- %s\n", r.name.c_str());
      }
      continue;
    }
    const std::vector<double>& perRound = r.sameAs != kNoFloor ? rows_[r.sameAs].usPerRound : r.usPerRound;
    const std::vector<double> us = Measured(perRound);
    if (us.empty()) continue;
    const size_t heap = r.sameAs != kNoFloor ? rows_[r.sameAs].heapPeak : r.heapPeak;
    std::printf("  %-54s %9.1f %9.1f %9.1f %10.1f", r.name.c_str(), Median(us),
                *std::min_element(us.begin(), us.end()), *std::max_element(us.begin(), us.end()),
                static_cast<double>(heap) / 1024);
    if (r.floor != kNoFloor) {
      const Row& f = rows_[r.floor];
      std::vector<double> ratios;
      for (size_t k = 0; k < perRound.size() && k < f.usPerRound.size(); ++k) {
        const double ratio = perRound[k] / f.usPerRound[k];
        if (!std::isnan(ratio)) ratios.push_back(ratio);
      }
      if (!ratios.empty()) std::printf("  %5.2f x [%s]", Median(ratios), f.tag.c_str());
    }
    std::printf("\n");
  }
}

}  // namespace qudbench
