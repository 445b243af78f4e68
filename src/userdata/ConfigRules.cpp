#include "userdata/ConfigRules.h"

#include <windows.h>

#include <cstddef>
#include <initializer_list>

#include "userdata/ConfigTextForm.h"
#include "userdata/SwitchFold.h"

namespace qud {
namespace {

using configtext::IsControlByte;
using configtext::IsLineBreakByte;
using configtext::TextForm;

static_assert(sizeof kSelfProtectionKey / sizeof kSelfProtectionKey[0] < TextForm::kHeadChars &&
                  sizeof kRunProcProtectKey / sizeof kRunProcProtectKey[0] < TextForm::kHeadChars,
              "a trimmed key as long as a switch name fits the form's head");

// The profile functions' comparison first; the system's own case-insensitive
// comparison is asked as well, and the compatibility forms under any case
// rule (SwitchFold.h), so that any spelling that some comparison of key
// names takes for a switch is one.
bool NamesSwitch(const TextForm& form) {
  const size_t length = form.TrimmedLength();
  if (length == 0) return false;
  wchar_t trimmed[TextForm::kHeadChars] = {};
  for (size_t i = 0; i < length; ++i) trimmed[i] = static_cast<wchar_t>(form.TrimmedAt(i));
  for (const wchar_t* name : {kSelfProtectionKey, kRunProcProtectKey}) {
    if (form.EqualsAsciiNoCase(name) || lstrcmpiW(trimmed, name) == 0) return true;
  }
  return configtext::SpellsUnderAnyCaseRule(form.Trimmed(), length, "selfprotection") ||
         configtext::SpellsUnderAnyCaseRule(form.Trimmed(), length, "runprocprotect");
}

// A text as the caller gave it and as an ANSI profile file holds it. A file
// without a byte-order mark is written in the ANSI code page with best fit
// (WideCharToMultiByte, CP_ACP, no flags: U+2017 becomes '=' under 1252,
// U+25D9 a line feed under 874) and read back through the same code page.
// The ANSI code pages carry no state from one character to the next, so the
// image of a text is the images of its characters one after the other: each
// is converted on its own, which needs no buffer of the text's length.
struct TextForms {
  TextForm given;
  TextForm image;           // the ANSI file's bytes read back as UTF-16
  bool imageControl = false;  // a control byte among the ANSI file's bytes
  bool imageBreak = false;    // a CR or LF among them
};

TextForms FormsOf(const wchar_t* text) {
  TextForms forms;
  for (const wchar_t* c = text; *c != L'\0';) {
    // A surrogate pair is one character; a lone surrogate converts alone.
    const int units = (IS_HIGH_SURROGATE(c[0]) && IS_LOW_SURROGATE(c[1])) ? 2 : 1;
    for (int i = 0; i < units; ++i) forms.given.Add(static_cast<char16_t>(c[i]));
    char bytes[8] = {};
    const int byteCount = WideCharToMultiByte(CP_ACP, /*dwFlags=*/0, c, units, bytes, sizeof bytes,
                                              /*lpDefaultChar=*/nullptr,
                                              /*lpUsedDefaultChar=*/nullptr);
    c += units;
    if (byteCount <= 0) {
      // No image known: refused rather than guessed.
      forms.imageControl = forms.imageBreak = true;
      continue;
    }
    for (int i = 0; i < byteCount; ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (IsControlByte(b)) forms.imageControl = true;
      if (IsLineBreakByte(b)) forms.imageBreak = true;
    }
    wchar_t back[8] = {};
    const int backUnits = MultiByteToWideChar(CP_ACP, /*dwFlags=*/0, bytes, byteCount, back,
                                              sizeof back / sizeof back[0]);
    if (backUnits <= 0) forms.imageControl = forms.imageBreak = true;
    for (int i = 0; i < backUnits; ++i) forms.image.Add(static_cast<char16_t>(back[i]));
  }
  return forms;
}

}  // namespace

bool IsProtectionSwitchKey(const wchar_t* key) {
  if (key == nullptr) return false;
  const TextForms forms = FormsOf(key);
  return NamesSwitch(forms.given) || NamesSwitch(forms.image);
}

ConfigRefusal ConfigWriteRefusal(const wchar_t* key, const wchar_t* value) {
  if (key == nullptr) return ConfigRefusal::kKeySyntax;
  const TextForms keyForms = FormsOf(key);
  if (NamesSwitch(keyForms.given) || NamesSwitch(keyForms.image))
    return ConfigRefusal::kProtectionSwitch;
  const TextForms valueForms = FormsOf(value != nullptr ? value : L"");
  if (keyForms.given.HoldsControl() || valueForms.given.HoldsLineBreak())
    return ConfigRefusal::kControlCharacter;
  if (keyForms.given.BreaksKeySyntax()) return ConfigRefusal::kKeySyntax;
  if (keyForms.imageControl || keyForms.image.HoldsControl() || keyForms.image.BreaksKeySyntax() ||
      valueForms.imageBreak || valueForms.image.HoldsLineBreak())
    return ConfigRefusal::kCodePageImage;
  return ConfigRefusal::kNone;
}

const wchar_t* ConfigRefusalRule(ConfigRefusal refusal) {
  switch (refusal) {
    case ConfigRefusal::kNone: return L"no rule refuses it";
    case ConfigRefusal::kProtectionSwitch:
      return L"the protection switches are never written through the library";
    case ConfigRefusal::kControlCharacter:
      return L"a key or value may hold no control character that breaks the file: a key none "
             L"(below U+0020, U+007F to U+009F, U+2028, U+2029), a value no line break (CR, LF, "
             L"U+0085, U+2028, U+2029)";
    case ConfigRefusal::kKeySyntax:
      return L"a key may hold no '=' and may not begin with '[' or ';' after leading blanks";
    case ConfigRefusal::kCodePageImage:
      return L"the text as an ANSI configuration file would store it (best fit to the ANSI code "
             L"page) holds a control character in a key or a line break in a value, or a key "
             L"there holds '=' or begins with '[' or ';'";
  }
  return L"unknown rule";
}

}  // namespace qud
