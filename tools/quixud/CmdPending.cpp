// Commands that wait for the policy area's owner code.
#include "Commands.h"

namespace quixud {

namespace {
int Pending(const Invocation& args, Io& io) { return Failure(args, io, L"not available in this build"); }
}  // namespace

int RunHost(const Invocation& args, Io& io) { return Pending(args, io); }
int RunArea(const Invocation& args, Io& io) { return Pending(args, io); }
int RunPolicyGet(const Invocation& args, Io& io) { return Pending(args, io); }
int RunPolicySet(const Invocation& args, Io& io) { return Pending(args, io); }
int RunUnlock(const Invocation& args, Io& io) { return Pending(args, io); }
int RunDemo(const Invocation& args, Io& io) { return Pending(args, io); }

}  // namespace quixud
