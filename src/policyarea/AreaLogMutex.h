// The diagnostic log's mutex (kLogMutexName) as the area's owner keeps it.
//
// Anyone may create a named mutex in the global namespace (the privilege to
// create global objects covers file mappings, not mutexes), and a writer of
// the log holds the mutex open only for one line. An outsider that created
// it first, while no writer had it open, and held it would make every
// logging call wait out its bound and drop its line. So the area's owner
// creates it in Create, with the area's access list (the one the lock event
// and the lock's mutex get), and keeps its handle in its area object for as
// long as that holds the area: from the owner's start the mutex exists and
// only the area's accounts can open it.
//
// One that exists already is checked as Create checks the lock's mutex: an
// owner among the area's accounts (a writer of ours made it before the area
// was there) and the mutex gets the area's access list; a foreign owner, or
// one this process may not open, and it is left as it is. Create's result
// does not depend on the log: the finding shows in `quixud doctor`
// (MoReadLogMutex).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/Win32Owners.h"
#include "surface/AreaSecurity.h"

namespace qud::policyarea {

// Create's log mutex: created with `attributes` (the area's), or the
// existing one once checked against `security` and given the area's access
// list; null when the existing one is foreign or cannot be opened, or none
// could be made. Never a reason for Create to fail.
qud::UniqueHandle CreateAreaLogMutex(const AreaSecurity& security, const SECURITY_ATTRIBUTES& attributes);

// Gives an object the access list of attributes' descriptor. 0, or the
// error of the call.
uint32_t SetAccessList(HANDLE object, const SECURITY_ATTRIBUTES& attributes);

}  // namespace qud::policyarea

// The log mutex measured against the area's lock event, read without
// changing either. The area's accounts are those the event's access list
// admits, and the event's owner.
enum class LogMutexState {
  kNoArea,      // no lock event to measure it against
  kMissing,     // no log mutex: no owner of the area keeps one
  kArea,        // owned by one of the area's accounts and admitting no other
  kForeign,     // owned by another account, or admitting one: its owner can hold it
  kUnreadable,  // it exists, but this account may not read its descriptor (or the event's)
};
struct LogMutexFinding {
  LogMutexState state = LogMutexState::kMissing;
  std::vector<uint8_t> owner;    // kForeign: the log mutex's owner; empty when it has none
  std::vector<uint8_t> account;  // kForeign: the first account admitted beyond the area's
};
// Results: 0, or ERROR_INVALID_PARAMETER for a null pointer.
uint32_t MoReadLogMutex(LogMutexFinding* finding);
