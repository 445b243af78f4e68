#include "HeapPeak.h"

#include <malloc.h>

#include <cstring>
#include <new>

namespace qudbench {

namespace {

// Signed: blocks allocated before the watch began may be freed under it.
long long g_live = 0;
long long g_base = 0;
long long g_peak = 0;

void Allocated(void* p) {
  if (p == nullptr) return;
  g_live += static_cast<long long>(_msize(p));
  if (g_live > g_peak) g_peak = g_live;
}
void Freeing(void* p) {
  if (p != nullptr) g_live -= static_cast<long long>(_msize(p));
}

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
using NewFn = void* (*)(size_t);
using NewNothrowFn = void* (*)(size_t, const std::nothrow_t&);
using DeleteFn = void (*)(void*);
using SizedDeleteFn = void (*)(void*, size_t);

MallocFn g_malloc;
CallocFn g_calloc;
ReallocFn g_realloc;
FreeFn g_free;
NewFn g_new, g_newArray;
NewNothrowFn g_newNothrow, g_newArrayNothrow;
DeleteFn g_delete, g_deleteArray;
SizedDeleteFn g_sizedDelete, g_sizedDeleteArray;

// The wrappers: the original call, counted.
template <auto* Original, typename... Args>
void* CountedAllocation(Args... args) {
  void* p = (*Original)(args...);
  Allocated(p);
  return p;
}
template <auto* Original, typename... Args>
void CountedRelease(void* p, Args... args) {
  Freeing(p);
  (*Original)(p, args...);
}
void* CountedRealloc(void* old, size_t n) {
  const long long before = old != nullptr ? static_cast<long long>(_msize(old)) : 0;
  void* p = g_realloc(old, n);
  if (p == nullptr && n != 0) return p;  // the old block stays
  g_live -= before;
  Allocated(p);
  return p;
}

struct Hook {
  const char* name;  // as the module imports it
  void** original;
  void* wrapper;
};
template <typename Fn>
Hook MakeHook(const char* name, Fn* original, Fn wrapper) {
  return Hook{name, reinterpret_cast<void**>(original), reinterpret_cast<void*>(wrapper)};
}

}  // namespace

bool WatchLibraryHeap(HMODULE library) {
  using Nothrow = const std::nothrow_t&;
  const Hook hooks[] = {
      MakeHook("malloc", &g_malloc, &CountedAllocation<&g_malloc, size_t>),
      MakeHook("calloc", &g_calloc, &CountedAllocation<&g_calloc, size_t, size_t>),
      MakeHook("realloc", &g_realloc, &CountedRealloc),
      MakeHook("free", &g_free, &CountedRelease<&g_free>),
      MakeHook("_Znwj", &g_new, &CountedAllocation<&g_new, size_t>),
      MakeHook("_Znaj", &g_newArray, &CountedAllocation<&g_newArray, size_t>),
      MakeHook("_ZnwjRKSt9nothrow_t", &g_newNothrow,
               &CountedAllocation<&g_newNothrow, size_t, Nothrow>),
      MakeHook("_ZnajRKSt9nothrow_t", &g_newArrayNothrow,
               &CountedAllocation<&g_newArrayNothrow, size_t, Nothrow>),
      MakeHook("_ZdlPv", &g_delete, &CountedRelease<&g_delete>),
      MakeHook("_ZdaPv", &g_deleteArray, &CountedRelease<&g_deleteArray>),
      MakeHook("_ZdlPvj", &g_sizedDelete, &CountedRelease<&g_sizedDelete, size_t>),
      MakeHook("_ZdaPvj", &g_sizedDeleteArray, &CountedRelease<&g_sizedDeleteArray, size_t>),
  };
  auto* base = reinterpret_cast<unsigned char*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (library == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return false;
  int patched = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    if (d->OriginalFirstThunk == 0) continue;  // no names to go by
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Hook& h : hooks) {
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), h.name) != 0) continue;
        DWORD old = 0;
        if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
        *h.original = reinterpret_cast<void*>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(h.wrapper);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        ++patched;
      }
    }
  }
  return patched > 0;
}

void ResetHeapPeak() {
  g_base = g_live;
  g_peak = g_live;
}

size_t HeapPeakBytes() { return static_cast<size_t>(g_peak - g_base); }

}  // namespace qudbench
