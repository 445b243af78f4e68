#include "IdentityLayout.h"

#include <cstring>

namespace quixud {

namespace {
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

bool EncodeIdentity(const IdentityFields& fields, uint8_t* area, size_t size) {
  if (area == nullptr || size < kIdentityAreaSize) return false;
  std::memcpy(area + kIdBytesOffset, fields.id, kIdBytesSize);
  PutU32(area + kIdLengthOffset, fields.idLength);
  PutU32(area + kStatusOffset, fields.status);
  PutU32(area + kWorkModeOffset, fields.workMode);
  return true;
}

bool DecodeIdentity(const uint8_t* area, size_t size, IdentityFields* fields) {
  if (area == nullptr || size < kIdentityAreaSize) return false;
  std::memcpy(fields->id, area + kIdBytesOffset, kIdBytesSize);
  fields->idLength = GetU32(area + kIdLengthOffset);
  fields->status = GetU32(area + kStatusOffset);
  fields->workMode = GetU32(area + kWorkModeOffset);
  return true;
}

}  // namespace quixud

#include "QuixUserDataResults.h"

namespace quixud {

uint32_t IdentityVerdict(const IdentityFields& fields) {
  if (fields.status == kStatusIdentityPresent) {
    if (fields.idLength == 0) return ACL_E_NO_IDENTITY;
    if (fields.idLength > kMaxAcceptedIdLength) return ACL_E_ID_TOO_LONG;
    return fields.workMode;
  }
  if (fields.status == kStatusNoIdentity) return ACL_E_NO_IDENTITY;
  return fields.status;
}

}  // namespace quixud
