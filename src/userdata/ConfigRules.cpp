#include "userdata/ConfigRules.h"

#include <windows.h>

#include <cstddef>
#include <initializer_list>

namespace qud {
namespace {

// What the profile functions drop around a key name before they store or
// look it up: blanks, tabs, the other C0 white space (\v, \f, and the line
// breaks, which end the line anyway) and 0x1A, the old end-of-file mark.
bool IsProfileTrim(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r') || c == L'\x1A';
}

// The characters no key or value may hold: they end the line, or read as
// white space that the profile functions drop, or are invisible in the file.
// Everything else is allowed.
bool IsControl(wchar_t c) { return c < L' ' || c == L'\x7F'; }
bool IsControlByte(unsigned char b) { return b < 0x20 || b == 0x7F; }

bool AsciiEqualNoCase(const wchar_t* a, size_t length, const wchar_t* name) {
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == L'\0') return false;
    wchar_t x = a[i];
    wchar_t y = name[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return name[length] == L'\0';
}

// One form of a text, fed one UTF-16 unit at a time: as the caller gave it,
// or as the profile functions read it back from an ANSI file. It keeps what
// the rules ask of it: a control character anywhere, an '=' anywhere, and of
// the key the file would read (up to the first '=') the first character
// after the trimmed ones and the trimmed text while it is short enough to
// be a switch name.
class TextForm {
 public:
  void Add(wchar_t c) {
    if (IsControl(c)) control_ = true;
    if (equals_) return;  // the file's key ends at the first '='
    if (c == L'=') {
      equals_ = true;
      return;
    }
    if (count_ == 0 && IsProfileTrim(c)) return;  // leading trimmed characters
    if (count_ == 0) first_ = c;
    ++count_;
    if (!IsProfileTrim(c)) kept_ = count_;  // up to the last character not trimmed
    if (count_ <= kHeadChars) head_[count_ - 1] = c;
  }

  bool HoldsControl() const { return control_; }
  bool BreaksKeySyntax() const { return equals_ || first_ == L'[' || first_ == L';'; }

  // The profile functions compare key names without regard to ASCII case;
  // the system's own case-insensitive comparison is asked as well, so that
  // any spelling either of them takes for a switch is one.
  bool NamesSwitch() const {
    if (kept_ == 0 || kept_ >= kHeadChars) return false;
    wchar_t trimmed[kHeadChars + 1] = {};
    for (size_t i = 0; i < kept_; ++i) trimmed[i] = head_[i];
    for (const wchar_t* name : {kSelfProtectionKey, kRunProcProtectKey}) {
      if (AsciiEqualNoCase(trimmed, kept_, name) || lstrcmpiW(trimmed, name) == 0) return true;
    }
    return false;
  }

 private:
  // Longer than either switch name, so a longer trimmed text is none.
  static constexpr size_t kHeadChars = sizeof kSelfProtectionKey / sizeof kSelfProtectionKey[0] + 1;
  static_assert(sizeof kRunProcProtectKey <= sizeof kSelfProtectionKey, "the longer name sizes the head");
  bool control_ = false;
  bool equals_ = false;
  wchar_t first_ = L'\0';
  size_t count_ = 0;  // characters from the first one not trimmed
  size_t kept_ = 0;   // of those, up to the last one not trimmed
  wchar_t head_[kHeadChars] = {};
};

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
};

TextForms FormsOf(const wchar_t* text) {
  TextForms forms;
  for (const wchar_t* c = text; *c != L'\0';) {
    // A surrogate pair is one character; a lone surrogate converts alone.
    const int units = (IS_HIGH_SURROGATE(c[0]) && IS_LOW_SURROGATE(c[1])) ? 2 : 1;
    for (int i = 0; i < units; ++i) forms.given.Add(c[i]);
    char bytes[8] = {};
    const int byteCount = WideCharToMultiByte(CP_ACP, /*dwFlags=*/0, c, units, bytes, sizeof bytes,
                                              /*lpDefaultChar=*/nullptr,
                                              /*lpUsedDefaultChar=*/nullptr);
    c += units;
    if (byteCount <= 0) {
      forms.imageControl = true;  // no image known: refused rather than guessed
      continue;
    }
    for (int i = 0; i < byteCount; ++i) {
      if (IsControlByte(static_cast<unsigned char>(bytes[i]))) forms.imageControl = true;
    }
    wchar_t back[8] = {};
    const int backUnits = MultiByteToWideChar(CP_ACP, /*dwFlags=*/0, bytes, byteCount, back,
                                              sizeof back / sizeof back[0]);
    if (backUnits <= 0) forms.imageControl = true;
    for (int i = 0; i < backUnits; ++i) forms.image.Add(back[i]);
  }
  return forms;
}

}  // namespace

bool IsProtectionSwitchKey(const wchar_t* key) {
  if (key == nullptr) return false;
  const TextForms forms = FormsOf(key);
  return forms.given.NamesSwitch() || forms.image.NamesSwitch();
}

ConfigRefusal ConfigWriteRefusal(const wchar_t* key, const wchar_t* value) {
  if (key == nullptr) return ConfigRefusal::kKeySyntax;
  const TextForms keyForms = FormsOf(key);
  if (keyForms.given.NamesSwitch() || keyForms.image.NamesSwitch())
    return ConfigRefusal::kProtectionSwitch;
  const TextForms valueForms = FormsOf(value != nullptr ? value : L"");
  if (keyForms.given.HoldsControl() || valueForms.given.HoldsControl())
    return ConfigRefusal::kControlCharacter;
  if (keyForms.given.BreaksKeySyntax()) return ConfigRefusal::kKeySyntax;
  if (keyForms.imageControl || keyForms.image.HoldsControl() || keyForms.image.BreaksKeySyntax() ||
      valueForms.imageControl || valueForms.image.HoldsControl())
    return ConfigRefusal::kCodePageImage;
  return ConfigRefusal::kNone;
}

const wchar_t* ConfigRefusalRule(ConfigRefusal refusal) {
  switch (refusal) {
    case ConfigRefusal::kNone: return L"no rule refuses it";
    case ConfigRefusal::kProtectionSwitch:
      return L"the protection switches are never written through the library";
    case ConfigRefusal::kControlCharacter:
      return L"a key or value may hold no control character (below U+0020, or U+007F)";
    case ConfigRefusal::kKeySyntax:
      return L"a key may hold no '=' and may not begin with '[' or ';' after leading blanks";
    case ConfigRefusal::kCodePageImage:
      return L"the text as an ANSI configuration file would store it (best fit to the ANSI code "
             L"page) holds a control character, or a key there holds '=' or begins with '[' or ';'";
  }
  return L"unknown rule";
}

}  // namespace qud
