#include "UserFields.h"

#include <climits>
#include <cstring>

#include "Text.h"
#include "userdata/UserMap.h"

namespace quixud {

namespace {
using qud::userinfo::FieldKind;
using qud::userinfo::TextAt;
}  // namespace

const UserInfoField* FindUserField(const std::wstring& name) {
  for (const UserInfoField& f : qud::userinfo::kUserInfoFields) {
    // Points into the library's own table, so the caller must not free it.
    if (name == f.name) return &f;
  }
  return nullptr;
}

bool IsSecretKey(const std::wstring& name) { return qud::usermap::IsSecretKey(name.c_str()); }

std::wstring GetFieldText(const _LS_USER_INFO& record, const UserInfoField& field) {
  if (field.kind == FieldKind::kText) return FieldText(TextAt(record, field), field.width);
  int value = 0;
  // Copied bytewise, because the number is reached by a byte offset and not through a typed
  // member.
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + field.offset, sizeof value);
  return Dec(value);
}

bool SetFieldText(_LS_USER_INFO* record, const UserInfoField& field, const std::wstring& text,
                  std::wstring* reason) {
  if (field.kind == FieldKind::kText) {
    if (!SetField(TextAt(*record, field), field.width, text)) {
      *reason = std::wstring(field.name) + L" holds at most " + Dec(static_cast<long long>(field.width - 1)) +
                L" characters";
      return false;
    }
    return true;
  }
  uint32_t pattern = 0;
  if (!ParseStoredNumber(text, &pattern)) {
    *reason = std::wstring(field.name) + L" is " + kStoredNumberRule;
    return false;
  }
  const int v = static_cast<int>(pattern);
  std::memcpy(reinterpret_cast<unsigned char*>(record) + field.offset, &v, sizeof v);
  return true;
}

std::wstring Shown(const std::wstring& value, bool secret, bool showSecrets) {
  // An empty secret stays empty, which shows the operator that none is set.
  if (!secret || showSecrets || value.empty()) return value;
  return qud::usermap::kSecretMask;
}

}  // namespace quixud
