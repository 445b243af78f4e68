// Commands that wait for the policy area's owner code.
#include "Commands.h"

namespace quixud {

namespace {
int Pending(const Invocation& args, Io& io) { return Failure(args, io, L"not available in this build"); }
}  // namespace

int RunDemo(const Invocation& args, Io& io) { return Pending(args, io); }

}  // namespace quixud
