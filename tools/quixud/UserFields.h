// The fields of the user information record, by their user-map key names,
// so that the tool can show and set them by name.
#pragma once

#include <cstddef>
#include <string>

#include "QuixUserData.h"

namespace quixud {

struct UserField {
  const wchar_t* name;  // the user-map key, e.g. L"UserName"
  size_t offset;        // in _LS_USER_INFO
  size_t width;         // text width in UTF-16 units; 0 for a 32-bit number
  bool secret;          // password or PIN: masked unless asked for
};

const UserField* UserFieldTable(size_t* count);
// The field of that exact name, or null.
const UserField* FindUserField(const std::wstring& name);
// True for the keys whose values are secrets (UserPwd, QuixPin).
bool IsSecretKey(const std::wstring& name);

// The field's value as text: the text itself, or the number in decimal.
std::wstring GetFieldText(const _LS_USER_INFO& record, const UserField& field);
// Sets the field from text. False with a reason when the text is too long
// for the field or is not a 32-bit decimal number for a number field.
bool SetFieldText(_LS_USER_INFO* record, const UserField& field, const std::wstring& text,
                  std::wstring* reason);

// What an operator sees of a value: secrets as eight stars (nothing when
// empty) unless showSecrets.
std::wstring Shown(const std::wstring& value, bool secret, bool showSecrets);

}  // namespace quixud
