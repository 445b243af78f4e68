#include "userdata/VerifiedIdentity.h"

#include <windows.h>

#include "Corekit.h"
#include "QuixUserDataResults.h"
#include "common/Win32Owners.h"
#include "userdata/IdentityArea.h"

uint32_t AclGetVerifiedID(wchar_t* idText) {
  if (idText == nullptr) return ACL_E_NULL_BUFFER;

  // Read access only: the library never writes the area.
  qud::UniqueHandle mapping(
      OpenFileMappingW(FILE_MAP_READ, /*bInheritHandle=*/FALSE, qud::identity::kAreaName));
  if (!mapping) return ACL_E_OPEN_FAILED;
  qud::UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, /*dwFileOffsetHigh=*/0,
                                     /*dwFileOffsetLow=*/0, qud::identity::kViewSize));
  if (!view) return ACL_E_MAP_FAILED;

  const qud::identity::IdentityReading reading = qud::identity::ReadIdentityArea(
      static_cast<const uint8_t*>(view.Get()), qud::identity::kViewSize);
  if (reading.accepted) {
    // The text only reaches log lines; what CkFormatBytes answers does not
    // change the result.
    CkFormatBytes(reading.id, reading.idLength, idText, qud::kIdentityTextChars);
  }
  return reading.result;
}
