// The rights a rewritten list takes over (ListRights.h).
#include "records/ListRights.h"

#include <cstring>

#include "records/RecordFileCalls.h"

namespace qud::records {

namespace {

// An unprotected access list of inherited entries only: a file created in
// the same folder inherits the same entries. An empty list (no access for
// anyone) is never inherited.
bool OnlyInherited(const PACL dacl, SECURITY_INFORMATION daclInfo) {
  if ((daclInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0) return false;
  ACL_SIZE_INFORMATION size = {};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation) || size.AceCount == 0) {
    return false;
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) ||
        (static_cast<const ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0) {
      return false;
    }
  }
  return true;
}

// Room for the access list of a file as it is created; one that needs more
// is simply set.
constexpr DWORD kOwnDescriptorBytes = 1024;

// Whether the file behind handle (opened with READ_CONTROL) already has the
// access list dacl with the same protection: setting it would change
// nothing. False when it cannot be read. GetKernelObjectSecurity into a
// buffer of our own takes half the time of GetSecurityInfo under Wine.
bool HasAccessList(HANDLE file, const PACL dacl, SECURITY_INFORMATION daclInfo) {
  alignas(8) unsigned char own[kOwnDescriptorBytes];
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, own, sizeof own, &needed)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL ownDacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorDacl(own, &present, &ownDacl, &defaulted) || !present ||
      ownDacl == nullptr || !GetSecurityDescriptorControl(own, &control, &revision)) {
    return false;
  }
  const bool protectedOwn = (control & SE_DACL_PROTECTED) != 0;
  const bool protectedOld = (daclInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  return protectedOwn == protectedOld && ownDacl->AclSize == dacl->AclSize &&
         memcmp(ownDacl, dacl, dacl->AclSize) == 0;
}

// The DACL as it stands, with its inherited entries: the new file sits in
// the same folder, so an unprotected one inherits the same entries again.
bool DaclInfoOf(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION* info) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  *info = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                           ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return true;
}

}  // namespace

bool ReadSecurity(HANDLE file, RecordFileSecurity* security) {
  const RecordFileCalls calls = Calls();
  FILE_BASIC_INFO basic = {};
  if (!calls.getFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  security->attributes = basic.FileAttributes & kSettableAttributes;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const DWORD rc = calls.getSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return false;
  security->descriptor.Reset(descriptor);
  security->dacl = dacl;
  if (!DaclInfoOf(descriptor, &security->daclInfo)) return false;
  security->read = true;
  return true;
}

bool MustSetAccessList(HANDLE newFile, const RecordFileSecurity& old) {
  // A null DACL grants everyone everything: never handed on.
  if (!old.read || !old.lends || old.dacl == nullptr) return false;
  return !OnlyInherited(old.dacl, old.daclInfo) &&
         !HasAccessList(newFile, old.dacl, old.daclInfo);
}

}  // namespace qud::records
