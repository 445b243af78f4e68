// Fuzzes the verified identity area's reader over views of any size (the
// input is the view). The reader must read only inside the view, accept an
// identity exactly when the status is "present" and the length 1 to 16, copy
// exactly those bytes, answer the work mode behind an accepted identity, and
// hand back any other status word unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QuixUserDataResults.h"
#include "common/LittleEndian.h"
#include "userdata/IdentityArea.h"

namespace id = qud::identity;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that any read beyond it is caught.
  const std::vector<uint8_t> view(data, data + size);
  const id::IdentityReading r = id::ReadIdentityArea(view.empty() ? nullptr : view.data(), view.size());
  if (size < id::kViewSize) {
    Check(r.result == ACL_E_MAP_FAILED && !r.accepted && r.idLength == 0);
    return 0;
  }
  const uint32_t status = qud::LoadLe32(view.data() + id::kStatusOffset);
  const uint32_t length = qud::LoadLe32(view.data() + id::kIdLengthOffset);
  const bool acceptable = status == id::kStatusPresent && length >= 1 && length <= id::kMaxIdLength;
  Check(r.accepted == acceptable);
  if (acceptable) {
    Check(r.idLength == length);
    Check(std::memcmp(r.id, view.data() + id::kIdBytesOffset, length) == 0);
    for (size_t i = length; i < id::kIdBytesSize; ++i) Check(r.id[i] == 0);
    Check(r.result == qud::LoadLe32(view.data() + id::kWorkModeOffset));
    return 0;
  }
  Check(r.idLength == 0);
  if (status == id::kStatusPresent)
    Check(r.result == (length == 0 ? ACL_E_NO_IDENTITY : ACL_E_ID_TOO_LONG));
  else
    Check(r.result == (status == id::kStatusNone ? ACL_E_NO_IDENTITY : status));
  return 0;
}
