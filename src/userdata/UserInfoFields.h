// The fields of _LS_USER_INFO as the user map names them: one table that both
// directions of the record <-> map copy walk, so that every field is treated
// by the same two routines.
#pragma once

#include <cstddef>
#include <string>

#include "QuixUserData.h"

namespace qud::userinfo {

enum class FieldKind { kText, kNumber };

struct UserInfoField {
  const wchar_t* name;  // the user map's key
  size_t offset;        // in bytes, within _LS_USER_INFO
  size_t width;         // text: UTF-16 units including the terminator; number: 0
  FieldKind kind;
  bool published;       // part of the map that UpdateUserInfo publishes
};

#define QUD_TEXT_FIELD(f, published) \
  {L## #f, offsetof(_LS_USER_INFO, f), sizeof(_LS_USER_INFO::f) / sizeof(wchar_t), FieldKind::kText, published}
#define QUD_NUMBER_FIELD(f) {L## #f, offsetof(_LS_USER_INFO, f), 0, FieldKind::kNumber, true}

// In record order. LogonTime is not published: it reaches the map only when
// some agent process puts it there.
constexpr UserInfoField kUserInfoFields[] = {
    QUD_TEXT_FIELD(UserGUID, true),
    QUD_TEXT_FIELD(UserName, true),
    QUD_TEXT_FIELD(UserPwd, true),
    QUD_NUMBER_FIELD(AuthenMode),
    QUD_NUMBER_FIELD(UserLogonStatus),
    QUD_TEXT_FIELD(ScanPos, true),
    QUD_NUMBER_FIELD(ScanFinished),
    QUD_NUMBER_FIELD(OfflineSys),
    QUD_NUMBER_FIELD(OfflineTime),
    QUD_NUMBER_FIELD(OfflineSpent),
    QUD_NUMBER_FIELD(TrayMenuLog),
    QUD_NUMBER_FIELD(Smartcard),
    QUD_TEXT_FIELD(QuixPin, true),
    QUD_NUMBER_FIELD(RoleSecurity),
    QUD_NUMBER_FIELD(SecurityTime),
    QUD_TEXT_FIELD(LogonTime, false),
};

#undef QUD_TEXT_FIELD
#undef QUD_NUMBER_FIELD

constexpr size_t kUserInfoFieldCount = sizeof kUserInfoFields / sizeof kUserInfoFields[0];
static_assert(kUserInfoFieldCount == 16, "every field of the record");
static_assert(kUserInfoFields[0].width == 64 && kUserInfoFields[1].width == 50 &&
                  kUserInfoFields[5].width == 260 && kUserInfoFields[15].width == LS_LOGON_TIME_LEN,
              "text widths as the record declares them");
static_assert(kUserInfoFields[15].offset == 988, "LogonTime closes the record");

// The index of the UserGUID entry, which GetUserInfo treats first.
constexpr size_t kUserGuidField = 0;

// The field's value as map text: a text up to its terminator, never past its
// width; a number in decimal ("%d": optional minus sign, no leading zeros).
std::wstring FieldText(const _LS_USER_INFO& record, const UserInfoField& field);

// Stores a map value into the field: a text cut to width - 1 characters and
// terminated; a number read as _wtoi reads it (leading blanks, optional sign,
// digits up to the first other character; no digits give 0).
void StoreField(const std::wstring& value, const UserInfoField& field, _LS_USER_INFO& record);
// The same from a zero-terminated text of `units` characters.
void StoreField(const wchar_t* value, size_t units, const UserInfoField& field, _LS_USER_INFO& record);

// The map of every published field of the record.
PolicyMap UserMapOf(const _LS_USER_INFO& record);

// The text of a text field inside the record.
inline const wchar_t* TextAt(const _LS_USER_INFO& record, const UserInfoField& field) {
  return reinterpret_cast<const wchar_t*>(reinterpret_cast<const unsigned char*>(&record) + field.offset);
}
inline wchar_t* TextAt(_LS_USER_INFO& record, const UserInfoField& field) {
  return reinterpret_cast<wchar_t*>(reinterpret_cast<unsigned char*>(&record) + field.offset);
}

}  // namespace qud::userinfo
