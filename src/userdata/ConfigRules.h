// The rules a configuration write must pass before any file is touched. They
// stand apart from the files themselves so that the operator tool applies
// the library's own rules when it names why a write was refused.
#pragma once

namespace qud {

// The agent's anti-tamper switches, read from "Data\GlobalConfig.sys" and
// never written through this library (the installer and administrators
// write that file by other means).
inline constexpr wchar_t kSelfProtectionKey[] = L"SelfProtection";
inline constexpr wchar_t kRunProcProtectKey[] = L"RunProcProtect";

// Why a configuration write is refused; kNone when it is not.
enum class ConfigRefusal {
  kNone,
  kProtectionSwitch,  // the key names a protection switch
  kControlCharacter,  // key holds a control (C0, DEL, C1, U+2028, U+2029), value a line break
  kKeySyntax,         // the key holds '=' or begins with '[' or ';' after the trimmed characters
  kCodePageImage,     // the text as an ANSI file would hold it breaks one of the rules above
};

// The rule a write of key and value breaks. value is nullptr when the value
// does not reach the file as text (the hexadecimal form stores digits), so
// only the key is checked. Each rule is applied to the text as given, which
// a UTF-16 file keeps, and to its image in the process's ANSI code page,
// which a file without a byte-order mark holds: the profile functions
// convert with best fit, so U+2017 is stored as '=' under code page 1252 and
// U+25D9 as a line feed under 874. Around a key they drop blanks, tabs, \v,
// \f, CR, LF and 0x1A; the key rules look at what remains.
ConfigRefusal ConfigWriteRefusal(const wchar_t* key, const wchar_t* value);

// True for a key that names a protection switch as the file would store it:
// after the profile functions' trimming, in either letter case, as given or
// as its ANSI image, and in its compatibility form under any case rule
// (SwitchFold.h).
bool IsProtectionSwitchKey(const wchar_t* key);

// A short English statement of the rule, for operators.
const wchar_t* ConfigRefusalRule(ConfigRefusal refusal);

}  // namespace qud
