// Placeholder until the log writer lands.
#include "surface/UdWriteLog.h"

extern "C" int UdWriteLog(const wchar_t*, ...) { return 1; }
