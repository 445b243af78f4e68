#include "IdentityLayout.h"

#include <cstring>

namespace quixud {

namespace id = qud::identity;

namespace {
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

bool EncodeIdentity(const IdentityFields& fields, uint8_t* area, size_t size) {
  if (area == nullptr || size < kIdentityAreaSize) return false;
  std::memcpy(area + id::kIdBytesOffset, fields.id, kIdBytesSize);
  PutU32(area + id::kIdLengthOffset, fields.idLength);
  PutU32(area + id::kStatusOffset, fields.status);
  PutU32(area + id::kWorkModeOffset, fields.workMode);
  return true;
}

bool DecodeIdentity(const uint8_t* area, size_t size, IdentityFields* fields) {
  if (area == nullptr || size < kIdentityAreaSize) return false;
  std::memcpy(fields->id, area + id::kIdBytesOffset, kIdBytesSize);
  fields->idLength = GetU32(area + id::kIdLengthOffset);
  fields->status = GetU32(area + id::kStatusOffset);
  fields->workMode = GetU32(area + id::kWorkModeOffset);
  return true;
}

}  // namespace quixud
