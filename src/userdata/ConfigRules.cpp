#include "userdata/ConfigRules.h"

#include <windows.h>

namespace qud {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool HoldsLineBreak(const wchar_t* text) {
  for (; *text != L'\0'; ++text)
    if (*text == L'\r' || *text == L'\n') return true;
  return false;
}

bool BreaksKeySyntax(const wchar_t* key) {
  for (const wchar_t* c = key; *c != L'\0'; ++c)
    if (*c == L'=') return true;
  const wchar_t* first = key;
  while (IsBlank(*first)) ++first;
  return *first == L'[' || *first == L';';
}

}  // namespace

bool IsProtectionSwitchKey(const wchar_t* key) {
  if (key == nullptr) return false;
  const wchar_t* begin = key;
  while (IsBlank(*begin)) ++begin;
  const wchar_t* end = begin + lstrlenW(begin);
  while (end > begin && IsBlank(end[-1])) --end;
  // Longer than either name: not a switch.
  wchar_t trimmed[sizeof kSelfProtectionKey / sizeof kSelfProtectionKey[0] + 1] = {};
  const size_t length = static_cast<size_t>(end - begin);
  if (length >= sizeof trimmed / sizeof trimmed[0]) return false;
  for (size_t i = 0; i < length; ++i) trimmed[i] = begin[i];
  return lstrcmpiW(trimmed, kSelfProtectionKey) == 0 || lstrcmpiW(trimmed, kRunProcProtectKey) == 0;
}

ConfigRefusal ConfigWriteRefusal(const wchar_t* key, const wchar_t* value) {
  if (key == nullptr) return ConfigRefusal::kKeySyntax;
  if (IsProtectionSwitchKey(key)) return ConfigRefusal::kProtectionSwitch;
  if (HoldsLineBreak(key) || (value != nullptr && HoldsLineBreak(value)))
    return ConfigRefusal::kControlCharacter;
  if (BreaksKeySyntax(key)) return ConfigRefusal::kKeySyntax;
  return ConfigRefusal::kNone;
}

const wchar_t* ConfigRefusalRule(ConfigRefusal refusal) {
  switch (refusal) {
    case ConfigRefusal::kNone: return L"no rule refuses it";
    case ConfigRefusal::kProtectionSwitch:
      return L"the protection switches are never written through the library";
    case ConfigRefusal::kControlCharacter:
      return L"a key or value may hold no line break or other control character";
    case ConfigRefusal::kKeySyntax:
      return L"a key may hold no '=' and may not begin with '[' or ';'";
    case ConfigRefusal::kCodePageImage:
      return L"the text as the file would store it (in the ANSI code page) breaks a rule";
  }
  return L"unknown rule";
}

}  // namespace qud
