// The parsing of one command's arguments: help first, then the options,
// then the number of operands.
#include "Cli.h"

namespace quixud {

namespace {

bool IsHelp(const std::wstring& arg) { return arg == L"--help" || arg == L"-h"; }

// -h or --help before any "--".
bool HelpAsked(const std::vector<std::wstring>& args) {
  for (const std::wstring& arg : args) {
    if (arg == L"--") return false;
    if (IsHelp(arg)) return true;
  }
  return false;
}

// "-u", "-q", "-xyz": a dash and a letter. "-1" and "-" are operands.
bool IsShortOption(const std::wstring& arg) {
  if (arg.size() < 2 || arg[0] != L'-' || arg[1] == L'-') return false;
  const wchar_t c = arg[1];
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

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
    if (spec.options[i].name[0] == letter) {
      only = &spec.options[i];
      ++matches;
    }
  }
  if (matches == 1) return L"did you mean --" + std::wstring(only->name) + L"?";
  return spec.optionCount == 0 ? std::wstring(L"this command takes none") : L"this command takes " + all;
}

// The option at args[*i] ("--name", "--name=value" or "--name value"),
// added to parsed; *i moves past its value.
bool ParseOption(const CommandSpec& spec, const std::vector<std::wstring>& args, size_t* i, Invocation* parsed,
                 std::wstring* error) {
  std::wstring name = args[*i].substr(2);
  std::wstring value;
  bool inlineValue = false;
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
    if (*i + 1 >= args.size()) {
      *error = L"option --" + name + L" needs a value (" + option->valueName + L")";
      return false;
    }
    value = args[++*i];
  }
  if (parsed->Has(option->name)) {
    *error = L"option --" + name + L" given twice";
    return false;
  }
  parsed->options.emplace_back(option->name, value);
  return true;
}

bool CheckOperandCount(const CommandSpec& spec, size_t count, std::wstring* error) {
  const int n = static_cast<int>(count);
  if (n < spec.minOperands) {
    *error = spec.minOperands == 1 && spec.maxOperands == 1
                 ? std::wstring(L"missing operand ") + spec.operands
                 : std::wstring(L"missing operands (") + spec.operands + L")";
    return false;
  }
  if (spec.maxOperands >= 0 && n > spec.maxOperands) {
    // The operand itself is not repeated: a stray word may be part of a
    // secret that the operator forgot to quote.
    *error = L"too many operands (" + std::to_wstring(n) + L" given, at most " +
             std::to_wstring(spec.maxOperands) + L")";
    return false;
  }
  return true;
}

}  // namespace

bool ParseInvocation(const CommandSpec& spec, const std::vector<std::wstring>& args, Invocation* out,
                     std::wstring* error, bool* helpAsked) {
  *helpAsked = HelpAsked(args);
  if (*helpAsked) return true;
  Invocation parsed;
  parsed.spec = &spec;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (!optionsEnded && IsShortOption(arg)) {
      // Options are long only; "-u" is no operand either ("-1" is).
      *error = L"unknown option " + arg + L": options are long (" + LongOptionHint(spec, arg[1]) +
               L"); put an operand that begins with '-' after \"--\"";
      return false;
    }
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, L"--") != 0) {
      parsed.operands.push_back(arg);
    } else if (arg == L"--") {
      optionsEnded = true;
    } else if (!ParseOption(spec, args, &i, &parsed, error)) {
      return false;
    }
  }
  if (!CheckOperandCount(spec, parsed.operands.size(), error)) return false;
  *out = std::move(parsed);
  return true;
}

}  // namespace quixud
