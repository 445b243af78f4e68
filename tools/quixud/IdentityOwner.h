// The verified identity area as the agent's identity process keeps it: the
// owner creates the named block and fills it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "IdentityLayout.h"
#include "common/Win32Owners.h"

namespace quixud {

// Owns the identity area for as long as it lives.
class IdentityAreaOwner {
 public:
  // Creates the area (1024 bytes, paging-file backed) with an access list
  // that lets SYSTEM and the administrators do everything and every
  // signed-in account read, and writes the fields. 0, ERROR_ALREADY_EXISTS
  // when some process already holds an area of that name (nothing is
  // written or kept then), or the system's last error.
  uint32_t Create(const IdentityFields& fields);
  // Unmaps and closes; the area is gone once no process holds it.
  void Release() {
    view_.Reset();
    mapping_.Reset();
  }

 private:
  qud::UniqueHandle mapping_;
  qud::UniqueView view_;
};

// The area's raw fields, whatever they hold (what the library concludes
// from them is AclGetVerifiedID's). 0; ACL_E_OPEN_FAILED when the area cannot be
// opened for reading, ACL_E_MAP_FAILED when it cannot be mapped (*systemError
// receives the system's code in both cases).
uint32_t ReadIdentityFields(IdentityFields* fields, uint32_t* systemError);

}  // namespace quixud
