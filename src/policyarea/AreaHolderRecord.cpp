// The holder record's interlocked reads and writes.
#include "policyarea/AreaHolderRecord.h"

#include "common/LittleEndian.h"
#include "common/Win32Owners.h"
#include "policyarea/PolicyAreaFormat.h"

namespace qud::policyarea {

namespace {
// The record's holder word in a mapped area, 8-byte aligned (the view is).
// Windows is little-endian, so the native word is the record's u64.
volatile LONG64* HolderWordIn(uint8_t* view) { return reinterpret_cast<volatile LONG64*>(view + kHolderOffset); }
}  // namespace

uint64_t ReadHolderWord(uint8_t* view) {
  // A compare-and-exchange with equal operands: an atomic 64-bit read.
  return static_cast<uint64_t>(InterlockedCompareExchange64(HolderWordIn(view), 0, 0));
}

uint64_t OwnHolderWord() {
  // Computed once; racing threads compute the same value.
  static volatile LONG64 cached = 0;
  const LONG64 known = InterlockedCompareExchange64(&cached, 0, 0);
  if (known != 0) return static_cast<uint64_t>(known);
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const uint64_t word = HolderWord(GetCurrentProcessId(), created.dwLowDateTime);
  InterlockedExchange64(&cached, static_cast<LONG64>(word));
  return word;
}

HolderLiveness LivenessOf(uint64_t word) {
  if (word == 0) return HolderLiveness::kNone;
  if (word == OwnHolderWord()) return HolderLiveness::kAlive;  // another thread of ours
  const uint32_t processId = HolderProcessId(word);
  if (processId == 0) return HolderLiveness::kUnknown;  // the idle process: no holder of ours
  qud::UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, /*bInheritHandle=*/FALSE, processId));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? HolderLiveness::kDead : HolderLiveness::kUnknown;
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) return HolderLiveness::kUnknown;
  if (created.dwLowDateTime != HolderCreationLow(word)) return HolderLiveness::kDead;
  return WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0 ? HolderLiveness::kDead : HolderLiveness::kAlive;
}

bool HeaderValid(const uint8_t* view, size_t size) {
  const auto header = DecodeHeader(view, size);
  return header && IsValidHeader(*header);
}

bool StartRecord(uint8_t* view, size_t size, uint64_t own) {
  if (view == nullptr || !HeaderValid(view, size)) return false;
  InterlockedExchange64(HolderWordIn(view), static_cast<LONG64>(own));
  qud::StoreLe32(view + kHolderSinceOffset, GetTickCount());
  qud::StoreLe32(view + kHolderTypeOffset, 0);
  return true;
}

bool ClaimRecord(uint8_t* view, size_t size, uint64_t seen, AreaTakeover* found) {
  const uint64_t own = OwnHolderWord();
  if (InterlockedCompareExchange64(HolderWordIn(view), static_cast<LONG64>(own), static_cast<LONG64>(seen)) !=
      static_cast<LONG64>(seen))
    return false;
  const uint32_t type = seen != 0 ? qud::LoadLe32(view + kHolderTypeOffset) : 0;
  qud::StoreLe32(view + kHolderTypeOffset, 0);
  qud::StoreLe32(view + kHolderSinceOffset, GetTickCount());
  // A publication stopped part way leaves count 0; one that ended before
  // the holder died leaves its whole map.
  const auto slot = type != 0 ? FindSlot(view, size, type) : std::nullopt;
  *found = AreaTakeover{HolderProcessId(seen), type, slot ? slot->slot.count : 0u, seen == 0};
  return true;
}

void ClearHolder(uint8_t* view, uint64_t own) {
  if (ReadHolderWord(view) != own) return;
  qud::StoreLe32(view + kHolderTypeOffset, 0);
  qud::StoreLe32(view + kHolderSinceOffset, 0);
  InterlockedCompareExchange64(HolderWordIn(view), 0, static_cast<LONG64>(own));
}

}  // namespace qud::policyarea
