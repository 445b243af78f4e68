#include "AgentPaths.h"

#include "Corekit.h"
#include "QuixUserData.h"
#include "Text.h"

namespace quixud {

namespace {
// The base library's directory and path operations take buffers of 512
// characters and no size.
constexpr size_t kPathChars = 512;
}  // namespace

std::wstring RecordFilePath(const uint8_t* keyId) {
  wchar_t path[kPathChars] = {};
  CkGetRecordFilePath(keyId, UD_KEY_ID_LEN, path);
  return FieldText(path, kPathChars);
}

std::wstring ConfigDirectories() {
  wchar_t install[kPathChars] = {};
  wchar_t key[kPathChars] = {};
  CkGetInstallDir(install);
  CkGetKeyDir(key);
  return L"installation directory " + FieldText(install, kPathChars) + L", key directory " +
         FieldText(key, kPathChars);
}

}  // namespace quixud
