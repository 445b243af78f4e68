#include "ObjectSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "ResultCodes.h"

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

std::wstring DescribeAccount(const void* sid) {
  PSID p = const_cast<void*>(sid);
  if (p == nullptr || !IsValidSid(p)) return L"no owner";
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(p, &text)) return L"(a SID that cannot be shown)";
  const std::wstring sidText = text;
  LocalFree(text);
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD nameChars = 256, domainChars = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, p, name, &nameChars, domain, &domainChars, &use)) return sidText;
  const std::wstring account = domain[0] != L'\0' ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  return account + L" (" + sidText + L")";
}

std::wstring DescribeOwner(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD status = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &raw);
  if (status != ERROR_SUCCESS) return L"an owner that cannot be read (" + ResultName(status) + L")";
  const std::unique_ptr<void, decltype(&LocalFree)> descriptor(raw, &LocalFree);
  return DescribeAccount(owner);
}

}  // namespace quixud
