// How quixud shows a command's usage, and its one report of bad usage and
// of a failed operation.
#include <cassert>

#include "Cli.h"
#include "Commands.h"
#include "Json.h"
#include "ResultCodes.h"
#include "Text.h"

namespace quixud {

namespace {
const wchar_t kProgram[] = L"quixud";

std::wstring Opening(const std::wstring& words) {
  return words.empty() ? std::wstring(kProgram) : std::wstring(kProgram) + L" " + words;
}
}  // namespace

std::wstring UsageLine(const CommandSpec& spec) {
  std::wstring line = L"usage: " + Opening(spec.words);
  if (spec.operands != nullptr && spec.operands[0] != 0) line += std::wstring(L" ") + spec.operands;
  for (size_t i = 0; i < spec.optionCount; ++i) {
    const OptionSpec& o = spec.options[i];
    std::wstring option = std::wstring(L"--") + o.name;
    if (o.valueName != nullptr) option += std::wstring(L" ") + o.valueName;
    if (o.flags & kOptionOneOf) {
      const bool first = i == 0 || !(spec.options[i - 1].flags & kOptionOneOf);
      const bool last = i + 1 == spec.optionCount || !(spec.options[i + 1].flags & kOptionOneOf);
      line += (first ? L" (" : L" | ") + option + (last ? L")" : L"");
    } else if (o.flags & kOptionRequired) {
      line += L" " + option;
    } else {
      line += L" [" + option + L"]";
    }
  }
  return line;
}

std::vector<std::wstring> GeneralUsageLines() {
  return {L"usage: quixud COMMAND [ARGS...]", L"       quixud help [COMMAND]      (or quixud COMMAND --help)",
          L"       quixud --version"};
}

int ReportUsage(Io& io, const std::wstring& words, const std::wstring& message,
                const std::vector<std::wstring>& notes, const std::vector<std::wstring>& usage) {
  io.err.Line(Opening(words) + L": " + message);
  for (const std::wstring& note : notes) io.err.Line(note);
  for (const std::wstring& line : usage) io.err.Line(line);
  return kExitUsage;
}

int UsageFailure(const Invocation& args, Io& io, const std::wstring& message) {
  return ReportUsage(io, args.spec->words, message, {}, {UsageLine(*args.spec)});
}

JsonWriter& AddResult(JsonWriter& json, uint32_t result) {
  const ResultInfo* info = result == 0 ? nullptr : FindResult(result);
  return json.Field(L"result", result)
      .Field(L"resultHex", Hex32(result))
      .Field(L"resultName", info != nullptr ? info->name : L"");
}

int Failure(const Invocation& args, Io& io, uint32_t result, const std::wstring& message) {
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", args.spec->words).Field(L"ok", false).Field(L"error", message);
    io.out.Line(AddResult(json, result).EndObject().Text());
  }
  io.err.Line(Opening(args.spec->words) + L": " + message);
  return kExitFailed;
}

int Failure(const Invocation& args, Io& io, const std::wstring& message) {
  // Only commands without --json come here: an error document needs a result.
  assert(!args.Has(L"json"));
  io.err.Line(Opening(args.spec->words) + L": " + message);
  return kExitFailed;
}

}  // namespace quixud
