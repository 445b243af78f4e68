// A group of rows timed together: in every round its set-up runs untimed,
// then its iterations, each timing every row of the group (and the floors
// they are measured against) once, in turn, then its tear-down.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "QuixUserData.h"

namespace qudbench {

// The floors every group may time, as rows of the table.
struct Floors {
  size_t area;           // [A] the area sequence
  size_t identityArea;   // [B] the identity-area read + the area sequence
  size_t areaStore;      // [C] the area sequence + the store call
  size_t recordWrite;    // [D] the durable record write
  size_t areaReading;    // [E] the area sequence reading the map's records
  size_t fallback;       // [F] E with the first block's and the region's views
  size_t fallbackIdentity;  // [G] the identity-area read + F
  size_t fallbackStore;  // [H] F + the store call
};

// A group's own copies of the floors (BenchTable::LocalFloor).
inline Floors LocalFloors(BenchTable& table, const Floors& floors) {
  return Floors{table.LocalFloor(floors.area), table.LocalFloor(floors.identityArea),
                table.LocalFloor(floors.areaStore), table.LocalFloor(floors.recordWrite),
                table.LocalFloor(floors.areaReading), table.LocalFloor(floors.fallback),
                table.LocalFloor(floors.fallbackIdentity), table.LocalFloor(floors.fallbackStore)};
}

// One timed call of a row.
struct Step {
  size_t row;
  std::function<bool()> op;
};

// Runs steps that come in pairs (a floor and its operation), each pair in
// its order when flip is false and the other way round when it is true, so
// that neither side always meets the state that the other leaves. False at
// the first step that gave a wrong result.
inline bool RunPairs(BenchTable& table, const std::vector<Step>& steps, bool flip) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const size_t k = flip ? (i % 2 == 0 ? i + 1 : i - 1) : i;
    if (!table.Time(steps[k].row, steps[k].op)) return false;
  }
  return true;
}

class BenchGroup {
 public:
  virtual ~BenchGroup() = default;
  virtual std::string Name() const = 0;
  // Record groups run the record iterations, map groups the others.
  virtual bool Records() const { return false; }
  virtual bool SetUp() = 0;
  // One iteration; false when an operation gave a wrong result.
  virtual bool Iterate() = 0;
  // Undoes what SetUp did to the process for this group alone.
  virtual void TearDown() {}
};

using Groups = std::vector<std::unique_ptr<BenchGroup>>;

// GetUserInfo, GetValue and SetValue on a user map of `entries` entries, and
// GetPolicyItemList once (addItems), each beside its floors.
void AddMapGroups(BenchTable& table, const Floors& floors, Groups* groups);
// The owner's map exchange alone: MoSetPolicy and MoGetPolicy of 512
// entries with texts of 511 characters.
void AddExchangeGroup(BenchTable& table, const Floors& floors, Groups* groups);
// CPolicyArea's Open and Close against the same calls bare, in the order
// before the holder record moved next to the wait and in today's.
void AddAreaLockGroup(BenchTable& table, const Floors& floors, Groups* groups);
// CPolicyArea's Open and Close while 8 processes log in a loop, against the
// same with them idle (LogLoadCases.cpp).
void AddLogLoadGroup(BenchTable& table, Groups* groups);
// The loop of one of those processes: releases ready once, then logs while
// go is set, until stop is.
int RunLogLoop(const wchar_t* readyName, const wchar_t* goName, const wchar_t* stopName);
// AddRecord, DelRecord, UpdateRecordValue and GetRecords on lists of 100, 1
// and 4096 records.
void AddRecordGroups(BenchTable& table, const Floors& floors, IUData* data, const std::wstring& recordDir,
                     Groups* groups);

// Single calls that the operations and floors are made of, each alone, on
// files of their own in dir.
void AddCallGroup(BenchTable& table, const std::wstring& dir, Groups* groups);

}  // namespace qudbench
