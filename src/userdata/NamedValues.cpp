// CUserData::GetValue and CUserData::SetValue: one named value by key, as
// text or as a 32-bit number.
//
// Without a user GUID the value is the agent's configuration (ConfigFiles.h).
// With one it is a field of that user's record: a read comes from the user
// map (policy type 165) when the verified identity area reports work mode 0
// or 1 and from the store otherwise, with no fallback between the two; a
// write goes to the store and then to the user map, when the map belongs to
// the same user and already holds the key.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Lodestore.h"
#include "QuixUserData.h"
#include "policyarea/Policy.h"
#include "surface/UdWriteLog.h"
#include "userdata/ConfigFiles.h"
#include "userdata/ConfigRules.h"
#include "userdata/UserMap.h"
#include "userdata/VerifiedIdentity.h"

namespace {

using qud::usermap::BelongsTo;
using qud::usermap::IsSecretKey;
using qud::usermap::kReadRefused;
using qud::usermap::kSecretMask;
using qud::usermap::kUserGuidKey;
// What the user map's change answers when the map is not this user's or
// lacks the key: nothing is published.
constexpr uint32_t kNotPublished = ERROR_NOT_FOUND;
// The two work modes in which a user's values are served from the user map;
// what each means beyond that is the agent's.
constexpr uint32_t kWorkModeUserMapFirst = 0;
constexpr uint32_t kWorkModeUserMapSecond = 1;

constexpr wchar_t kLogReadRefused[] =
    L"QuixUserData::CUserData::GetValue  lpstrUserGUID:%s,wzUserGUID:%s,Ret:%d";
constexpr wchar_t kLogNoUserGuid[] =
    L"QuixUserData::CUserData::GetValue  lpstrUserGUID:%s,wzUserGUID:%s,Ret:%d,find "
    L"USERDATA_USERGUID failed";
constexpr wchar_t kLogOtherUser[] =
    L"QuixUserData::CUserData::GetValue  lpstrUserGUID:%s,wzUserGUID:%s ,iter.second:%s,!= 0";
constexpr wchar_t kLogNoKey[] =
    L"QuixUserData::CUserData::GetValue find lpstrKeyName End lpstrUserGUID:%s,wzUserGUID:%s";
constexpr wchar_t kLogStoreFailed[] =
    L"QuixUserData::CUserData::GetValue LsGetUserInfo false "
    L"lpstrKeyName:%s,lpstrValue:%s,lpstrUserGUID:%s";

static_assert(UD_LAST_ERROR_LOCK_TIMEOUT == WAIT_TIMEOUT && UD_LAST_ERROR_NO_VALUE == ERROR_NOT_FOUND &&
                  UD_LAST_ERROR_INVALID_ARG == ERROR_INVALID_PARAMETER &&
                  UD_LAST_ERROR_REFUSED == ERROR_ACCESS_DENIED && UD_LAST_ERROR_NOT_STORED == ERROR_WRITE_FAULT,
              "the documented last-error codes are the system's");

// A failed call's answer: 0, with the last error set after every log line
// (writing one may change it).
int NoValue(uint32_t lastError) {
  SetLastError(lastError);
  return 0;
}

// Copies at most kValueChars - 1 characters and a terminator.
void CopyValue(const wchar_t* from, wchar_t* to) {
  size_t i = 0;
  for (; i + 1 < qud::kValueChars && from[i] != L'\0'; ++i) to[i] = from[i];
  to[i] = L'\0';
}

int ReadFromUserMap(const wchar_t* key, wchar_t* value, const wchar_t* userGuid,
                    const wchar_t* wzUserGUID) {
  // The two entries are copied out in place under the lock, as a map read
  // would give them (the first record of a key counts); every check and log
  // line follows once the lock is released.
  wchar_t mapGuid[PolicyRecords::kTextCapacity];
  wchar_t entry[qud::kValueChars];
  bool hasGuid = false;
  bool hasKey = false;
  const uint32_t ret = MoReadPolicy(qud::usermap::kType, qud::usermap::kStatus, [&](const PolicyRecords& records) {
    const size_t guid = records.Find(kUserGuidKey);
    if (guid == records.Count()) return;
    hasGuid = true;
    records.CopyValue(guid, mapGuid, PolicyRecords::kTextCapacity);
    const size_t found = records.Find(key);
    if (found == records.Count()) return;
    hasKey = true;
    records.CopyValue(found, entry, qud::kValueChars);
  });
  if (ret == kReadRefused) {
    UdWriteLog(kLogReadRefused, userGuid, wzUserGUID, static_cast<int>(ret));
    return NoValue(UD_LAST_ERROR_NO_VALUE);
  }
  // A read that failed otherwise gave no records, so it ends here too; only
  // a busy lock is worth a retry.
  if (!hasGuid) {
    UdWriteLog(kLogNoUserGuid, userGuid, wzUserGUID, static_cast<int>(ret));
    return NoValue(ret == MO_E_LOCK_TIMEOUT ? UD_LAST_ERROR_LOCK_TIMEOUT : UD_LAST_ERROR_NO_VALUE);
  }
  if (!BelongsTo(mapGuid, userGuid)) {
    UdWriteLog(kLogOtherUser, userGuid, wzUserGUID, mapGuid);
    return NoValue(UD_LAST_ERROR_NO_VALUE);
  }
  // The key itself must match exactly; the map's order is case-sensitive.
  if (!hasKey) {
    UdWriteLog(kLogNoKey, userGuid, wzUserGUID);
    return NoValue(UD_LAST_ERROR_NO_VALUE);
  }
  // At most 511 characters and a terminator, as the caller's buffer holds.
  CopyValue(entry, value);
  return 1;
}

int ReadFromStore(const wchar_t* key, wchar_t* value, const wchar_t* userGuid) {
  if (LsGetUserInfo(key, value, userGuid) != 0) return 1;
  // The store is given no size and may leave the buffer unterminated; the
  // line shows at most its 511 first characters.
  wchar_t shown[qud::kValueChars] = {};
  CopyValue(IsSecretKey(key) ? kSecretMask : value, shown);
  UdWriteLog(kLogStoreFailed, key, shown, userGuid);
  return NoValue(UD_LAST_ERROR_NO_VALUE);
}

}  // namespace

int CUserData::GetValue(const wchar_t* lpstrKeyName, wchar_t* lpstrValue,
                        const wchar_t* lpstrUserGUID) {
  if (lpstrKeyName == nullptr || lpstrValue == nullptr) return NoValue(UD_LAST_ERROR_INVALID_ARG);
  if (lpstrUserGUID == nullptr) {
    const int found = GetConfigValue(lpstrKeyName, lpstrValue);
    return found != 0 ? found : NoValue(UD_LAST_ERROR_NO_VALUE);
  }

  wchar_t wzUserGUID[qud::kIdentityTextChars] = {};
  const uint32_t mode = AclGetVerifiedID(wzUserGUID);
  if (mode != kWorkModeUserMapFirst && mode != kWorkModeUserMapSecond) {
    // A code of the identity reader, a status word it handed back, or some
    // other work mode.
    return ReadFromStore(lpstrKeyName, lpstrValue, lpstrUserGUID);
  }
  try {
    return ReadFromUserMap(lpstrKeyName, lpstrValue, lpstrUserGUID, wzUserGUID);
  } catch (...) {
    return NoValue(ERROR_NOT_ENOUGH_MEMORY);  // no exception leaves the library
  }
}

namespace {

// A configuration write that gave 0: refused by the rules (nothing was
// written), or the file did not take it. A value that the rules refuse
// counts as refused even for a key kept in hexadecimal form.
int ConfigWriteFailed(const wchar_t* key, const wchar_t* value) {
  // The rule of a value holds every rule of its key.
  const bool refused = qud::ConfigWriteRefusal(key, value) != qud::ConfigRefusal::kNone;
  return NoValue(refused ? UD_LAST_ERROR_REFUSED : UD_LAST_ERROR_NOT_STORED);
}

}  // namespace

int CUserData::SetValue(const wchar_t* lpstrKeyName, const wchar_t* lpstrValue,
                        const wchar_t* lpstrUserGUID) {
  if (lpstrKeyName == nullptr || lpstrValue == nullptr) return NoValue(UD_LAST_ERROR_INVALID_ARG);
  // The switches are never written through the interface, whichever way.
  if (qud::IsProtectionSwitchKey(lpstrKeyName)) return NoValue(UD_LAST_ERROR_REFUSED);
  if (lpstrUserGUID == nullptr) {
    const int written = SetConfigValue(lpstrKeyName, lpstrValue);
    return written != 0 ? written : ConfigWriteFailed(lpstrKeyName, lpstrValue);
  }

  if (LsSetUserInfo(lpstrUserGUID, lpstrKeyName, lpstrValue) == 0) return NoValue(UD_LAST_ERROR_NOT_STORED);
  // From here on a 0 means: in the store, but the published map unchanged.
  // Read, change and publish are one area operation, so a key that another
  // process sets at the same time is not lost.
  try {
    const uint32_t result = MoUpdatePolicyValue(
        qud::usermap::kType, qud::usermap::kStatus, lpstrKeyName, lpstrValue,
        [&](const PolicyRecords& records) -> uint32_t {
          const size_t guid = records.Find(kUserGuidKey);
          if (guid == records.Count()) return kNotPublished;
          wchar_t mapGuid[PolicyRecords::kTextCapacity];
          records.CopyValue(guid, mapGuid, PolicyRecords::kTextCapacity);
          // A key the map lacks is not published either: a write never adds
          // a key to the map.
          return BelongsTo(mapGuid, lpstrUserGUID) ? 0 : kNotPublished;
        });
    // Stored, the map unchanged: a busy lock is worth a retry; otherwise the
    // map has no value of this user's to change.
    if (result == 0) return 1;
    return NoValue(result == MO_E_LOCK_TIMEOUT ? UD_LAST_ERROR_LOCK_TIMEOUT : UD_LAST_ERROR_NO_VALUE);
  } catch (...) {
    return NoValue(ERROR_NOT_ENOUGH_MEMORY);  // no exception leaves the library
  }
}

int CUserData::GetValue(const wchar_t* lpstrKeyName, unsigned long* value,
                        const wchar_t* lpstrUserGUID) {
  if (value == nullptr) return NoValue(UD_LAST_ERROR_INVALID_ARG);
  wchar_t text[qud::kValueChars] = {};
  if (GetValue(lpstrKeyName, text, lpstrUserGUID) == 0) return 0;  // its last error stands
  // The number travels as signed decimal text; its 32-bit pattern is kept.
  *value = static_cast<unsigned long>(static_cast<uint32_t>(_wtoi(text)));
  return 1;
}

int CUserData::SetValue(const wchar_t* lpstrKeyName, unsigned long value,
                        const wchar_t* lpstrUserGUID) {
  wchar_t text[qud::kValueChars] = {};
  // msvcrt's own _snwprintf; "%d" prints the 32-bit pattern signed, so
  // 4294967295 is stored as -1 and reads back unchanged.
  _snwprintf(text, qud::kValueChars - 1, L"%d", static_cast<int>(value));
  return SetValue(lpstrKeyName, text, lpstrUserGUID);
}
