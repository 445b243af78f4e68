// Layout of the verified identity area, the block in which the agent's
// identity process leaves the verified identity and the work mode. Free of
// windows.h: encoding and decoding work on (bytes, size).
//
//   offset  size  field
//        0    64  id bytes (the first `id length` count)
//       64     4  id length, u32
//       68     4  status, u32: 1 identity present, 0 none
//       72   512  (not read by the library)
//      584     4  work mode, u32
//      588   436  (not read by the library)
// All integers little-endian; the library maps the first 1024 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quixud {

constexpr wchar_t kIdentityAreaName[] = L"Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}";

constexpr size_t kIdentityAreaSize = 1024;
constexpr size_t kIdBytesOffset = 0;
constexpr size_t kIdBytesSize = 64;
constexpr size_t kIdLengthOffset = 64;
constexpr size_t kStatusOffset = 68;
constexpr size_t kWorkModeOffset = 584;
constexpr size_t kMaxAcceptedIdLength = 16;  // longer identities are refused by readers

constexpr uint32_t kStatusNoIdentity = 0;
constexpr uint32_t kStatusIdentityPresent = 1;

static_assert(kIdBytesOffset + kIdBytesSize == kIdLengthOffset, "");
static_assert(kIdLengthOffset + 4 == kStatusOffset, "");
static_assert(kStatusOffset + 4 + 512 == kWorkModeOffset, "");
static_assert(kWorkModeOffset + 4 <= kIdentityAreaSize, "");

struct IdentityFields {
  uint8_t id[kIdBytesSize] = {};
  uint32_t idLength = 0;
  uint32_t status = 0;
  uint32_t workMode = 0;
};

// Writes the fields into an area of `size` bytes; bytes outside the fields
// are left alone. False when size is below kIdentityAreaSize.
bool EncodeIdentity(const IdentityFields& fields, uint8_t* area, size_t size);
// Reads the fields back. False when size is below kIdentityAreaSize.
bool DecodeIdentity(const uint8_t* area, size_t size, IdentityFields* fields);

}  // namespace quixud

namespace quixud {

// What a reader of the area concludes from the fields: the work mode when
// status is 1 with an identity of 1 to 16 bytes; 0xC1010000 for no
// identity (status 0, or status 1 with length 0); 0xC1010007 for an
// identity over 16 bytes; any other status word unchanged.
uint32_t IdentityVerdict(const IdentityFields& fields);

}  // namespace quixud
