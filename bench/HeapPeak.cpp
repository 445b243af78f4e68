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

void* CountedMalloc(size_t n) {
  void* p = g_malloc(n);
  Allocated(p);
  return p;
}
void* CountedCalloc(size_t n, size_t size) {
  void* p = g_calloc(n, size);
  Allocated(p);
  return p;
}
void* CountedRealloc(void* old, size_t n) {
  const long long before = old != nullptr ? static_cast<long long>(_msize(old)) : 0;
  void* p = g_realloc(old, n);
  if (p == nullptr && n != 0) return p;  // the old block stays
  g_live -= before;
  Allocated(p);
  return p;
}
void CountedFree(void* p) {
  Freeing(p);
  g_free(p);
}
void* CountedNew(size_t n) {
  void* p = g_new(n);
  Allocated(p);
  return p;
}
void* CountedNewArray(size_t n) {
  void* p = g_newArray(n);
  Allocated(p);
  return p;
}
void* CountedNewNothrow(size_t n, const std::nothrow_t& t) {
  void* p = g_newNothrow(n, t);
  Allocated(p);
  return p;
}
void* CountedNewArrayNothrow(size_t n, const std::nothrow_t& t) {
  void* p = g_newArrayNothrow(n, t);
  Allocated(p);
  return p;
}
void CountedDelete(void* p) {
  Freeing(p);
  g_delete(p);
}
void CountedDeleteArray(void* p) {
  Freeing(p);
  g_deleteArray(p);
}
void CountedSizedDelete(void* p, size_t n) {
  Freeing(p);
  g_sizedDelete(p, n);
}
void CountedSizedDeleteArray(void* p, size_t n) {
  Freeing(p);
  g_sizedDeleteArray(p, n);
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
  const Hook hooks[] = {
      MakeHook("malloc", &g_malloc, &CountedMalloc),
      MakeHook("calloc", &g_calloc, &CountedCalloc),
      MakeHook("realloc", &g_realloc, &CountedRealloc),
      MakeHook("free", &g_free, &CountedFree),
      MakeHook("_Znwj", &g_new, &CountedNew),
      MakeHook("_Znaj", &g_newArray, &CountedNewArray),
      MakeHook("_ZnwjRKSt9nothrow_t", &g_newNothrow, &CountedNewNothrow),
      MakeHook("_ZnajRKSt9nothrow_t", &g_newArrayNothrow, &CountedNewArrayNothrow),
      MakeHook("_ZdlPv", &g_delete, &CountedDelete),
      MakeHook("_ZdaPv", &g_deleteArray, &CountedDeleteArray),
      MakeHook("_ZdlPvj", &g_sizedDelete, &CountedSizedDelete),
      MakeHook("_ZdaPvj", &g_sizedDeleteArray, &CountedSizedDeleteArray),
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
