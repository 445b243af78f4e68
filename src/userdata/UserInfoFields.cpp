/*
 * Copies single fields between the record's raw bytes and map text, guided by a table entry's
 * offset, width and kind; UserMapOf walks the whole table, while callers store field by field.
 */
#include "userdata/UserInfoFields.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace qud::userinfo {

std::wstring FieldText(const _LS_USER_INFO& record, const UserInfoField& field) {
  if (field.kind == FieldKind::kText) {
    const wchar_t* text = TextAt(record, field);
    return std::wstring(text, wcsnlen(text, field.width));
  }
  int number = 0;
  std::memcpy(&number, reinterpret_cast<const unsigned char*>(&record) + field.offset,
              sizeof number);
  // msvcrt's own formatter, as for every wide text of the library.
  wchar_t digits[16];
  // The longest number, -2147483648, takes 11 characters, so 16 leave room for the terminator; a
  // negative n cast to size_t would be a huge length.
  const int n = _snwprintf(digits, sizeof digits / sizeof digits[0], L"%d", number);
  return std::wstring(digits, n > 0 ? static_cast<size_t>(n) : 0);
}

void StoreField(const std::wstring& value, const UserInfoField& field, _LS_USER_INFO& record) {
  StoreField(value.c_str(), value.size(), field, record);
}

void StoreField(const wchar_t* value, size_t units, const UserInfoField& field, _LS_USER_INFO& record) {
  if (field.kind == FieldKind::kText) {
    // UserName has width 50: 60 units are cut to 49, and index 49 takes the terminator.
    const size_t n = units < field.width - 1 ? units : field.width - 1;
    wchar_t* text = TextAt(record, field);
    std::wmemcpy(text, value, n);
    text[n] = L'\0';
    return;
  }
  // units is not used here, so the number's end depends on the text's terminator.
  const int number = _wtoi(value);
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + field.offset, &number, sizeof number);
}

PolicyMap UserMapOf(const _LS_USER_INFO& record) {
  PolicyMap map;
  for (const UserInfoField& field : kUserInfoFields) {
    // An empty text still gets its entry.
    if (field.published) map.emplace(field.name, FieldText(record, field));
  }
  return map;
}

}  // namespace qud::userinfo
