// Policy map exchange with the shared policy area (module MemoryOperate).
#pragma once

#include <cstdint>

#include "QuixUserData.h"

// Moves whole policy maps into and out of the policy area. No data members.
class CPolicy {
 public:
  // Replaces the map published under type. Results: 0; 0xC31A0004 no slot;
  // 0xC31A0003 more entries than the slot holds, or a key or value longer
  // than 511 characters (nothing is written then); 0xC31A0005 status not 0;
  // or a result of CPolicyArea::Open.
  uint32_t Set(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map);
  // Adds the entries published under type to map, never overwriting a key it
  // already holds. Results: 0; 0xC31A0004; 0xC31A0005; or a result of Open.
  // Nothing is inserted on failure.
  uint32_t Get(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map);
};

// The entry points the rest of the library uses: each makes a CPolicy and
// returns the result of Set or Get unchanged.
uint32_t MoSetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, const PolicyMap* map);
uint32_t MoGetPolicy(_ACN_POLICY_TYPE type, _ACN_POLICY_STATUS status, PolicyMap* map);
