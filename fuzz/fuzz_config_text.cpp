// Feeds arbitrary UTF-16 text, one code unit at a time, to the form the
// configuration write rules keep, and checks each of its answers against
// the same rule worked out on the whole text at once: trimmed with the
// profile functions' characters, the key ending at its first '='; the
// controls of a key and the line breaks of a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "userdata/ConfigRules.h"
#include "userdata/ConfigTextForm.h"
#include "userdata/SwitchFold.h"

namespace {

using qud::configtext::IsProfileTrim;

std::u16string Trim(const std::u16string& text) {
  size_t first = 0;
  while (first < text.size() && IsProfileTrim(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsProfileTrim(text[last - 1])) --last;
  return text.substr(first, last - first);
}

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c; }

bool EqualsNoCase(const std::u16string& text, const wchar_t* name) {
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i >= text.size() || Fold(text[i]) != Fold(static_cast<char16_t>(name[i]))) return false;
  }
  return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Little-endian code units; the few letters of the switch names, '=' and
  // the trimmed characters are common enough among random units only when
  // the input picks them, so the second byte of a unit 0xFF means "one of
  // those" (the first byte chooses).
  static const char16_t kChosen[] = u"SelfProtectionRunProc=[; \t\v\f\r\n\x1A\x7F\u0085\u009B\u2028\u2029";
  constexpr size_t kChosenCount = sizeof kChosen / sizeof kChosen[0] - 1;
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    text += data[i + 1] == 0xFF ? kChosen[data[i] % kChosenCount] : unit;
  }
  qud::configtext::TextForm form;
  for (char16_t c : text) form.Add(c);

  bool control = false, lineBreak = false;
  for (char16_t c : text) {
    control = control || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    lineBreak = lineBreak || c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
  }
  const size_t equals = text.find(u'=');
  const std::u16string key = Trim(text.substr(0, equals));
  const bool syntax = equals != std::u16string::npos || (!key.empty() && (key[0] == u'[' || key[0] == u';'));

  if (form.HoldsControl() != control) std::abort();
  if (form.HoldsLineBreak() != lineBreak) std::abort();
  if (form.BreaksKeySyntax() != syntax) std::abort();
  const size_t length = form.TrimmedLength();
  if (key.size() < qud::configtext::TextForm::kHeadChars) {
    if (length != key.size()) std::abort();
    for (size_t i = 0; i < length; ++i) {
      if (form.TrimmedAt(i) != key[i]) std::abort();
    }
  } else if (length != 0) {
    std::abort();
  }
  for (const wchar_t* name : {qud::kSelfProtectionKey, qud::kRunProcProtectKey}) {
    if (form.EqualsAsciiNoCase(name) != EqualsNoCase(key, name)) std::abort();
  }
  // Any spelling of a switch that the profile functions' comparison takes
  // for one, the folding under any case rule takes as well.
  const char* const folded[] = {"selfprotection", "runprocprotect"};
  for (int i = 0; i < 2; ++i) {
    const wchar_t* name = i == 0 ? qud::kSelfProtectionKey : qud::kRunProcProtectKey;
    if (EqualsNoCase(key, name) &&
        !qud::configtext::SpellsUnderAnyCaseRule(key.data(), key.size(), folded[i])) {
      std::abort();
    }
  }
  return 0;
}
