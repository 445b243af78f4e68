// user show / user set: the user record through the exported interface.
#include <windows.h>

#include <climits>
#include <cstring>

#include "Commands.h"
#include "Json.h"
#include "Lodestore.h"
#include "QuixUserData.h"
#include "Text.h"
#include "ResultCodes.h"
#include "UserFields.h"
#include "UserMapOwner.h"

namespace quixud {

namespace {
// Walks the kUserInfoFields table, so a field added there shows up here without a change. Whether
// a value is secret is decided by the field's name.
void PrintRecord(OutStream& out, const _LS_USER_INFO& record, bool showSecrets) {
  for (const UserInfoField& field : qud::userinfo::kUserInfoFields) {
    const std::wstring name = field.name;
    // Pads names to 16 columns: UserGUID has 8 letters and gets 8 spaces. A name of 16 letters or
    // more still gets one, so it never runs into its value.
    out.Line(L"  " + name + std::wstring(name.size() < 16 ? 16 - name.size() : 1, L' ') +
             Shown(GetFieldText(record, field), IsSecretKey(name), showSecrets));
  }
}
}  // namespace

int RunUserShow(const Invocation& args, Io& io) {
  const std::wstring& guid = args.operands[0];
  int code = 0;
  if (!CheckGuid(args, io, L"GUID", guid, &code)) return code;
  _LS_USER_INFO record;
  std::memset(&record, 0, sizeof record);
  const int result = CUserData::GetUserInfo(guid.c_str(), &record);
  // Taken at once, before any other call can replace the thread's last error.
  const uint32_t lastError = GetLastError();
  if (result == 0) {
    // The lock timeout is tested first because it is worth a retry. Only for other errors is the
    // area examined, and an empty AreaTrouble is then reported as an unknown user.
    if (lastError == UD_LAST_ERROR_LOCK_TIMEOUT)
      return Failure(args, io, lastError,
                     L"GetUserInfo returned 0: the user map's lock was not obtained within 1000 ms (" +
                         ResultName(lastError) + L") and the store holds no record of " + guid +
                         L": try again, or `quixud unlock` when the lock stays held");
    const std::wstring trouble = AreaTrouble();
    return Failure(args, io, lastError,
                   L"GetUserInfo returned 0: " +
                       (trouble.empty() ? L"no record for that user: neither the user map nor the store holds " +
                                              guid
                                        : L"the user map could not be read: " + trouble));
  }
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"user show").Field(L"ok", true).Field(L"guid", guid);
    json.Field(L"result", result).Key(L"fields").BeginObject();
    for (const UserInfoField& field : qud::userinfo::kUserInfoFields) {
      const std::wstring text = Shown(GetFieldText(record, field), IsSecretKey(field.name), args.Has(L"show-secrets"));
      long long number = 0;
      // The text parsed here has already been through Shown, so a number field whose shown text is
      // no 32-bit integer is written as a string instead.
      if (field.kind == qud::userinfo::FieldKind::kNumber && ParseInteger(text, INT32_MIN, INT32_MAX, &number))
        json.Field(field.name, number);
      else
        json.Field(field.name, text);
    }
    io.out.Line(json.EndObject().EndObject().Text());
    std::memset(&record, 0, sizeof record);
    return kExitOk;
  }
  io.out.Line(L"GetUserInfo(" + guid + L"): " + Dec(result));
  PrintRecord(io.out, record, args.Has(L"show-secrets"));
  return kExitOk;
}

int RunUserSet(const Invocation& args, Io& io) {
  const std::wstring& guid = args.operands[0];
  int code = 0;
  if (!CheckGuid(args, io, L"GUID", guid, &code)) return code;
  // Every assignment is checked before anything is read or written.
  struct Assignment {
    const UserInfoField* field;
    std::wstring value;
  };
  std::vector<Assignment> assignments;
  _LS_USER_INFO probe;
  std::memset(&probe, 0, sizeof probe);
  for (size_t i = 1; i < args.operands.size(); ++i) {
    const std::wstring& op = args.operands[i];
    const size_t eq = op.find(L'=');
    if (eq == std::wstring::npos || eq == 0) {
      // The operand is not repeated: it may hold a password.
      return UsageFailure(args, io,
                          L"operand " + Dec(static_cast<long long>(i + 1)) + L" is not FIELD=VALUE");
    }
    const std::wstring name = op.substr(0, eq);
    const UserInfoField* field = FindUserField(name);
    if (field == nullptr) return UsageFailure(args, io, L"no field named " + name + L" in the user record");
    if (name == L"UserGUID") return UsageFailure(args, io, L"UserGUID is the GUID operand");
    std::wstring reason;
    if (!SetFieldText(&probe, *field, op.substr(eq + 1), &reason)) return UsageFailure(args, io, reason);
    assignments.push_back({field, op.substr(eq + 1)});
  }

  // With --json the words go to standard error; the document alone to
  // standard output.
  OutStream& say = args.Has(L"json") ? io.err : io.out;
  _LS_USER_INFO record;
  std::memset(&record, 0, sizeof record);
  if (!args.Has(L"new")) {
    const int got = CUserData::GetUserInfo(guid.c_str(), &record);
    if (got == 0) {
      std::memset(&record, 0, sizeof record);
      say.Line(L"no current record of " + guid + L" (GetUserInfo returned 0): starting from an empty one");
    }
  }
  SetField(record.UserGUID, LS_USER_GUID_LEN, guid);
  std::wstring reason;
  for (const Assignment& a : assignments) {
    SetFieldText(&record, *a.field, a.value, &reason);
    say.Line(L"  " + std::wstring(a.field->name) + L" := " +
                Shown(a.value, IsSecretKey(a.field->name), false));
  }
  // The user map holds one user's record: publishing this one takes it
  // over, and the agent's processes then see this user.
  const UserMapOwner owner = ReadUserMapOwner();
  if (owner.IsOther(guid))
    say.Line(L"the user map now holds the record of user " + owner.guid + L": this republishes it for " +
                guid + L" (in work modes 0 and 1 the values of " + owner.guid +
                L" are then served to no one; GetUserInfo asks the store for that user's record)");
  const int result = CUserData::UpdateUserInfo(&record);
  if (result != 1) {
    // The record goes to the store first and is published after: the
    // store's record, read back with the store's own call, tells a refused
    // save from a publish that failed.
    _LS_USER_INFO stored;
    std::memset(&stored, 0, sizeof stored);
    bool inStore = LsGetUserInfo(guid.c_str(), &stored) != 0;
    for (const Assignment& a : assignments)
      inStore = inStore && GetFieldText(stored, *a.field) == GetFieldText(record, *a.field);
    std::memset(&stored, 0, sizeof stored);
    std::memset(&record, 0, sizeof record);  // they held the password and the PIN
    const std::wstring trouble = AreaTrouble();
    return Failure(args, io, 0,
                   L"UpdateUserInfo returned " + Dec(result) +
                       (!inStore ? std::wstring(L": not stored: the store refused the record; nothing was published")
                                 : L": saved to the store but not published as the user map: " +
                                       (trouble.empty() ? std::wstring(L"the map exchange refused it") : trouble)));
  }
  std::memset(&record, 0, sizeof record);  // it held the password and the PIN
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"user set").Field(L"ok", true).Field(L"guid", guid);
    json.Field(L"result", result).Key(L"fields").BeginArray();
    for (const Assignment& a : assignments) json.String(a.field->name);
    io.out.Line(json.EndArray().EndObject().Text());
    return kExitOk;
  }
  say.Line(L"UpdateUserInfo: 1 (saved to the store and published as the user map)");
  return kExitOk;
}

}  // namespace quixud
