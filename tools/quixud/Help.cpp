// quixud help, quixud help json and COMMAND --help.
#include "Cli.h"
#include "Commands.h"

namespace quixud {

namespace {
std::wstring Pad(const std::wstring& text, size_t width) {
  return text.size() >= width ? text + L"  " : text + std::wstring(width - text.size(), L' ');
}
}  // namespace

void GeneralHelp(OutStream& s, const CommandSpec* table, size_t count) {
  s.Line(L"quixud: see and steer what QuixUserData.dll sees: the policy area, the verified");
  s.Line(L"identity, the user record, named values, policy item lists and record lists.");
  s.Line(L"");
  for (const std::wstring& line : GeneralUsageLines()) s.Line(line);
  s.Line(L"");
  s.Line(L"commands:");
  for (size_t i = 0; i < count; ++i) s.Line(L"  " + Pad(table[i].words, 20) + table[i].summary);
  size_t builtinCount = 0;
  const CommandSpec* builtins = BuiltinTable(&builtinCount);
  for (size_t i = 0; i < builtinCount; ++i) s.Line(L"  " + Pad(builtins[i].words, 20) + builtins[i].summary);
  s.Line(L"");
  s.Line(L"exit status: 0 success, 1 failed operation, 2 bad usage.");
  s.Line(L"--json on every command but host and demo prints one JSON document (quixud help json).");
  s.Line(L"Result codes are printed in hexadecimal with their meaning.");
}

void CommandHelp(OutStream& s, const CommandSpec& spec) {
  s.Line(UsageLine(spec));
  s.Line(L"");
  s.Line(spec.summary);
  if (spec.details != nullptr) {
    s.Line(L"");
    s.Write(spec.details);
    if (spec.details[0] != 0 && std::wstring(spec.details).back() != L'\n') s.Write(L"\n");
  }
  if (spec.optionCount > 0) {
    s.Line(L"");
    s.Line(L"options:");
    for (size_t i = 0; i < spec.optionCount; ++i) {
      const OptionSpec& o = spec.options[i];
      std::wstring left = std::wstring(L"--") + o.name;
      if (o.valueName != nullptr) left += std::wstring(L" ") + o.valueName;
      std::wstring help = o.help;
      if (o.flags & kOptionRequired) help += L" (required)";
      if (o.flags & kOptionOneOf) help += L" (one of these is required)";
      s.Line(L"  " + Pad(left, 22) + help);
    }
  }
  if (spec.example != nullptr) {
    s.Line(L"");
    s.Line(L"example:");
    s.Line(std::wstring(L"  ") + spec.example);
  }
}

int RunHelp(const Invocation& args, Io& io) {
  if (args.operands.empty()) {
    GeneralHelp(io.out, args.table, args.tableCount);
    return kExitOk;
  }
  std::vector<std::wstring> rest = args.operands;
  rest.push_back(L"--help");
  return RunTool(rest, io, args.table, args.tableCount);
}

int RunHelpJson(const Invocation&, Io& io) {
  io.out.Write(kJsonHelp);
  return kExitOk;
}

}  // namespace quixud
