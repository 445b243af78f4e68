// The last-error code of a call that failed, read right after it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qud {

// Never 0, so that a failure cannot read as success: a call that failed
// without setting a code gives `fallback` instead.
inline uint32_t LastError(DWORD fallback = ERROR_GEN_FAILURE) {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

// Puts the thread's last-error code back when it goes out of scope. A
// destructor that calls the system declares one first, so that a caller
// still reads the code of the call that failed after its owners have gone.
class KeepLastError {
 public:
  KeepLastError() = default;
  ~KeepLastError() { SetLastError(saved_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD saved_ = GetLastError();
};

}  // namespace qud
