#include "UserFields.h"

#include <climits>
#include <cstring>

#include "Text.h"

namespace quixud {

namespace {
#define QUD_TEXT_FIELD(f, secret) \
  { L## #f, offsetof(_LS_USER_INFO, f), sizeof(_LS_USER_INFO::f) / sizeof(wchar_t), secret }
#define QUD_NUMBER_FIELD(f) \
  { L## #f, offsetof(_LS_USER_INFO, f), 0, false }

const UserField kFields[] = {
    QUD_TEXT_FIELD(UserGUID, false),   QUD_TEXT_FIELD(UserName, false),
    QUD_TEXT_FIELD(UserPwd, true),     QUD_NUMBER_FIELD(AuthenMode),
    QUD_NUMBER_FIELD(UserLogonStatus), QUD_TEXT_FIELD(ScanPos, false),
    QUD_NUMBER_FIELD(ScanFinished),    QUD_NUMBER_FIELD(OfflineSys),
    QUD_NUMBER_FIELD(OfflineTime),     QUD_NUMBER_FIELD(OfflineSpent),
    QUD_NUMBER_FIELD(TrayMenuLog),     QUD_NUMBER_FIELD(Smartcard),
    QUD_TEXT_FIELD(QuixPin, true),     QUD_NUMBER_FIELD(RoleSecurity),
    QUD_NUMBER_FIELD(SecurityTime),    QUD_TEXT_FIELD(LogonTime, false),
};
#undef QUD_TEXT_FIELD
#undef QUD_NUMBER_FIELD

wchar_t* TextAt(_LS_USER_INFO* r, const UserField& f) {
  return reinterpret_cast<wchar_t*>(reinterpret_cast<unsigned char*>(r) + f.offset);
}
const wchar_t* TextAt(const _LS_USER_INFO& r, const UserField& f) {
  return reinterpret_cast<const wchar_t*>(reinterpret_cast<const unsigned char*>(&r) + f.offset);
}
}  // namespace

const UserField* UserFieldTable(size_t* count) {
  *count = sizeof kFields / sizeof kFields[0];
  return kFields;
}

const UserField* FindUserField(const std::wstring& name) {
  for (const UserField& f : kFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

bool IsSecretKey(const std::wstring& name) {
  const UserField* f = FindUserField(name);
  return f != nullptr && f->secret;
}

std::wstring GetFieldText(const _LS_USER_INFO& record, const UserField& field) {
  if (field.width > 0) return FieldText(TextAt(record, field), field.width);
  int value = 0;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + field.offset, sizeof value);
  return Dec(value);
}

bool SetFieldText(_LS_USER_INFO* record, const UserField& field, const std::wstring& text,
                  std::wstring* reason) {
  if (field.width > 0) {
    if (!SetField(TextAt(record, field), field.width, text)) {
      *reason = std::wstring(field.name) + L" holds at most " + Dec(static_cast<long long>(field.width - 1)) +
                L" characters";
      return false;
    }
    return true;
  }
  long long value = 0;
  if (!ParseInteger(text, INT_MIN, INT_MAX, &value)) {
    *reason = std::wstring(field.name) + L" is a 32-bit signed number";
    return false;
  }
  const int v = static_cast<int>(value);
  std::memcpy(reinterpret_cast<unsigned char*>(record) + field.offset, &v, sizeof v);
  return true;
}

std::wstring Shown(const std::wstring& value, bool secret, bool showSecrets) {
  if (!secret || showSecrets || value.empty()) return value;
  return L"********";
}

}  // namespace quixud
