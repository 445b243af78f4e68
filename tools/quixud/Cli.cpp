/*
 * Turns the words of a command line into one call of a command's run function, driven by a table
 * of CommandSpec rows. RunTool answers version and help requests, lets Match pick the row by its
 * leading words, and passes the remaining words to ParseInvocation, whose Invocation goes to run.
 * Usage lines, help and the "did you mean" hints come from the same rows, so a new row appears in
 * them by itself. Help that was asked for goes to io.out with kExitOk; bad usage goes to io.err
 * with kExitUsage. Failure and UsageFailure give commands the same form of error message.
 */
#include "Cli.h"

#include <algorithm>
#include <cassert>

#include "Commands.h"
#include "Json.h"
#include "QuixUserDataVersion.h"
#include "ResultCodes.h"

namespace quixud {

namespace {

const wchar_t kProgram[] = L"quixud";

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

// IsShortOption is true for "-h" as well, so help has to be looked for before short options are
// refused.
bool IsHelp(const std::wstring& arg) { return arg == L"--help" || arg == L"-h"; }

// "-u", "-q", "-xyz": a dash and a letter. "-1" and "-" are operands.
bool IsShortOption(const std::wstring& arg) {
  if (arg.size() < 2 || arg[0] != L'-' || arg[1] == L'-') return false;
  const wchar_t c = arg[1];
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The match is exact, case included. The result points into the command's table and is null when
// the command has no such option.
const OptionSpec* FindOption(const CommandSpec& spec, const std::wstring& name) {
  for (size_t i = 0; i < spec.optionCount; ++i) {
    if (name == spec.options[i].name) return &spec.options[i];
  }
  return nullptr;
}

// "--user" for -u when the command has one long option of that letter, else
// the command's options.
std::wstring LongOptionHint(const CommandSpec& spec, wchar_t letter) {
  std::wstring all;
  const OptionSpec* only = nullptr;
  size_t matches = 0;
  for (size_t i = 0; i < spec.optionCount; ++i) {
    all += (i == 0 ? L"--" : L", --") + std::wstring(spec.options[i].name);
    // Letter case counts here, so -U does not suggest --user.
    if (spec.options[i].name[0] == letter) {
      only = &spec.options[i];
      ++matches;
    }
  }
  // With two options of the same letter, say --user and --unit for -u, a guess could mislead, so
  // all the options are listed instead.
  if (matches == 1) return L"did you mean --" + std::wstring(only->name) + L"?";
  return spec.optionCount == 0 ? std::wstring(L"this command takes none") : L"this command takes " + all;
}

// A text that fills the column or overruns it still gets two blanks, so it cannot run into the
// next column. At width 20, "area" gets 16 blanks and a text of 25 characters gets 2.
std::wstring Pad(const std::wstring& text, size_t width) {
  return text.size() >= width ? text + L"  " : text + std::wstring(width - text.size(), L' ');
}

void GeneralUsage(OutStream& s) {
  s.Line(L"usage: quixud COMMAND [ARGS...]");
  s.Line(L"       quixud help [COMMAND]      (or quixud COMMAND --help)");
  s.Line(L"       quixud --version");
}

// Edits (insert, delete, replace, swap of two neighbours) that turn a into
// b: a typed command is most often off by one of them.
size_t EditDistance(const std::wstring& a, const std::wstring& b) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b. The
  // first column and row are the distances to an empty text: i deletions or j insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours that changed places cost one edit: "aera" is 1 away from "area", where
      // replacing both letters would cost 2. The test for i and j above 1 keeps the look back by
      // two inside the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "host, area, policy get, ..." for an unknown command's message.
std::wstring CommandList(const CommandSpec* table, size_t count) {
  std::wstring names;
  for (size_t i = 0; i < count; ++i) names += (i == 0 ? L"" : L", ") + std::wstring(table[i].words);
  return names;
}

void GeneralHelp(OutStream& s, const CommandSpec* table, size_t count) {
  s.Line(L"quixud: see and steer what QuixUserData.dll sees: the policy area, the verified");
  s.Line(L"identity, the user record, named values, policy item lists and record lists.");
  s.Line(L"");
  GeneralUsage(s);
  s.Line(L"");
  s.Line(L"commands:");
  for (size_t i = 0; i < count; ++i) {
    s.Line(L"  " + Pad(table[i].words, 20) + table[i].summary);
  }
  s.Line(L"");
  s.Line(L"exit status: 0 success, 1 failed operation, 2 bad usage.");
  s.Line(L"--json on the inspecting commands prints one JSON document (quixud help json).");
  s.Line(L"Result codes are printed in hexadecimal with their meaning.");
}

void CommandHelp(OutStream& s, const CommandSpec& spec) {
  s.Line(UsageLine(spec));
  s.Line(L"");
  s.Line(spec.summary);
  if (spec.details != nullptr) {
    s.Line(L"");
    s.Write(spec.details);
    // Adds a line end only when the text lacks one, so the options start on a line of their own.
    // The test for an empty text comes first because back() must not be called on an empty string.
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

// The command named by the longest run of leading words of args.
const CommandSpec* Match(const std::vector<std::wstring>& args, const CommandSpec* table, size_t count,
                         size_t* used) {
  const CommandSpec* best = nullptr;
  size_t bestWords = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<std::wstring> words = SplitWords(table[i].words);
    // Only a row with more words than the best one so far can replace it, so "policy get" wins
    // over "policy" whatever their order, and of two equal rows the first stays. A row longer than
    // args is skipped before args[w] could reach past the end.
    if (words.size() <= bestWords || words.size() > args.size()) continue;
    bool same = true;
    for (size_t w = 0; w < words.size() && same; ++w) same = words[w] == args[w];
    if (same) {
      best = &table[i];
      bestWords = words.size();
    }
  }
  *used = bestWords;
  return best;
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

std::wstring UsageLine(const CommandSpec& spec) {
  std::wstring line = std::wstring(L"usage: ") + kProgram + L" " + spec.words;
  if (spec.operands != nullptr && spec.operands[0] != 0) line += std::wstring(L" ") + spec.operands;
  for (size_t i = 0; i < spec.optionCount; ++i) {
    const OptionSpec& o = spec.options[i];
    std::wstring option = std::wstring(L"--") + o.name;
    if (o.valueName != nullptr) option += std::wstring(L" ") + o.valueName;
    if (o.flags & kOptionOneOf) {
      // Neighbouring one-of options share one pair of brackets, as in "(--a X | --b Y)". An option
      // of another kind between them would close the brackets and open a second group, so such
      // options must stand side by side in the table.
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

bool ParseInvocation(const CommandSpec& spec, const std::vector<std::wstring>& args, Invocation* out,
                     std::wstring* error, bool* helpAsked) {
  *helpAsked = false;
  // Filled in a local and moved to *out only at the end, so after an error or a request for help
  // the caller's Invocation is unchanged.
  Invocation parsed;
  parsed.spec = &spec;
  // Looks for help ahead of everything else, so a line with a wrong option or a missing operand
  // still gets the help it asks for. The search ends at "--", behind which "--help" is an ordinary
  // operand.
  for (const std::wstring& arg : args) {
    if (arg == L"--") break;
    if (IsHelp(arg)) {
      *helpAsked = true;
      return true;
    }
  }
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (!optionsEnded && IsShortOption(arg)) {
      // Options are long only; "-u" is no operand either ("-1" is).
      *error = L"unknown option " + arg + L": options are long (" + LongOptionHint(spec, arg[1]) +
               L"); put an operand that begins with '-' after \"--\"";
      return false;
    }
    // A lone "-", an empty word and "-1" are operands. After "--" everything is, a second "--"
    // included.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, L"--") != 0) {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == L"--") {
      optionsEnded = true;
      continue;
    }
    std::wstring name = arg.substr(2);
    std::wstring value;
    bool inlineValue = false;
    // Only the first '=' separates, so "--value=a=b" gives the value "a=b". "--value=" gives an
    // empty value, which still counts as given.
    const size_t eq = name.find(L'=');
    if (eq != std::wstring::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const OptionSpec* option = FindOption(spec, name);
    if (option == nullptr) {
      *error = L"unknown option --" + name;
      return false;
    }
    if (option->valueName == nullptr) {
      if (inlineValue) {
        *error = L"option --" + name + L" takes no value";
        return false;
      }
    } else if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = L"option --" + name + L" needs a value (" + option->valueName + L")";
        return false;
      }
      // Takes the next word whatever it begins with, so "-1" can be a value without '='. Advancing
      // i keeps the loop from reading it again as an operand.
      value = args[++i];
    }
    // A repeated option is refused instead of letting one of the two values win unseen.
    if (parsed.Has(option->name)) {
      *error = L"option --" + name + L" given twice";
      return false;
    }
    parsed.options.emplace_back(option->name, value);
  }
  // Only the number of operands is checked here. The flags for required and one-of options are not
  // looked at, so a true result does not prove that such an option is present.
  const int n = static_cast<int>(parsed.operands.size());
  if (n < spec.minOperands) {
    *error = spec.minOperands == 1 && spec.maxOperands == 1
                 ? std::wstring(L"missing operand ") + spec.operands
                 : std::wstring(L"missing operands (") + spec.operands + L")";
    return false;
  }
  // A negative maxOperands means that there is no upper limit.
  if (spec.maxOperands >= 0 && n > spec.maxOperands) {
    // The operand itself is not repeated: a stray word may be part of a
    // secret that the operator forgot to quote.
    *error = L"too many operands (" + std::to_wstring(n) + L" given, at most " +
             std::to_wstring(spec.maxOperands) + L")";
    return false;
  }
  *out = std::move(parsed);
  return true;
}

// For what a command finds wrong after its words were parsed. It prints the same two lines as
// RunTool does for a parsing error, and needs args.spec, which ParseInvocation sets.
int UsageFailure(const Invocation& args, Io& io, const std::wstring& message) {
  io.err.Line(std::wstring(kProgram) + L" " + args.spec->words + L": " + message);
  io.err.Line(UsageLine(*args.spec));
  return kExitUsage;
}

// The writer must have an object open. The name is empty both for 0 and for a code that FindResult
// does not know; the number tells the two apart.
JsonWriter& AddResult(JsonWriter& json, uint32_t result) {
  const ResultInfo* info = result == 0 ? nullptr : FindResult(result);
  return json.Field(L"result", result).Field(L"resultName", info != nullptr ? info->name : L"");
}

int Failure(const Invocation& args, Io& io, uint32_t result, const std::wstring& message) {
  // With --json the document goes to io.out and the plain message still goes to io.err, so the two
  // do not mix.
  if (args.Has(L"json")) {
    JsonWriter json;
    json.BeginObject().Field(L"command", args.spec->words).Field(L"ok", false).Field(L"error", message);
    io.out.Line(AddResult(json, result).EndObject().Text());
  }
  io.err.Line(std::wstring(kProgram) + L" " + args.spec->words + L": " + message);
  return kExitFailed;
}

int Failure(const Invocation& args, Io& io, const std::wstring& message) {
  // Only commands without --json come here: an error document needs a result.
  assert(!args.Has(L"json"));
  io.err.Line(std::wstring(kProgram) + L" " + args.spec->words + L": " + message);
  return kExitFailed;
}

std::wstring NearestCommand(const std::wstring& words, const CommandSpec* table, size_t count) {
  std::wstring best;
  size_t bestDistance = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::wstring candidate = table[i].words;
    // Compare like with like: a single word with the first word only.
    const std::wstring compared =
        words.find(L' ') == std::wstring::npos ? candidate.substr(0, candidate.find(L' ')) : candidate;
    const size_t d = EditDistance(words, compared);
    // At equal distance the earlier row of the table stays.
    if (best.empty() || d < bestDistance) {
      best = compared;
      bestDistance = d;
    }
  }
  // Near: at most a third of the word changed (at least one edit allowed).
  const size_t allowed = std::max<size_t>(1, words.size() / 3);
  return bestDistance <= allowed ? best : std::wstring();
}

int RunTool(const std::vector<std::wstring>& args, Io& io, const CommandSpec* table, size_t count) {
  if (args.size() == 1 && args[0] == L"--version") {
    const char* version = QUIXUSERDATA_VERSION_TEXT;
    // The version text is narrow; the iterator pair widens it character by character, which is
    // right for plain ASCII.
    io.out.Line(L"quixud " + std::wstring(version, version + std::char_traits<char>::length(version)));
    return kExitOk;
  }
  // Must come before the first use of args[0] below.
  if (args.empty()) {
    io.err.Line(L"quixud: missing command");
    GeneralUsage(io.err);
    return kExitUsage;
  }
  if (IsHelp(args[0]) || args[0] == L"help") {
    if (args.size() == 1) {
      GeneralHelp(io.out, table, count);
      return kExitOk;
    }
    // "json" is a help topic and is answered before the table is searched, so it would hide a
    // command of that name here.
    if (args[1] == L"json") {
      if (args.size() > 2) {
        io.err.Line(L"quixud help json: takes no operand ('" + args[2] + L"' given)");
        io.err.Line(L"usage: quixud help json");
        return kExitUsage;
      }
      io.out.Write(kJsonHelp);
      return kExitOk;
    }
    std::vector<std::wstring> rest(args.begin() + 1, args.end());
    rest.push_back(L"--help");
    return RunTool(rest, io, table, count);
  }
  size_t used = 0;
  const CommandSpec* spec = Match(args, table, count, &used);
  if (spec == nullptr) {
    // No row matched, but the first word may still begin one or more commands. In that case only
    // their subcommands are listed instead of the whole table.
    const std::vector<const CommandSpec*> group = Group(args[0], table, count);
    if (group.empty()) {
      io.err.Line(L"quixud: unknown command '" + args[0] + L"'");
      const std::wstring nearest = NearestCommand(args[0], table, count);
      if (!nearest.empty()) io.err.Line(L"did you mean '" + nearest + L"'?");
      io.err.Line(L"commands: " + CommandList(table, count));
      GeneralUsage(io.err);
      return kExitUsage;
    }
    std::wstring names;
    for (const CommandSpec* g : group) {
      const std::vector<std::wstring> words = SplitWords(g->words);
      names += (names.empty() ? L"" : L"|") + words[1];
    }
    // "quixud policy --help" is a question and succeeds on io.out; "quixud policy" alone is a
    // mistake and fails on io.err. Both show the usage lines of the whole group.
    const bool help = args.size() > 1 && IsHelp(args[1]);
    OutStream& s = help ? io.out : io.err;
    if (!help) {
      io.err.Line(args.size() == 1
                      ? L"quixud " + args[0] + L": missing subcommand (" + names + L")"
                      : L"quixud " + args[0] + L": unknown subcommand '" + args[1] + L"' (" + names + L")");
      if (args.size() > 1) {
        // Both words are joined so that whole command names are compared: "policy gt" is 1 edit
        // away from "policy get", well within the 3 allowed for its 9 characters.
        const std::wstring nearest = NearestCommand(args[0] + L" " + args[1], table, count);
        if (!nearest.empty()) io.err.Line(L"did you mean '" + nearest + L"'?");
      }
    }
    for (const CommandSpec* g : group) s.Line(UsageLine(*g));
    return help ? kExitOk : kExitUsage;
  }
  // When the command's name used up all the words, both ends are equal and rest is empty.
  const std::vector<std::wstring> rest(args.data() + used, args.data() + args.size());
  Invocation invocation;
  std::wstring error;
  bool help = false;
  if (!ParseInvocation(*spec, rest, &invocation, &error, &help)) {
    io.err.Line(std::wstring(kProgram) + L" " + spec->words + L": " + error);
    io.err.Line(UsageLine(*spec));
    return kExitUsage;
  }
  // Has to be asked before run: after a request for help the parser returns true but has left
  // invocation empty, its spec included.
  if (help) {
    CommandHelp(io.out, *spec);
    return kExitOk;
  }
  return spec->run(invocation, io);
}

// Supplies the program's own command table; the overload above works on whatever table it is
// given.
int RunTool(const std::vector<std::wstring>& args, Io& io) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  return RunTool(args, io, table, count);
}

}  // namespace quixud
