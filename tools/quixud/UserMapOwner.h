// Whose record the published user map (policy type 165) holds, as the
// library itself would judge it, for the messages of value get and user
// set.
#pragma once

#include <cstdint>
#include <string>

namespace quixud {

struct UserMapOwner {
  uint32_t read = 0;   // the map read's result
  std::wstring guid;   // its "UserGUID" value; empty when it has none
  // True when the map names a user and it is not userGuid (GUIDs compare
  // without regard to case, as the library's own check does).
  bool IsOther(const std::wstring& userGuid) const;
};

UserMapOwner ReadUserMapOwner();

}  // namespace quixud
