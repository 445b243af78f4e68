/*
 * Reads the published user map once and keeps the outcome, so that comparing it with a user needs
 * no second read.
 */
#include "UserMapOwner.h"

#include "policyarea/Policy.h"
#include "userdata/UserMap.h"

namespace quixud {

bool UserMapOwner::IsOther(const std::wstring& userGuid) const {
  // A failed read or a map without a user does not count as another's.
  return read == 0 && !guid.empty() && !qud::usermap::BelongsTo(guid.c_str(), userGuid.c_str());
}

UserMapOwner ReadUserMapOwner() {
  UserMapOwner owner;
  PolicyMap map;
  owner.read = MoGetPolicy(qud::usermap::kType, qud::usermap::kStatus, &map);
  const auto found = map.find(qud::usermap::kUserGuidKey);
  if (found != map.end()) owner.guid = found->second;
  return owner;
}

}  // namespace quixud
