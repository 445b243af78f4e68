// The user information record's fields by their user-map key names (the
// library's own field table), so that the tool can show and set them by
// name, with the password and the PIN kept out of sight.
#pragma once

#include <string>

#include "QuixUserData.h"
#include "userdata/UserInfoFields.h"

namespace quixud {

using qud::userinfo::UserInfoField;

// The field of that exact name, or null.
const UserInfoField* FindUserField(const std::wstring& name);
// True for the keys whose values are secrets (the library's rule,
// userdata/UserMap.h).
bool IsSecretKey(const std::wstring& name);

// The field's value as text: the text itself, or the number in decimal.
std::wstring GetFieldText(const _LS_USER_INFO& record, const UserInfoField& field);
// Sets the field from an operator's text. Stricter than the map's copy: a
// text too long for the field, or a number field's text that breaks the
// tool's one number rule (ParseStoredNumber), is refused with a reason (the
// field is left as it was) rather than cut or read as far as it goes.
bool SetFieldText(_LS_USER_INFO* record, const UserInfoField& field, const std::wstring& text,
                  std::wstring* reason);

// What an operator sees of a value: a secret as eight stars (an empty one as
// nothing) unless showSecrets.
std::wstring Shown(const std::wstring& value, bool secret, bool showSecrets);

}  // namespace quixud
