/*
 * Creates the named identity area and holds it open through two members, or opens an existing one
 * just long enough to copy its fields out. Both functions return 0 on success.
 */
#include "IdentityOwner.h"

#include "ObjectSecurity.h"
#include "QuixUserDataResults.h"
#include "common/LastError.h"

namespace quixud {

uint32_t IdentityAreaOwner::Create(const IdentityFields& fields) {
  ObjectSecurity security(kIdentityAreaSddl);
  qud::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE,
                                               /*dwMaximumSizeHigh=*/0, static_cast<DWORD>(kIdentityAreaSize),
                                               kIdentityAreaName));
  // An existing name also yields a valid handle, so the last error is tested next, before another
  // call can change it.
  if (!mapping) return qud::LastError();
  // Another owner's area: leave its content alone.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return ERROR_ALREADY_EXISTS;
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kIdentityAreaSize));
  if (!view) return qud::LastError();
  EncodeIdentity(fields, static_cast<uint8_t*>(view.Get()), kIdentityAreaSize);
  // Kept only after the fields are written; on an earlier return the local handles close and the
  // members stay as they were.
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  return 0;
}

uint32_t ReadIdentityFields(IdentityFields* fields, uint32_t* systemError) {
  qud::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, /*bInheritHandle=*/FALSE, kIdentityAreaName));
  if (!mapping) {
    *systemError = GetLastError();
    return ACL_E_OPEN_FAILED;
  }
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, kIdentityAreaSize));
  if (!view) {
    *systemError = GetLastError();
    return ACL_E_MAP_FAILED;
  }
  *systemError = 0;
  DecodeIdentity(static_cast<const uint8_t*>(view.Get()), kIdentityAreaSize, fields);
  return 0;
}

}  // namespace quixud
