// The holder record in a mapped area (layout in PolicyAreaFormat.h): read,
// written and claimed with interlocked operations, and what can be said of
// the process it names.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "policyarea/AreaLock.h"

// What can be said of the process a holder word names.
enum class HolderLiveness { kNone, kAlive, kDead, kUnknown };

namespace qud::policyarea {

// An atomic 64-bit read of the holder word.
uint64_t ReadHolderWord(uint8_t* view);
// This process's holder word: its id and the low 32 bits of its creation time.
uint64_t OwnHolderWord();
// Dead only when certain: no process has the id, the process with the id
// was created at another time (the id was reused), or it has exited.
HolderLiveness LivenessOf(uint64_t word);
bool HeaderValid(const uint8_t* view, size_t size);
// Starts the record of a holder that has just taken the lock: the word
// first, in one interlocked store, then the rest. Only in an area of this
// format. False when nothing was recorded.
bool StartRecord(uint8_t* view, size_t size, uint64_t own);
// Claims the record from `seen` (a dead holder's word, or 0) to this
// process's with one compare-and-exchange: of many claimers exactly one
// wins, and starts its own record. *found says what the dead holder left.
bool ClaimRecord(uint8_t* view, size_t size, uint64_t seen, AreaTakeover* found);
// Zeroes the record if it still holds `own`, the word last.
void ClearHolder(uint8_t* view, uint64_t own);

}  // namespace qud::policyarea
