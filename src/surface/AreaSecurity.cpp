#include "surface/AreaSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstddef>

#include "common/LastError.h"

namespace {
using qud::LastError;

// One class of the token's information, whole.
uint32_t ReadToken(HANDLE token, TOKEN_INFORMATION_CLASS what, size_t least, std::vector<uint8_t>* out) {
  DWORD needed = 0;
  GetTokenInformation(token, what, nullptr, 0, &needed);
  if (needed < least) return LastError(ERROR_INVALID_DATA);
  out->resize(needed);
  if (!GetTokenInformation(token, what, out->data(), needed, &needed)) return LastError(ERROR_INVALID_DATA);
  return 0;
}

std::vector<uint8_t> SidBytes(PSID sid) {
  const auto* bytes = static_cast<const uint8_t*>(sid);
  return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// The account of an allow entry whose layout is that of ACCESS_ALLOWED_ACE,
// or null when the entry is too short to hold a valid one.
PSID AllowedSid(void* ace) {
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  const size_t sidOffset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
  if (allowed->Header.AceSize < sidOffset + sizeof(SID)) return nullptr;
  PSID sid = &allowed->SidStart;
  if (!IsValidSid(sid) || allowed->Header.AceSize < sidOffset + GetLengthSid(sid)) return nullptr;
  return sid;
}
// A kernel object's owner and access list, pointing into *descriptor;
// both null when the object has none, and a null access list (one that
// admits everyone) reads as none. The error of GetSecurityInfo, which
// reports it as its result.
DWORD ReadOwnerAndAccessList(HANDLE object, PSID* owner, PACL* dacl, qud::UniqueLocal* descriptor) {
  return GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                         nullptr, dacl, nullptr, descriptor->put());
}
}  // namespace

uint32_t AreaSecurity::Build(const PolicyAreaAccounts& accounts) {
  admitted_.clear();
  for (const std::wstring& text : accounts.sids) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid)) return LastError(ERROR_INVALID_SID);
    sids_.emplace_back(sid);
    admitted_.push_back(sid);
  }
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return LastError(ERROR_ACCESS_DENIED);
  qud::UniqueHandle token(raw);
  if (const uint32_t read = ReadToken(token.Get(), TokenUser, sizeof(TOKEN_USER), &tokenUser_); read != 0)
    return read;
  if (const uint32_t read = ReadToken(token.Get(), TokenOwner, sizeof(TOKEN_OWNER), &tokenOwner_); read != 0)
    return read;
  if (accounts.creatingUser) admitted_.push_back(reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid);
  if (admitted_.empty()) return ERROR_INVALID_PARAMETER;

  std::vector<EXPLICIT_ACCESS_W> entries(admitted_.size());
  for (size_t i = 0; i < admitted_.size(); ++i) {
    EXPLICIT_ACCESS_W& e = entries[i];
    e.grfAccessPermissions = GENERIC_ALL;
    e.grfAccessMode = SET_ACCESS;
    e.grfInheritance = NO_INHERITANCE;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    e.Trustee.ptstrName = static_cast<LPWSTR>(admitted_[i]);
  }
  PACL acl = nullptr;
  // SetEntriesInAcl reports its error as its result, not through GetLastError.
  const DWORD status = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl);
  if (status != ERROR_SUCCESS) return status;
  acl_.Reset(acl);

  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, /*bDaclPresent=*/TRUE, acl, /*bDaclDefaulted=*/FALSE) ||
      // Protected: nothing inherited from the namespace's own access list.
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return LastError(ERROR_INVALID_SECURITY_DESCR);
  return 0;
}

SECURITY_ATTRIBUTES AreaSecurity::Attributes(bool inheritable) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = &descriptor_;
  sa.bInheritHandle = inheritable ? TRUE : FALSE;
  return sa;
}

bool AreaSecurity::Admits(PSID sid) const {
  for (PSID admitted : admitted_) {
    if (EqualSid(sid, admitted)) return true;
  }
  return false;
}

uint32_t AreaSecurity::CheckExisting(HANDLE object, const wchar_t* objectName,
                                     PolicyAreaRefusal* refusal) const {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  qud::UniqueLocal descriptor;
  if (const DWORD status = ReadOwnerAndAccessList(object, &owner, &dacl, &descriptor); status != ERROR_SUCCESS)
    return status;

  PolicyAreaRefusal found;
  found.object = objectName;
  if (owner != nullptr && IsValidSid(owner)) found.owner = SidBytes(owner);
  using Reason = PolicyAreaRefusal::Reason;
  const auto ownAccount = [&](PSID sid) {
    return EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(tokenUser_.data())->User.Sid) ||
           EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(tokenOwner_.data())->Owner);
  };
  if (found.owner.empty() || !(Admits(owner) || ownAccount(owner))) {
    found.reason = Reason::kForeignOwner;
  } else if (dacl == nullptr) {
    found.reason = Reason::kNoAccessList;
  } else {
    for (DWORD i = 0; i < dacl->AceCount && found.reason == Reason::kNone; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) {
        found.reason = Reason::kOtherEntry;
        break;
      }
      switch (static_cast<const ACE_HEADER*>(ace)->AceType) {
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
          break;  // takes access away from someone, gives it to no one
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
          const PSID sid = AllowedSid(ace);
          if (sid == nullptr) {
            found.reason = Reason::kOtherEntry;
          } else if (!Admits(sid)) {
            found.reason = Reason::kForeignAccount;
            found.account = SidBytes(sid);
          }
          break;
        }
        default:
          found.reason = Reason::kOtherEntry;
          break;
      }
    }
  }
  if (found.reason == Reason::kNone) return 0;
  const uint32_t result = found.reason == Reason::kForeignOwner ? ERROR_INVALID_OWNER : ERROR_INVALID_ACL;
  if (refusal != nullptr) *refusal = std::move(found);
  return result;
}

uint32_t AreaSecurity::AccountsOf(HANDLE object, PolicyAreaAccounts* accounts) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  qud::UniqueLocal descriptor;
  if (const DWORD status = ReadOwnerAndAccessList(object, &owner, &dacl, &descriptor); status != ERROR_SUCCESS)
    return status;
  if (dacl == nullptr) return ERROR_INVALID_ACL;
  PolicyAreaAccounts found{{}, /*creatingUser=*/false};
  const auto add = [&](PSID sid) {
    qud::UniqueLocal text;
    if (!ConvertSidToStringSidW(sid, reinterpret_cast<wchar_t**>(text.put()))) return false;
    found.sids.emplace_back(static_cast<const wchar_t*>(text.Get()));
    return true;
  };
  if (owner != nullptr && IsValidSid(owner) && !add(owner)) return ERROR_INVALID_SID;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return ERROR_INVALID_ACL;
    const BYTE type = static_cast<const ACE_HEADER*>(ace)->AceType;
    if (type == ACCESS_DENIED_ACE_TYPE) continue;
    const PSID sid = type == ACCESS_ALLOWED_ACE_TYPE ? AllowedSid(ace) : nullptr;
    if (sid == nullptr) return ERROR_INVALID_ACL;
    if (!add(sid)) return ERROR_INVALID_SID;
  }
  *accounts = std::move(found);
  return 0;
}
