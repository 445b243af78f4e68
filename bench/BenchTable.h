// The benchmark's rows and their table: each row gathers the time of its
// operation over one round, and after the last round the table shows µs per
// operation (median, min and max of the rounds) and the median of the
// per-round ratios to the row's floor, measured in the same rounds.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "HeapPeak.h"

namespace qudbench {

// Microseconds from a fixed start, from the performance counter.
double NowUs();

class BenchTable {
 public:
  static constexpr size_t kNoFloor = static_cast<size_t>(-1);

  // A floor, shown as "[tag] name"; the rows timed against it name its tag.
  size_t AddFloor(const std::string& tag, const std::string& name);
  // The same floor as timed within one group: a row of its own, not shown,
  // whose calls count for the floor as well. Rows of the group are measured
  // against it, so that an operation and its floor meet the same state of
  // the area and the files (a floor costs more beside the large maps).
  size_t LocalFloor(size_t floor);
  // A heading line between rows.
  void AddSection(const std::string& title);
  // A row timed against floor (a floor's index), or one without (kNoFloor).
  // Returns the row's index.
  size_t Add(const std::string& name, size_t floor = kNoFloor);
  // A row that shows the timings of row against another floor (timed in
  // the same rounds); it is never timed itself.
  size_t AddAgainst(const std::string& name, size_t row, size_t floor);

  // Times one call of op, which answers whether the operation gave the
  // result it should; a wrong result is reported and ends the run. The
  // row also keeps the library's heap high-water mark of its calls.
  template <typename Op>
  bool Time(size_t row, Op&& op) {
    ResetHeapPeak();
    const double start = NowUs();
    const bool ok = op();
    const double end = NowUs();
    const size_t heap = HeapPeakBytes();
    if (heap > rows_[row].heapPeak) rows_[row].heapPeak = heap;
    for (size_t r = row; r != kNoFloor; r = rows_[r].parent) {
      rows_[r].roundUs += end - start;
      ++rows_[r].roundCalls;
    }
    if (!ok) Fail(row);
    return ok;
  }

  // Closes the round: every row timed in it gets its µs per call.
  void EndRound();
  // Forgets the round so far (warm-up).
  void DiscardRound();
  void Print() const;
  const std::string& FailedRow() const { return failed_; }

 private:
  struct Row {
    std::string name;
    size_t floor;
    std::string tag;
    bool heading;
    size_t parent;  // a local floor's floor, else kNoFloor
    double roundUs = 0;
    long roundCalls = 0;
    std::vector<double> usPerRound;  // NaN for a round the row was not timed in
    size_t sameAs = kNoFloor;  // AddAgainst: the row whose timings it shows
    size_t heapPeak = 0;       // bytes, the most of any call
  };
  void Fail(size_t row);

  std::vector<Row> rows_;
  std::string failed_;
};

}  // namespace qudbench
