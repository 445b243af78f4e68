/*
 * Copies the identity fields to and from an area's bytes, using the same offsets both ways and
 * little-endian numbers whatever the machine's own order.
 */
#include "IdentityLayout.h"

#include <cstring>

#include "common/LittleEndian.h"

namespace quixud {

namespace id = qud::identity;

bool EncodeIdentity(const IdentityFields& fields, uint8_t* area, size_t size) {
  if (area == nullptr || size < kIdentityAreaSize) return false;
  std::memcpy(area + id::kIdBytesOffset, fields.id, kIdBytesSize);
  qud::StoreLe32(area + id::kIdLengthOffset, fields.idLength);
  qud::StoreLe32(area + id::kStatusOffset, fields.status);
  qud::StoreLe32(area + id::kWorkModeOffset, fields.workMode);
  return true;
}

bool DecodeIdentity(const uint8_t* area, size_t size, IdentityFields* fields) {
  if (area == nullptr || size < kIdentityAreaSize) return false;
  std::memcpy(fields->id, area + id::kIdBytesOffset, kIdBytesSize);
  // The length is returned as stored and may exceed kIdBytesSize, so a caller must bound it before
  // using it to index id.
  fields->idLength = qud::LoadLe32(area + id::kIdLengthOffset);
  fields->status = qud::LoadLe32(area + id::kStatusOffset);
  fields->workMode = qud::LoadLe32(area + id::kWorkModeOffset);
  return true;
}

}  // namespace quixud
