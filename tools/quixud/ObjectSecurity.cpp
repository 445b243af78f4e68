#include "ObjectSecurity.h"

#include <sddl.h>

namespace quixud {

ObjectSecurity::ObjectSecurity(const wchar_t* sddl) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

ObjectSecurity::~ObjectSecurity() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

}  // namespace quixud
