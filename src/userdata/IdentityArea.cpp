#include "userdata/IdentityArea.h"

#include <cstring>

#include "QuixUserDataResults.h"
#include "common/LittleEndian.h"

namespace qud {
namespace identity {

IdentityReading ReadIdentityArea(const uint8_t* view, size_t viewSize) {
  IdentityReading r;
  if (view == nullptr || viewSize < kViewSize) {
    r.result = ACL_E_MAP_FAILED;
    return r;
  }
  const uint32_t status = LoadLe32(view + kStatusOffset);
  if (status != kStatusPresent) {
    // 0 and 1 are never handed back as such: a result of 0 or 1 is always a
    // work mode behind an accepted identity.
    r.result = status == kStatusNone ? ACL_E_NO_IDENTITY : status;
    return r;
  }
  const uint32_t length = LoadLe32(view + kIdLengthOffset);
  if (length == 0) {
    r.result = ACL_E_NO_IDENTITY;
  } else if (length > kMaxIdLength) {
    r.result = ACL_E_ID_TOO_LONG;
  } else {
    std::memcpy(r.id, view + kIdBytesOffset, length);
    r.idLength = length;
    r.accepted = true;
    r.result = LoadLe32(view + kWorkModeOffset);
  }
  return r;
}

}  // namespace identity
}  // namespace qud
