// value get / value set / items: named values and policy item lists through
// the exported interface.
#include <windows.h>

#include <list>

#include "AgentPaths.h"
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
// map is, or by the area's state.
std::wstring ReadTrouble(const Invocation& args, uint32_t lastError) {
  if (lastError == UD_LAST_ERROR_LOCK_TIMEOUT)
    return L"; the user map's lock was not obtained within 1000 ms (" + ResultName(lastError) +
           L"): a process holds it; try again, or `quixud unlock` when it stays held";
  const std::wstring* user = args.Value(L"user");
  if (user == nullptr) return Hint(args);
  // Only in work modes 0 and 1 did the read look at the user map.
  wchar_t identity[qud::kIdentityTextChars] = {};
  const uint32_t mode = AclGetVerifiedID(identity);
  const UserMapOwner owner = ReadUserMapOwner();
  if (mode <= 1 && owner.IsOther(*user))
    return L"; the user map belongs to user " + owner.guid + L", not " + *user +
           L": in work modes 0 and 1 a user's values come only from the user map, so none of " + *user +
           L" is served until the map is published for that user (`quixud user set " + *user + L" ...`)";
  return UserTrouble(args);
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
    if (result != 1)
      return Failure(args, io, lastError,
                     L"GetValue returned " + Dec(result) + L": no value " + key + L" for " + Where(args) +
                         ReadTrouble(args, lastError));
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
  if (result != 1)
    return Failure(args, io, lastError,
                   L"GetValue returned " + Dec(result) + L": no value " + key + L" for " + Where(args) +
                       ReadTrouble(args, lastError));
  const std::wstring shown = Shown(FieldText(value, kValueCapacity), secret, args.Has(L"show-secrets"));
  if (args.Has(L"json")) {
    io.out.Line(ValueJson(args, key, false).Field(L"value", shown).EndObject().Text());
    return kExitOk;
  }
  io.out.Line(key + L"=" + shown);
  return kExitOk;
}

int RunValueSet(const Invocation& args, Io& io) {
  const std::wstring& key = args.operands[0];
  const std::wstring& text = args.operands[1];
  if (key.empty()) return UsageFailure(args, io, L"KEY is empty");
  if (text.size() > kValueCapacity - 1) return UsageFailure(args, io, L"VALUE holds at most 511 characters");
  int code = 0;
  if (!CheckUserOption(args, io, &code)) return code;
  int result = 0;
  std::wstring written = text;  // the text that SetValue stores
  if (args.Has(L"number")) {
    uint32_t number = 0;
    if (!ParseUInt32Text(text, &number)) {
      return UsageFailure(args, io, L"VALUE must be a 32-bit number (-2147483648 to 4294967295)");
    }
    written = Dec(static_cast<int32_t>(number));
    result = CUserData::SetValue(key.c_str(), static_cast<unsigned long>(number), UserOf(args));
  } else {
    result = CUserData::SetValue(key.c_str(), text.c_str(), UserOf(args));
  }
  const qud::ConfigRefusal refusal = result == 1 ? qud::ConfigRefusal::kNone : Refusal(args, key, written);
  if (refusal != qud::ConfigRefusal::kNone) {
    return Failure(args, io,
                   L"SetValue returned " + Dec(result) + L": refused before anything was written: " +
                       qud::ConfigRefusalRule(refusal));
  }
  if (result != 1) {
    return Failure(
        args, io,
        L"SetValue returned " + Dec(result) +
            (args.Has(L"user") ? L": the store refused it, or it was stored but the user map was not "
                                 L"changed (the map belongs to another user or lacks the key)" +
                                     UserTrouble(args)
                               : L": the configuration file could not be written"));
  }
  io.out.Line(L"SetValue(" + key + L"): 1 (" + Where(args) + L")");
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
