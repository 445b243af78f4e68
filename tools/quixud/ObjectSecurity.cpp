/*
 * Builds security attributes from a descriptor string, and puts accounts and owners into words for
 * messages. Where the system refuses a step, the describing functions return a plainer text
 * instead of an error: the SID string in place of the name, or a fixed phrase. DescribeOwner
 * leaves the wording of the SID it reads to DescribeAccount.
 */
#include "ObjectSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include "ResultCodes.h"

namespace quixud {

ObjectSecurity::ObjectSecurity(const wchar_t* sddl) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor_.put(), nullptr)) {
    descriptor_.Reset();
    return;
  }
  attributes_.nLength = sizeof attributes_;
  // Points into the memory that descriptor_ owns, so the attributes may be used only while this
  // object lives.
  attributes_.lpSecurityDescriptor = descriptor_.Get();
  attributes_.bInheritHandle = FALSE;
}

std::wstring DescribeAccount(const void* sid) {
  PSID p = const_cast<void*>(sid);
  if (p == nullptr || !IsValidSid(p)) return L"no owner";
  qud::UniqueLocal text;
  if (!ConvertSidToStringSidW(p, reinterpret_cast<wchar_t**>(text.put()))) return L"(a SID that cannot be shown)";
  const std::wstring sidText = static_cast<const wchar_t*>(text.Get());
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD nameChars = 256, domainChars = 256;
  SID_NAME_USE use;
  // A name or domain that does not fit in 256 units with its terminator fails here too and yields
  // the bare SID.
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
  // The owner SID lies inside this descriptor, which must therefore stay alive until
  // DescribeAccount returns.
  const qud::UniqueLocal descriptor(raw);
  return DescribeAccount(owner);
}

}  // namespace quixud
