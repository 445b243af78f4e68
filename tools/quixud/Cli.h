// Command-line parsing and dispatch of quixud, apart from main() so that
// tests can run it against string streams.
//
// Syntax: quixud COMMAND [SUBCOMMAND] [OPERANDS...] [--option [VALUE]...]
// Options start with "--" (also "--name=value"); "--" ends the options, so
// an operand may begin with "--" after it. "-h" and "--help" anywhere ask for
// the command's help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Io.h"

namespace quixud {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A command that needs none of the agent's components (nor QuixUserData.dll,
// which imports them): it runs where the agent is not installed.
constexpr int kCommandNoAgent = 1;

// How the usage line shows an option: optional ones in brackets, required
// ones bare, and a run of adjacent kOptionOneOf options as one required
// choice "(--a X | --b Y)". The handler itself checks that they are given.
constexpr int kOptionRequired = 1;
constexpr int kOptionOneOf = 2;

struct OptionSpec {
  const wchar_t* name;       // without the leading "--"
  const wchar_t* valueName;  // null for a flag that takes no value
  const wchar_t* help;
  int flags = 0;             // kOptionRequired, kOptionOneOf
};

struct CommandSpec;

// One command's parsed arguments.
class Invocation {
 public:
  const CommandSpec* spec = nullptr;
  // The table the command was found in, for help.
  const CommandSpec* table = nullptr;
  size_t tableCount = 0;
  std::vector<std::wstring> operands;
  std::vector<std::pair<std::wstring, std::wstring>> options;  // in command-line order, each once

  bool Has(const wchar_t* name) const;
  // The option's value, or null when it was not given.
  const std::wstring* Value(const wchar_t* name) const;
};

typedef int (*Handler)(const Invocation& args, Io& io);

struct CommandSpec {
  const wchar_t* words;     // "policy get"
  const wchar_t* operands;  // operand names for the usage line ("TYPE KEY=VALUE...")
  int minOperands;
  int maxOperands;  // -1: no limit
  const OptionSpec* options;
  size_t optionCount;
  const wchar_t* summary;  // one line for the command list
  const wchar_t* details;  // paragraphs for COMMAND --help; may be null
  Handler run;
  const wchar_t* example = nullptr;  // one command line, shown by COMMAND --help
  int flags = 0;                     // kCommandNoAgent
};

// Loads the agent's components and the library for a command that needs
// them: 0 when they are loaded, else the exit status after it has named
// what is missing. Null where they are bound already (tests).
typedef int(__cdecl* AgentLoader)();

// The commands of the tool (Commands.cpp).
const CommandSpec* CommandTable(size_t* count);

// "usage: quixud policy get TYPE [--status N]".
std::wstring UsageLine(const CommandSpec& spec);
// The three usage lines of the tool as a whole.
std::vector<std::wstring> GeneralUsageLines();

// Every report of bad usage: "quixud WORDS: message" ("quixud: message"
// without words), the notes, then the usage lines, on standard error.
// Returns 2.
int ReportUsage(Io& io, const std::wstring& words, const std::wstring& message,
                const std::vector<std::wstring>& notes, const std::vector<std::wstring>& usage);

// Parses the arguments that follow the command words. False with a message
// on bad usage; *helpAsked is set when -h or --help was seen (then nothing
// else is checked).
bool ParseInvocation(const CommandSpec& spec, const std::vector<std::wstring>& args, Invocation* out,
                     std::wstring* error, bool* helpAsked);

// Reports bad usage found by a command itself (an operand of the wrong
// form): the message and the usage line on standard error. Returns 2.
int UsageFailure(const Invocation& args, Io& io, const std::wstring& message);
// Reports a failed operation on standard error and, with --json, as an
// error document that carries `result` (the code behind the failure: the
// library's result, or the system error the failing call left; 0 where the
// call gives only a Boolean) and its name. Returns 1.
int Failure(const Invocation& args, Io& io, uint32_t result, const std::wstring& message);
// The same for a command that prints no JSON document.
int Failure(const Invocation& args, Io& io, const std::wstring& message);

// "policy get" for "poliyc get": the command words of the table nearest to
// the given ones (fewest edits), or empty when none is near.
std::wstring NearestCommand(const std::wstring& words, const CommandSpec* table, size_t count);

// "host, area, policy get, ..." for an unknown command's message.
std::wstring CommandList(const CommandSpec* table, size_t count);

// The tool's own commands, whatever the table: help, help json, version.
const CommandSpec* BuiltinTable(size_t* count);

// quixud help and quixud COMMAND --help.
void GeneralHelp(OutStream& s, const CommandSpec* table, size_t count);
void CommandHelp(OutStream& s, const CommandSpec& spec);

// Runs the tool with the arguments after the program name; returns the exit
// status.
int RunTool(const std::vector<std::wstring>& args, Io& io, AgentLoader loader = nullptr);
int RunTool(const std::vector<std::wstring>& args, Io& io, const CommandSpec* table, size_t count,
            AgentLoader loader = nullptr);

}  // namespace quixud
