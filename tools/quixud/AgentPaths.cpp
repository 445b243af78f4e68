/*
 * Asks Corekit for the agent's paths through zeroed buffers of kCkPathChars characters and turns
 * them into strings with FieldText, for use in the tool's messages.
 */
#include "AgentPaths.h"

#include "Corekit.h"
#include "QuixUserData.h"
#include "Text.h"

namespace quixud {

std::wstring RecordFilePath(const uint8_t* keyId) {
  wchar_t path[kCkPathChars] = {};
  CkGetRecordFilePath(keyId, UD_KEY_ID_LEN, path);
  return FieldText(path, kCkPathChars);
}

std::wstring ConfigDirectories() {
  wchar_t install[kCkPathChars] = {};
  wchar_t key[kCkPathChars] = {};
  CkGetInstallDir(install);
  CkGetKeyDir(key);
  return L"installation directory " + FieldText(install, kCkPathChars) + L", key directory " +
         FieldText(key, kCkPathChars);
}

}  // namespace quixud
