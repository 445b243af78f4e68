// One move-only owner per kind of Win32 resource, all from one template.
// Wrap a raw handle on the line that returns it; read GetLastError() before
// any owner is released (closing keeps the last-error code anyway).
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "common/LastError.h"

namespace qud {

// Owns one value of type P that is released by Close(P) unless it equals the
// invalid value kInvalid (an integer, turned into P: 0 for null handles, -1
// for INVALID_HANDLE_VALUE). Copying is deleted; moving leaves the source
// empty. Close keeps the thread's last-error code, so a caller can still read
// the code of the call that failed after its owners have gone.
template <typename P, auto Close, std::intptr_t kInvalid = 0>
class UniqueAny {
 public:
  static P Invalid() {
    if constexpr (std::is_pointer_v<P>) {
      return reinterpret_cast<P>(kInvalid);
    } else {
      return static_cast<P>(kInvalid);
    }
  }

  UniqueAny() = default;
  explicit UniqueAny(P value) : value_(value) {}
  ~UniqueAny() { Reset(); }
  UniqueAny(UniqueAny&& other) noexcept : value_(other.Release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;

  P Get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid(); }
  P Release() { return std::exchange(value_, Invalid()); }
  void Reset(P value = Invalid()) {
    if (value_ != Invalid()) {
      const KeepLastError keep;
      Close(value_);
    }
    value_ = value;
  }
  // For out-parameters: releases what is held and hands out the slot.
  P* put() {
    Reset();
    return &value_;
  }

 private:
  P value_ = Invalid();
};

namespace owners_detail {
// UnmapViewOfFile takes a const pointer; the owners hold the view as mapped.
inline void UnmapView(void* view) { UnmapViewOfFile(view); }
inline void FreeLocal(void* p) { LocalFree(p); }
}  // namespace owners_detail

// A kernel handle whose invalid value is null (events, mappings, processes).
using UniqueHandle = UniqueAny<HANDLE, &::CloseHandle>;
// A file handle whose invalid value is INVALID_HANDLE_VALUE.
using UniqueFile = UniqueAny<HANDLE, &::CloseHandle, -1>;
// A mapped view of a file mapping, unmapped on destruction.
using UniqueView = UniqueAny<void*, &owners_detail::UnmapView>;
// Memory the system allocated with LocalAlloc (SIDs, ACLs, descriptors, texts).
using UniqueLocal = UniqueAny<void*, &owners_detail::FreeLocal>;
// A directory search of FindFirstFileW.
using UniqueFind = UniqueAny<HANDLE, &::FindClose, -1>;

}  // namespace qud
