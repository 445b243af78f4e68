// value get / value set / items: named values and policy item lists through
// the exported interface.
#include <windows.h>

#include <list>

#include "AgentPaths.h"
#include "Lodestore.h"
#include "Commands.h"
#include "Json.h"
#include "QuixUserData.h"
#include "ResultCodes.h"
#include "Text.h"
#include "UserFields.h"
#include "UserMapOwner.h"
#include "policyarea/Policy.h"
#include "userdata/ConfigRules.h"
#include "userdata/VerifiedIdentity.h"

namespace quixud {

namespace {
constexpr size_t kValueCapacity = 512;  // the agreed size of a value buffer

// The --user GUID, or null for the agent's configuration.
const wchar_t* UserOf(const Invocation& args) {
  const std::wstring* user = args.Value(L"user");
  return user != nullptr ? user->c_str() : nullptr;
}

std::wstring Where(const Invocation& args) {
  const std::wstring* user = args.Value(L"user");
  return user != nullptr ? L"user " + *user : std::wstring(L"the agent's configuration");
}

// Where a failed read or write looked: the configuration files' folders.
std::wstring Hint(const Invocation& args) {
  return args.Has(L"user") ? std::wstring() : L" (" + ConfigDirectories() + L")";
}

// A user's value is read from the user map in work modes 0 and 1: say when
// the area stands in the way.
std::wstring UserTrouble(const Invocation& args) {
  if (!args.Has(L"user")) return std::wstring();
  const std::wstring trouble = AreaTrouble();
  return trouble.empty() ? std::wstring() : L"; " + trouble;
}

// Why a read gave 0, from the last error that GetValue left: a busy lock is
// worth a retry; a value that is not there is explained by whose the user
// map is (or that none is published), or by the area's state.
std::wstring ReadFailure(const Invocation& args, const std::wstring& key, int result, uint32_t lastError) {
  const std::wstring opening = L"GetValue returned " + Dec(result) + L": ";
  if (lastError == UD_LAST_ERROR_LOCK_TIMEOUT)
    return opening + L"the user map's lock was not obtained within 1000 ms (" + ResultName(lastError) +
           L"): a process holds it; try again, or `quixud unlock` when it stays held";
  const std::wstring absent = opening + L"no value " + key + L" for " + Where(args);
  const std::wstring* user = args.Value(L"user");
  if (user == nullptr) return absent + Hint(args);
  // Only in work modes 0 and 1 did the read look at the user map.
  wchar_t identity[qud::kIdentityTextChars] = {};
  const uint32_t mode = AclGetVerifiedID(identity);
  if (mode > 1) return absent + UserTrouble(args);
  const UserMapOwner owner = ReadUserMapOwner();
  if (owner.IsOther(*user))
    return absent + L"; the user map belongs to user " + owner.guid + L", not " + *user +
           L": in work modes 0 and 1 a user's values come only from the user map, so none of " + *user +
           L" is served until the map is published for that user (`quixud user set " + *user + L" ...`)";
  if (owner.guid.empty())
    return absent + L"; no user map is published: in work modes 0 and 1 a user's values come only from the user "
                    L"map, so none is served until one is (`quixud user set " + *user + L" ...`)" +
           UserTrouble(args);
  return absent + UserTrouble(args);
}

// The rule of the library that refused a write, or kNone. The key is
// checked alone first: a value kept in hexadecimal form may hold anything.
qud::ConfigRefusal Refusal(const Invocation& args, const std::wstring& key, const std::wstring& text) {
  if (args.Has(L"user"))
    return qud::IsProtectionSwitchKey(key.c_str()) ? qud::ConfigRefusal::kProtectionSwitch
                                                   : qud::ConfigRefusal::kNone;
  const qud::ConfigRefusal byKey = qud::ConfigWriteRefusal(key.c_str(), nullptr);
  return byKey != qud::ConfigRefusal::kNone ? byKey : qud::ConfigWriteRefusal(key.c_str(), text.c_str());
}

// The opening members of value get's JSON document; the caller adds "value".
JsonWriter ValueJson(const Invocation& args, const std::wstring& key, bool number) {
  JsonWriter json;
  json.BeginObject().Field(L"command", L"value get").Field(L"ok", true).Field(L"key", key).Key(L"user");
  const std::wstring* user = args.Value(L"user");
  if (user != nullptr)
    json.String(*user);
  else
    json.Null();
  json.Field(L"number", number);
  return json;
}

// A --user GUID of the wrong form is bad usage.
bool CheckUserOption(const Invocation& args, Io& io, int* exitCode) {
  const std::wstring* user = args.Value(L"user");
  return user == nullptr || CheckGuid(args, io, L"--user", *user, exitCode);
}
}  // namespace

int RunValueGet(const Invocation& args, Io& io) {
  const std::wstring& key = args.operands[0];
  if (key.empty()) return UsageFailure(args, io, L"KEY is empty");
  int code = 0;
  if (!CheckUserOption(args, io, &code)) return code;
  const bool secret = args.Has(L"user") && IsSecretKey(key);
  if (args.Has(L"number")) {
    unsigned long value = 0;
    const int result = CUserData::GetValue(key.c_str(), &value, UserOf(args));
    const uint32_t lastError = GetLastError();
    if (result != 1) return Failure(args, io, lastError, ReadFailure(args, key, result, lastError));
    const std::wstring shown = Shown(Dec(static_cast<long long>(value)), secret, args.Has(L"show-secrets"));
    if (args.Has(L"json")) {
      JsonWriter json = ValueJson(args, key, true);
      if (shown == Dec(static_cast<long long>(value)))
        json.Field(L"value", static_cast<long long>(value));
      else
        json.Field(L"value", shown);
      io.out.Line(json.EndObject().Text());
      return kExitOk;
    }
    io.out.Line(key + L"=" + shown);
    return kExitOk;
  }
  wchar_t value[kValueCapacity] = {};
  const int result = CUserData::GetValue(key.c_str(), value, UserOf(args));
  const uint32_t lastError = GetLastError();
  if (result != 1) return Failure(args, io, lastError, ReadFailure(args, key, result, lastError));
  const std::wstring shown = Shown(FieldText(value, kValueCapacity), secret, args.Has(L"show-secrets"));
  if (args.Has(L"json")) {
    io.out.Line(ValueJson(args, key, false).Field(L"value", shown).EndObject().Text());
    return kExitOk;
  }
  io.out.Line(key + L"=" + shown);
  return kExitOk;
}

namespace {

// What a write did, read back where the tool can see it after the call.
struct WriteOutcome {
  int exit;
  std::wstring outcome;  // "stored", "refused", "not stored"
  std::wstring line;     // what happened, in one line
};

// A user's value: the store's value is read back with the store's own
// one-value read (the call GetValue makes outside work modes 0 and 1), and
// the user map's state tells why it was or was not changed.
WriteOutcome UserWriteOutcome(const std::wstring& key, const std::wstring& written, const std::wstring& user,
                              int result, uint32_t lastError) {
  if (result == 1) return {kExitOk, L"stored", L"stored in the store and in the user map (user " + user + L")"};
  if (lastError == UD_LAST_ERROR_REFUSED)
    return {kExitFailed, L"refused",
            std::wstring(L"refused before anything was written: ") +
                qud::ConfigRefusalRule(qud::ConfigRefusal::kProtectionSwitch)};
  wchar_t stored[kValueCapacity + 1] = {};
  const bool inStore = LsGetUserInfo(key.c_str(), stored, user.c_str()) != 0 &&
                       FieldText(stored, kValueCapacity) == written;
  if (lastError == UD_LAST_ERROR_NOT_STORED || !inStore)
    return {kExitFailed, L"not stored",
            L"not stored: the store did not take the value (" + ResultName(lastError) + L")"};
  if (lastError == UD_LAST_ERROR_LOCK_TIMEOUT)
    return {kExitFailed, L"stored",
            L"stored in the store; the user map was not changed: its lock was not obtained within 1000 ms (" +
                ResultName(lastError) + L"); try again, or `quixud unlock` when it stays held"};
  const UserMapOwner owner = ReadUserMapOwner();
  if (owner.IsOther(user))
    return {kExitOk, L"stored",
            L"stored in the store; the user map (another user's, " + owner.guid + L") was not changed"};
  if (owner.guid.empty()) {
    const std::wstring trouble = AreaTrouble();
    return {kExitOk, L"stored",
            L"stored in the store; no user map is published, so none was changed" +
                (trouble.empty() ? std::wstring() : L" (" + trouble + L")")};
  }
  return {kExitOk, L"stored",
          L"stored in the store; the user map (this user's) has no key " + key +
              L" and was not changed: a write never adds a key to it"};
}

// A value of the agent's configuration: a failed write names the file, its
// folder and the system's reason.
WriteOutcome ConfigWriteOutcome(const Invocation& args, const std::wstring& key, const std::wstring& written,
                                int result, uint32_t lastError) {
  const ConfigFileOfKey file = ConfigFileOf(key);
  if (result == 1) return {kExitOk, L"stored", L"stored in " + file.path};
  const qud::ConfigRefusal refusal = Refusal(args, key, written);
  if (lastError == UD_LAST_ERROR_REFUSED || refusal != qud::ConfigRefusal::kNone)
    return {kExitFailed, L"refused",
            std::wstring(L"refused before anything was written: ") +
                qud::ConfigRefusalRule(refusal != qud::ConfigRefusal::kNone ? refusal
                                                                            : qud::ConfigRefusal::kProtectionSwitch)};
  const std::wstring why = WriteTrouble(file);
  return {kExitFailed, L"not stored",
          L"not stored: the configuration file " + file.path + L" (in " + file.folder + L") could not be written" +
              (why.empty() ? L": the base library gave no reason" : L": " + why)};
}

}  // namespace

int RunValueSet(const Invocation& args, Io& io) {
  const std::wstring& key = args.operands[0];
  const std::wstring& text = args.operands[1];
  if (key.empty()) return UsageFailure(args, io, L"KEY is empty");
  if (text.size() > kValueCapacity - 1) return UsageFailure(args, io, L"VALUE holds at most 511 characters");
  int code = 0;
  if (!CheckUserOption(args, io, &code)) return code;
  // A user's number field takes the tool's one number rule, as user set does.
  const UserInfoField* field = args.Has(L"user") ? FindUserField(key) : nullptr;
  const bool numberField = field != nullptr && field->kind == qud::userinfo::FieldKind::kNumber;
  uint32_t number = 0;
  if ((args.Has(L"number") || numberField) && !ParseStoredNumber(text, &number))
    return UsageFailure(args, io, (numberField ? key + L" is " : std::wstring(L"VALUE must be ")) + kStoredNumberRule);
  int result = 0;
  std::wstring written = text;  // the text that SetValue stores
  if (args.Has(L"number")) {
    written = Dec(static_cast<int32_t>(number));
    result = CUserData::SetValue(key.c_str(), static_cast<unsigned long>(number), UserOf(args));
  } else {
    result = CUserData::SetValue(key.c_str(), text.c_str(), UserOf(args));
  }
  const uint32_t lastError = result == 1 ? 0 : GetLastError();
  const WriteOutcome outcome = args.Has(L"user")
                                   ? UserWriteOutcome(key, written, *args.Value(L"user"), result, lastError)
                                   : ConfigWriteOutcome(args, key, written, result, lastError);
  const std::wstring line = L"SetValue(" + key + L") returned " + Dec(result) + L": " + outcome.line;
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", L"value set").Field(L"ok", outcome.exit == kExitOk);
    if (outcome.exit != kExitOk) json.Field(L"error", line);
    json.Field(L"key", key).Key(L"user");
    if (args.Has(L"user"))
      json.String(*args.Value(L"user"));
    else
      json.Null();
    json.Field(L"setValue", result).Field(L"outcome", outcome.outcome).Field(L"text", outcome.line);
    io.out.Line(AddResult(json, lastError).EndObject().Text());
  }
  if (outcome.exit != kExitOk) {
    io.err.Line(L"quixud value set: " + line);
    return outcome.exit;
  }
  if (!args.Has(L"json")) io.out.Line(line);
  return kExitOk;
}

int RunItems(const Invocation& args, Io& io) {
  int32_t type = 0;
  if (!ParseInt32Text(args.operands[0], &type))
    return UsageFailure(args, io, L"TYPE must be a 32-bit number");
  const std::wstring* user = args.Value(L"user");
  if (user == nullptr) return UsageFailure(args, io, L"--user GUID is required");
  int code = 0;
  if (!CheckGuid(args, io, L"--user", *user, &code)) return code;
  std::list<std::wstring> items;
  const int result = CUserData::GetPolicyItemList(user->c_str(), type, items);
  // Which source answered: the library asks the store only when the area's
  // item map cannot be read or is empty. Read it again to tell.
  PolicyMap itemMap;
  const uint32_t read = MoGetPolicy(static_cast<_ACN_POLICY_TYPE>(ACN_POLICY_TYPE_POLICY_ITEM),
                                    ACN_POLICY_STATUS_NORMAL, &itemMap);
  const std::wstring source =
      read == 0 && !itemMap.empty() ? L"the policy area's item map, type 318"
      : read == 0                   ? L"the store's answer: the area's item map is empty"
                  : L"the store's answer: the area's item map cannot be read, " + ResultName(read);
  if (args.Has(L"json")) {
    if (result == 0)
      return Failure(args, io, 0, L"GetPolicyItemList returned 0: the store has no items of this type (" + source + L")");
    JsonWriter json;
    json.BeginObject().Field(L"command", L"items").Field(L"ok", true).Field(L"user", *user).Field(L"type", type);
    json.Field(L"result", result).Field(L"source", read == 0 && !itemMap.empty() ? L"area" : L"store");
    json.Key(L"items").BeginArray();
    for (const std::wstring& item : items) json.String(item);
    io.out.Line(json.EndArray().EndObject().Text());
    return kExitOk;
  }
  io.out.Line(L"GetPolicyItemList(" + *user + L", " + Dec(type) + L"): " + Dec(result) + L" (" + source +
              L")");
  for (const std::wstring& item : items) io.out.Line(L"  " + item);
  io.out.Line(Dec(static_cast<long long>(items.size())) + L" item(s)");
  if (result == 0)
    return Failure(args, io, 0, L"GetPolicyItemList returned 0: the store has no items of this type");
  return kExitOk;
}

}  // namespace quixud
