// Security attributes for the named objects that the tool creates as an
// owner. The descriptor is freed with the object.
#pragma once

#include <windows.h>

#include <string>

#include "common/Win32Owners.h"

namespace quixud {

class ObjectSecurity {
 public:
  // sddl: a security descriptor in the system's string form.
  explicit ObjectSecurity(const wchar_t* sddl);
  ObjectSecurity(const ObjectSecurity&) = delete;
  ObjectSecurity& operator=(const ObjectSecurity&) = delete;

  // Null when the descriptor could not be built (the object is then
  // created with the default one).
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  qud::UniqueLocal descriptor_;
  SECURITY_ATTRIBUTES attributes_ = {};
};

// An account as "DOMAIN\\name (S-1-...)", or the SID string alone when the
// system knows no name for it; "no owner" for a null SID.
std::wstring DescribeAccount(const void* sid);
// The owner of an object, read through a handle that has READ_CONTROL, as
// DescribeAccount gives it; or why it cannot be read.
std::wstring DescribeOwner(HANDLE object);

// SYSTEM and administrators: all access; authenticated users: read.
constexpr wchar_t kIdentityAreaSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;AU)";

}  // namespace quixud
