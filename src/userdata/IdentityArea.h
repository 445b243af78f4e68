// Layout of the verified identity area, "Global\{51E727AC-...}", which the
// agent's identity process creates and fills; this library only reads it.
// All integers are 32-bit little-endian.
//
//   offset   0  id bytes   64 bytes, the first `id length` of them count
//   offset  64  id length  unsigned; 1 to 16 are accepted
//   offset  68  status     1 identity present, 0 none, else handed back
//   offset  72  (512 bytes not read here)
//   offset 584  work mode  what a read behind an accepted identity returns
//   offset 588  (not read here, up to the 1024 bytes of the view)
//
// Plain byte code without the platform's headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qud {
namespace identity {

// The area's name, the same in every session.
constexpr wchar_t kAreaName[] = L"Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}";

constexpr size_t kViewSize = 1024;
constexpr size_t kIdBytesOffset = 0;
constexpr size_t kIdBytesSize = 64;
constexpr size_t kIdLengthOffset = 64;
constexpr size_t kStatusOffset = 68;
constexpr size_t kWorkModeOffset = 584;
constexpr uint32_t kMaxIdLength = 16;
constexpr uint32_t kStatusNone = 0;
constexpr uint32_t kStatusPresent = 1;

static_assert(kIdBytesOffset + kIdBytesSize == kIdLengthOffset, "id length follows the id bytes");
static_assert(kIdLengthOffset + 4 == kStatusOffset, "status follows the id length");
static_assert(kStatusOffset + 4 + 512 == kWorkModeOffset, "512 unread bytes before the work mode");
static_assert(kWorkModeOffset + 4 <= kViewSize, "the work mode lies inside the view");
static_assert(kMaxIdLength <= kIdBytesSize, "an accepted id fits its field");

// What a read of the area found. `id` and `idLength` are set only when an
// identity was accepted; `result` is then the work mode.
struct IdentityReading {
  uint32_t result = 0;
  bool accepted = false;
  uint8_t id[kIdBytesSize] = {};
  uint32_t idLength = 0;
};

// Reads the fields once each, in the order status, id length, id bytes, work
// mode, from a view of at least kViewSize bytes (a shorter one reads as
// unmappable). The view is only read.
IdentityReading ReadIdentityArea(const uint8_t* view, size_t viewSize);

}  // namespace identity
}  // namespace qud
