// The verified identity that the agent's identity process leaves in the
// shared area "Global\{51E727AC-9252-4d29-9AFD-5665793C40F0}", and the
// agent's work mode beside it.
#pragma once

#include <cstdint>

namespace qud {
// Characters of the caller's identity text buffer, terminator included.
constexpr unsigned long kIdentityTextChars = 260;
}  // namespace qud

// Reads the area without a lock and without changing it. idText must hold
// kIdentityTextChars characters; it receives the identity as text only when
// one is accepted (status 1, id length 1 to 16), and keeps what the caller
// put there otherwise. Results:
//   the work mode (any value)  identity accepted
//   ACL_E_NULL_BUFFER          idText is null (nothing is opened)
//   ACL_E_OPEN_FAILED          the area cannot be opened for reading
//   ACL_E_MAP_FAILED           the 1024-byte view cannot be mapped
//   ACL_E_NO_IDENTITY          status 0, or status 1 with id length 0
//   ACL_E_ID_TOO_LONG          status 1 with id length above 16
//   the status word            status neither 0 nor 1
// So 0 and 1 come back only as work modes.
uint32_t AclGetVerifiedID(wchar_t* idText);
