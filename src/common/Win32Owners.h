// One move-only owner per kind of Win32 resource. Wrap a raw handle on the
// line that returns it; read GetLastError() before any owner is released.
#pragma once

#include <windows.h>

#include <utility>

namespace qud {

// A kernel handle whose invalid value is null (events, mappings).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE Release() { return std::exchange(h_, nullptr); }
  void Reset(HANDLE h = nullptr) {
    if (h_ != nullptr) {
      // Closing must not clobber an error code the caller is about to read.
      const DWORD saved = GetLastError();
      CloseHandle(h_);
      SetLastError(saved);
    }
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A file handle whose invalid value is INVALID_HANDLE_VALUE.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(HANDLE h) : h_(h) {}
  ~UniqueFile() { Reset(); }
  UniqueFile(UniqueFile&& o) noexcept : h_(o.Release()) {}
  UniqueFile& operator=(UniqueFile&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;

  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE) {
      const DWORD saved = GetLastError();
      CloseHandle(h_);
      SetLastError(saved);
    }
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A mapped view of a file mapping, unmapped on destruction.
class UniqueView {
 public:
  UniqueView() = default;
  explicit UniqueView(void* p) : p_(p) {}
  ~UniqueView() { Reset(); }
  UniqueView(UniqueView&& o) noexcept : p_(o.Release()) {}
  UniqueView& operator=(UniqueView&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueView(const UniqueView&) = delete;
  UniqueView& operator=(const UniqueView&) = delete;

  void* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void* Release() { return std::exchange(p_, nullptr); }
  void Reset(void* p = nullptr) {
    if (p_ != nullptr) {
      const DWORD saved = GetLastError();
      UnmapViewOfFile(p_);
      SetLastError(saved);
    }
    p_ = p;
  }

 private:
  void* p_ = nullptr;
};

}  // namespace qud
