// The heap high-water mark of QuixUserData.dll's own allocations.
//
// WatchLibraryHeap points the library's imports of the C run-time's
// allocation functions and of operator new and delete (its import address
// table) at counting wrappers, so that every block the library allocates is
// counted, by the size the run-time gives it, while it lives. Blocks that the
// system allocates inside the Win32 calls the library makes are not counted.
// Not thread-safe: the benchmark calls the library from one thread.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qudbench {

// False when the module's imports could not be rewritten.
bool WatchLibraryHeap(HMODULE library);
// From now on, the high-water mark counts from the bytes live now.
void ResetHeapPeak();
// The most bytes live at once since ResetHeapPeak, beyond those live then.
size_t HeapPeakBytes();

}  // namespace qudbench
