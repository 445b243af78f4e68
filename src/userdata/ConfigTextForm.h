// One form of a configuration text as the profile functions see it, fed
// one UTF-16 code unit at a time: the text as the caller gave it, or its
// ANSI image read back. Free of windows.h, so that it builds natively for
// fuzzing; ConfigRules.cpp feeds it.
#pragma once

#include <cstddef>

namespace qud::configtext {

// What the profile functions drop around a key name before they store or
// look it up: blanks, tabs, the other C0 white space (\v, \f, and the line
// breaks, which end the line anyway) and 0x1A, the old end-of-file mark.
constexpr bool IsProfileTrim(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

// The characters no key may hold: the C0 and C1 controls, DEL, and the line
// and paragraph separators. They end the line, or read as white space that
// the profile functions drop, or are invisible in the file, or are acted
// upon by terminals and log viewers (U+0085 next line, U+009B the 8-bit
// escape introducer). Everything else is allowed.
constexpr bool IsControl(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}
// What no value may hold: what breaks its line. The profile functions cut a
// value at CR or LF (a LF written inside a value starts a line of its own,
// which may plant a key); every other C0 control stays inside a value and
// nothing ends the file's parsing (measured under Wine, UTF-16 and ANSI
// files). Unicode's own line breaks (U+0085, U+2028, U+2029) break the line
// for any reader that follows Unicode's rules. Tabs and the rest are kept.
constexpr bool IsLineBreak(char16_t c) {
  return c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// Of the bytes of an ANSI file's image.
constexpr bool IsControlByte(unsigned char b) { return b < 0x20 || b == 0x7F; }
constexpr bool IsLineBreakByte(unsigned char b) { return b == '\r' || b == '\n'; }

// Keeps what the rules ask of a text: a control character anywhere, an '='
// anywhere, and of the key the file would read (up to the first '=') the
// first character after the trimmed ones and the trimmed text while it is
// short enough to be a switch name.
class TextForm {
 public:
  // Longer than either switch name ("SelfProtection", 14 characters) spelled
  // in characters of two units each, so a longer trimmed text is none.
  static constexpr size_t kHeadChars = 32;

  void Add(char16_t c) {
    if (IsControl(c)) control_ = true;
    if (IsLineBreak(c)) lineBreak_ = true;
    if (equals_) return;  // the file's key ends at the first '='
    if (c == u'=') {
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
  bool HoldsLineBreak() const { return lineBreak_; }
  bool BreaksKeySyntax() const { return equals_ || first_ == u'[' || first_ == u';'; }

  // The trimmed key, while it is shorter than kHeadChars; else 0.
  size_t TrimmedLength() const { return kept_ < kHeadChars ? kept_ : 0; }
  char16_t TrimmedAt(size_t i) const { return head_[i]; }
  const char16_t* Trimmed() const { return head_; }

  // The profile functions compare key names without regard to ASCII case.
  template <typename Char>
  bool EqualsAsciiNoCase(const Char* name) const {
    const size_t length = TrimmedLength();
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
      if (name[i] == 0 || Fold(head_[i]) != Fold(static_cast<char16_t>(name[i]))) return false;
    }
    return name[length] == 0;
  }

 private:
  static constexpr char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  }

  bool control_ = false;
  bool lineBreak_ = false;
  bool equals_ = false;
  char16_t first_ = 0;
  size_t count_ = 0;  // characters from the first one not trimmed
  size_t kept_ = 0;   // of those, up to the last one not trimmed
  char16_t head_[kHeadChars] = {};
};

}  // namespace qud::configtext
