// The agent's anti-tamper switches, kept in its configuration like any other
// agent value: the keys "SelfProtection" and "RunProcProtect" of section
// "Client" of "Data\GlobalConfig.sys" in the installation directory, read
// like any configuration value. A value that reads as a non-zero number (in
// the manner of _wtoi) switches the protection on; an absent key, an
// unreadable file, an installation directory the base library does not give
// or a value without digits leaves it off. The agent's
// processes poll these switches, so a failed read is not logged. The library
// never writes them (ConfigFiles.h).
#include <cstdlib>

#include "QuixUserData.h"
#include "userdata/ConfigFiles.h"
#include "userdata/ConfigRules.h"

namespace {

int SwitchIsOn(const wchar_t* key) {
  wchar_t value[qud::kValueChars] = {};
  if (PeekConfigValue(key, value) == 0) return 0;
  return _wtoi(value) != 0 ? 1 : 0;
}

}  // namespace

extern "C" int UdIsSelfProtection() { return SwitchIsOn(qud::kSelfProtectionKey); }
extern "C" int UdIsRunProcProtect() { return SwitchIsOn(qud::kRunProcProtectKey); }
