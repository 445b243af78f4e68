// Why a library call that needs the policy area may have failed, as far as
// the tool can see from outside.
#include "Commands.h"
#include "ResultCodes.h"
#include "policyarea/PolicyArea.h"

namespace quixud {

std::wstring AreaTrouble() {
  PolicyAreaDirectory directory;
  const uint32_t result = MoReadAreaDirectory(&directory);
  if (result == 0) {
    return directory.headerValid ? std::wstring()
                                 : L"the policy area's header is not valid, so every map operation fails "
                                   L"(`quixud area` shows it)";
  }
  if (result == ERROR_FILE_NOT_FOUND) {
    return L"no policy area exists, so nothing can be published or read from it (the agent's owner "
           L"creates it; `quixud host` for a test)";
  }
  if (result == MO_E_LOCK_TIMEOUT) {
    return L"the policy area's lock was not obtained within 1000 ms: a process holds it, or one that died "
           L"left it taken (`quixud unlock` frees it)";
  }
  return L"the policy area cannot be read: " + DescribeResult(result);
}

}  // namespace quixud
