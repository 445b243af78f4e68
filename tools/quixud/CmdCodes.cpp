// codes [CODE]: the result-code table.
#include "Commands.h"
#include "ResultCodes.h"

namespace quixud {

int RunCodes(const Invocation& args, Io& io) {
  if (!args.operands.empty()) {
    uint32_t code = 0;
    if (!ParseUInt32Text(args.operands[0], &code))
      return UsageFailure(args, io, L"CODE must be a 32-bit number");
    io.out.Line(DescribeResult(code));
    return FindResult(code) != nullptr ? kExitOk : kExitFailed;
  }
  size_t count = 0;
  const ResultInfo* table = ResultTable(&count);
  for (size_t i = 0; i < count; ++i) io.out.Line(DescribeResult(table[i].code));
  return kExitOk;
}

}  // namespace quixud
