// Dispatch of quixud: finds the command that the leading words name, in the
// given table or among the tool's own commands, parses the rest of the
// arguments for it, loads the agent's components when it needs them, and
// runs it. Parsing is Parse.cpp's, usage and failure reports Usage.cpp's,
// help Help.cpp's and suggestions Suggest.cpp's.
#include "Cli.h"

#include "Commands.h"
#include <cstdio>

namespace quixud {

namespace {

const OptionSpec kVersionOptions[] = {
    {L"json", nullptr, L"print one JSON document on standard output (schema: quixud help json)"},
};

const CommandSpec kBuiltins[] = {
    {L"help", L"[COMMAND...]", 0, -1, nullptr, 0, L"list the commands, or explain one",
     L"Without COMMAND, lists every command; with one, prints its usage, options and an example, as\n"
     L"COMMAND --help does.\n",
     RunHelp, L"quixud help records add", kCommandNoAgent},
    {L"help json", L"", 0, 0, nullptr, 0, L"describe the JSON document of every command", nullptr, RunHelpJson,
     L"quixud help json", kCommandNoAgent},
    {L"version", L"", 0, 0, kVersionOptions, 1, L"show the tool's version and those of the modules beside it",
     L"Prints the tool's version (with the commit's short identifier for a build that is not a tagged\n"
     L"release), then the version resource of QuixUserData.dll and of the agent's components found\n"
     L"beside the tool, and whether they are the development stand-ins. Loads none of them.\n",
     RunVersion, L"quixud version --json", kCommandNoAgent},
};

// The loop has no end condition because the terminator must be handled like a blank first, or the
// last word would be lost. Runs of blanks give no empty words.
std::vector<std::wstring> SplitWords(const wchar_t* words) {
  std::vector<std::wstring> out;
  std::wstring word;
  for (const wchar_t* p = words;; ++p) {
    if (*p == L' ' || *p == 0) {
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  return out;
}

// "--version" and "--help" (or "-h") as the first argument stand for the
// commands version and help.
std::vector<std::wstring> Normalised(std::vector<std::wstring> args) {
  if (args[0] == L"--version") args[0] = L"version";
  if (args[0] == L"--help" || args[0] == L"-h") args[0] = L"help";
  return args;
}

// The command named by the longest run of leading words of args, if it is
// longer than *used.
const CommandSpec* Match(const std::vector<std::wstring>& args, const CommandSpec* table, size_t count,
                         size_t* used) {
  const CommandSpec* best = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<std::wstring> words = SplitWords(table[i].words);
    if (words.size() <= *used || words.size() > args.size()) continue;
    bool same = true;
    for (size_t w = 0; w < words.size() && same; ++w) same = words[w] == args[w];
    if (same) {
      best = &table[i];
      *used = words.size();
    }
  }
  return best;
}

// The commands whose first word is `group` (for "quixud policy").
std::vector<const CommandSpec*> Group(const std::wstring& group, const CommandSpec* table, size_t count) {
  std::vector<const CommandSpec*> out;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<std::wstring> words = SplitWords(table[i].words);
    // A command of a single word is not a member of the group of that name. RunTool relies on this
    // when it takes words[1] of each member.
    if (words.size() > 1 && words[0] == group) out.push_back(&table[i]);
  }
  return out;
}

// No command matched: a group's subcommands when the first word names a
// group (its help when asked), else an unknown command.
int ReportNoMatch(const std::vector<std::wstring>& args, Io& io, const CommandSpec* table, size_t count) {
  const std::vector<const CommandSpec*> group = Group(args[0], table, count);
  if (group.empty()) {
    std::vector<std::wstring> notes;
    const std::wstring nearest = NearestCommand(args[0], table, count);
    if (!nearest.empty()) notes.push_back(L"did you mean '" + nearest + L"'?");
    notes.push_back(L"commands: " + CommandList(table, count));
    return ReportUsage(io, L"", L"unknown command '" + args[0] + L"'", notes, GeneralUsageLines());
  }
  std::vector<std::wstring> usage;
  std::wstring names;
  for (const CommandSpec* g : group) {
    usage.push_back(UsageLine(*g));
    names += (names.empty() ? L"" : L"|") + SplitWords(g->words)[1];
  }
  if (args.size() > 1 && (args[1] == L"--help" || args[1] == L"-h")) {
    for (const std::wstring& line : usage) io.out.Line(line);
    return kExitOk;
  }
  if (args.size() == 1) return ReportUsage(io, args[0], L"missing subcommand (" + names + L")", {}, usage);
  std::vector<std::wstring> notes;
  const std::wstring nearest = NearestCommand(args[0] + L" " + args[1], table, count);
  if (!nearest.empty()) notes.push_back(L"did you mean '" + nearest + L"'?");
  return ReportUsage(io, args[0], L"unknown subcommand '" + args[1] + L"' (" + names + L")", notes, usage);
}

int RunCommand(const CommandSpec& spec, const std::vector<std::wstring>& rest, Io& io, const CommandSpec* table,
               size_t count, AgentLoader loader) {
  Invocation invocation;
  std::wstring error;
  bool help = false;
  if (!ParseInvocation(spec, rest, &invocation, &error, &help))
    return ReportUsage(io, spec.words, error, {}, {UsageLine(spec)});
  if (help) {
    CommandHelp(io.out, spec);
    return kExitOk;
  }
  if (!(spec.flags & kCommandNoAgent) && loader != nullptr) {
    const int status = loader();
    if (status != kExitOk) return status;
  }

  invocation.table = table;
  invocation.tableCount = count;
  return spec.run(invocation, io);
}

}  // namespace

bool Invocation::Has(const wchar_t* name) const {
  for (const auto& o : options) {
    if (o.first == name) return true;
  }
  return false;
}

// Null means that the option was not given; a pointer to an empty string means that it was, as a
// flag or as "--name=". The pointer is into options and lasts only as long as they are unchanged.
const std::wstring* Invocation::Value(const wchar_t* name) const {
  for (const auto& o : options) {
    if (o.first == name) return &o.second;
  }
  return nullptr;
}

const CommandSpec* BuiltinTable(size_t* count) {
  *count = sizeof kBuiltins / sizeof kBuiltins[0];
  return kBuiltins;
}

int RunTool(const std::vector<std::wstring>& rawArgs, Io& io, const CommandSpec* table, size_t count,
            AgentLoader loader) {
  if (rawArgs.empty()) return ReportUsage(io, L"", L"missing command", {}, GeneralUsageLines());
  const std::vector<std::wstring> args = Normalised(rawArgs);
  size_t used = 0;
  const CommandSpec* spec = Match(args, table, count, &used);
  const CommandSpec* builtin = Match(args, kBuiltins, sizeof kBuiltins / sizeof kBuiltins[0], &used);
  if (builtin != nullptr) spec = builtin;
  if (spec == nullptr) return ReportNoMatch(args, io, table, count);
  return RunCommand(*spec, std::vector<std::wstring>(args.data() + used, args.data() + args.size()), io, table, count,
                    loader);
}

int RunTool(const std::vector<std::wstring>& args, Io& io, AgentLoader loader) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  return RunTool(args, io, table, count, loader);
}

}  // namespace quixud
