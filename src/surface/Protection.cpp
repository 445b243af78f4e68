// Placeholder: the protection flags are read from the agent's configuration
// once the configuration files land.
#include "QuixUserData.h"

extern "C" int UdIsSelfProtection() { return 0; }
extern "C" int UdIsRunProcProtect() { return 0; }
