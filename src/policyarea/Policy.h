// Policy map exchange with the shared policy area (module MemoryOperate).
//
// Each call is one area operation: it opens the area, holds its system-wide
// lock for the whole copy (at most 1000 ms of waiting for it, see
// PolicyArea.h), and releases lock, view and handles before it returns, on
// every path. A Get followed by a Set is two operations: another process may
// publish under the type in between; Update reads, changes and publishes
// under one hold of the lock instead. The caller's map must not change while
// a call runs.
//
// A publication sets the type's count to 0 before its records are written
// and to the map's size after: a writer killed part way leaves the type with
// an empty map, never a mix of two maps.
//
// In a process that cannot map the whole area (PolicyArea.h), the step that
// finds the slot's region maps the region alone; if that fails, its
// last-error code is the result where MO_E_NO_REGION would otherwise be checked.
//
// A record holds a key and a value of at most 511 characters each (512
// UTF-16 code units with the terminator). Set refuses a map with a longer key
// or value whole, with MO_E_TOO_MANY_ENTRIES, before anything is written: cutting the
// text would lose data and could merge two keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "QuixUserData.h"

// The records published under a type as a map read would take them, seen in
// place while the area is held (CPolicy::Read): what a read needs of a map,
// without building one. Valid only inside the read function it is given to.
class PolicyRecords {
 public:
  // A record's text as read is at most its field's 512 units (a field
  // without a terminator is read whole); a buffer of this many characters
  // holds any of them with a terminator.
  static constexpr size_t kTextCapacity = 513;

  PolicyRecords(const uint8_t* region, size_t regionSize, size_t count)
      : region_(region), regionSize_(regionSize), count_(count) {}
  // The number of records read: at most the slot's count and capacity. 0
  // exactly when a map read would give an empty map.
  size_t Count() const { return count_; }
  // The first record whose key is key (exact, by code units): the entry that
  // a map read holds under key. Count() when there is none.
  size_t Find(const wchar_t* key) const;
  // Copies record i's value (i below Count()) into out, which holds capacity
  // characters: cut to capacity - 1 and terminated. Returns its length.
  size_t CopyValue(size_t i, wchar_t* out, size_t capacity) const;

 private:
  const uint8_t* region_;
  size_t regionSize_;
  size_t count_;
};

// Moves whole policy maps into and out of the policy area. No data members.
class CPolicy {
 public:
  // Replaces the map published under type; the map is only read. Results, in
  // the order checked: a result of CPolicyArea::Open; MO_E_NO_SLOT no slot;
  // MO_E_TOO_MANY_ENTRIES more entries than the slot holds, or a key or value longer
  // than 511 characters; MO_E_NO_REGION status not 0; 0. A failed Set leaves
  // the published map as it was. ERROR_INVALID_PARAMETER for a null map.
  uint32_t Set(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map);
  // Adds the entries published under type to map, never overwriting a key it
  // already holds. Results, in the order checked: a result of Open;
  // MO_E_NO_SLOT; MO_E_NO_REGION; 0 (also when nothing was published). Reads at
  // most min(count, capacity) records, only from a region wholly inside the
  // area. Nothing is inserted on failure. ERROR_INVALID_PARAMETER for a null
  // map, ERROR_NOT_ENOUGH_MEMORY when the entries cannot be allocated.
  uint32_t Get(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map);
  // Reads the map published under type in place: calls read once, while
  // the lock is held, with the records as a map read would take them; read
  // must not touch the area (the lock is held and not re-entrant). Results,
  // in the order checked: a result of Open; MO_E_NO_SLOT; MO_E_NO_REGION; 0.
  // read is called only with result 0. ERROR_INVALID_PARAMETER for an empty
  // read. Gives what Get gives into an empty map, and allocates nothing.
  uint32_t Read(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                const std::function<void(const PolicyRecords& records)>& read);
  // A read-modify-write of the map published under type, in one area
  // operation: reads the published map (as Get, into an empty map), calls
  // change on it while the lock is held, and publishes the changed map (as
  // Set) only when change returns 0; any other result of change is handed
  // back with nothing published. change must not touch the area (the lock
  // is held and not re-entrant). Results, in the order checked: a result of
  // Open; MO_E_NO_SLOT; MO_E_NO_REGION; ERROR_NOT_ENOUGH_MEMORY; change's result;
  // MO_E_TOO_MANY_ENTRIES for a changed map that does not fit the slot; 0.
  // ERROR_INVALID_PARAMETER for an empty change.
  uint32_t Update(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                  const std::function<uint32_t(PolicyMap* map)>& change);
  // Sets the value of one key of the map published under type, in one area
  // operation, as Update does with a change that replaces that key's value:
  // check is called first, while the lock is held, with the published
  // records (as Read gives them); any result of it other than 0 is handed
  // back with nothing published. A key that the map does not hold gives
  // ERROR_NOT_FOUND, a value over 511 characters MO_E_TOO_MANY_ENTRIES, both with
  // nothing published. When the records stand as a publication leaves them
  // (RecordsArePublished), only the value of the key's record is written,
  // between the count's store of 0 and its store of the map's size: the same
  // bytes as publishing the whole changed map. Otherwise the changed map is
  // published whole, as Update does. Results, in the order checked: a result
  // of Open; MO_E_NO_SLOT; MO_E_NO_REGION; check's result; ERROR_NOT_FOUND;
  // ERROR_NOT_ENOUGH_MEMORY; MO_E_TOO_MANY_ENTRIES; 0.
  uint32_t UpdateValue(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const wchar_t* key,
                       const wchar_t* value, const std::function<uint32_t(const PolicyRecords& records)>& check);
};

// The entry points the rest of the library uses: each makes a CPolicy and
// returns the result of Set or Get unchanged.
uint32_t MoSetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map);
uint32_t MoGetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map);
// Makes a CPolicy and returns the result of Read unchanged.
uint32_t MoReadPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                      const std::function<void(const PolicyRecords& records)>& read);
// Makes a CPolicy and returns the result of UpdateValue unchanged.
uint32_t MoUpdatePolicyValue(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const wchar_t* key,
                             const wchar_t* value,
                             const std::function<uint32_t(const PolicyRecords& records)>& check);
// Makes a CPolicy and returns the result of Update unchanged.
uint32_t MoUpdatePolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status,
                        const std::function<uint32_t(PolicyMap* map)>& change);
