// Command-line parsing and dispatch of quixud, run in-process against
// string streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Io.h"
#include "QuixUserDataVersion.h"
#include "TestSupport.h"

namespace quixud {
namespace {

using qudtest::Narrow;

// A small table with a group of two subcommands and a plain command; the
// handler records what it was given.
Invocation g_seen;
// Calls of Record since the last RunWith, which sets it back to 0. It tells a run that was refused
// from one whose handler got an empty invocation: g_seen is blank in the first case and may look
// blank in the second.
int g_calls = 0;
// Copies the invocation, because the tests look at it after RunTool has returned. The status 7 is
// none of the statuses 0, 1 and 2 that the tool itself uses, so a test that sees 7 knows it came
// from here and was passed through unchanged.
int Record(const Invocation& args, Io&) {
  g_seen = args;
  ++g_calls;
  return 7;
}

// The second member decides the kind of option: text there is the placeholder of a value, as in
// [--opt V], and null makes the option a flag that refuses one, as --flag=1 is refused. The table
// row that uses this array gives its length by hand, so an entry added here needs the 3 there
// changed too.
const OptionSpec kOptions[] = {
    {L"opt", L"V", L"an option with a value"},
    {L"flag", nullptr, L"a flag"},
    {L"other", L"W", L"a second option with a value"},
};
// A space in the first member puts a command in a group: "grp a" and "grp b" become the
// subcommands a and b of grp. The two numbers are the least and the greatest count of operands,
// with -1 for no upper limit, so "grp b" refuses an empty list but takes three operands. Usage
// texts in the tests below are built from these rows and change with them.
const CommandSpec kTable[] = {
    {L"grp a", L"X", 1, 1, kOptions, 3, L"first of the group", nullptr, Record},
    {L"grp b", L"X Y...", 1, -1, nullptr, 0, L"second of the group", nullptr, Record},
    {L"plain", L"", 0, 0, nullptr, 0, L"no operands", L"Plain details.\n", Record},
};

// Keeps the two streams apart, so a test can require that an error left standard output empty.
// Both are narrowed, which lets the expectations be plain string literals.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs one command line in this process and returns all it left behind. The default count belongs
// to kTable alone: a caller that passes a table of its own must pass that table's length as well,
// or RunTool is told three entries.
Outcome RunWith(const std::vector<std::wstring>& args, const CommandSpec* table = kTable,
                size_t count = sizeof kTable / sizeof kTable[0]) {
  // Fresh streams for each run, so no text of an earlier command can satisfy a later expectation.
  // The input stream is given no text.
  StringOut out, err;
  StringIn in;
  Io io{out, err, in};
  // Reset before the run and not after it, so that the values stay readable once RunWith has
  // returned. Tests that call RunWith in a loop can therefore expect 0 or 1 calls for the latest
  // run instead of a running total.
  g_calls = 0;
  g_seen = Invocation();
  const int status = RunTool(args, io, table, count);
  return {status, Narrow(out.Text()), Narrow(err.Text())};
}

// One refused command line with what must be said about it. Both texts are matched as substrings,
// so a case may give just the telling part: "usage: quixud grp a X" also accepts the line that
// goes on with the options.
struct UsageCase {
  std::vector<std::wstring> args;
  const char* errorText;  // expected on standard error
  const char* usageLine;  // the usage line that must follow
};

// GoogleTest finds this overload by the type of its argument when it prints a parameter. Without
// it a failing case would be shown as the raw bytes of the struct instead of the command line that
// failed.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "quixud";
  // Long arguments are cut for the report: a value of 512 characters prints as its first 40 and
  // "...", while one of exactly 40 prints whole.
  for (const std::wstring& a : c.args) *os << " " << Narrow(a.size() > 40 ? a.substr(0, 40) + L"..." : a);
}

class BadUsage : public ::testing::TestWithParam<UsageCase> {};

// Checks a refusal from both sides: the status, the message and the usage line must be there, and
// the handler's call and any standard output must not. The call count shows that arguments are
// judged before dispatch, so a handler need not expect a line of this kind.
TEST_P(BadUsage, ExitsTwoWithMessageAndUsageLineAndRunsNothing) {
  const UsageCase& c = GetParam();
  const Outcome r = RunWith(c.args);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(g_calls, 0);
  EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.usageLine), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// The cases follow the stages of parsing: finding the command, finding the subcommand, options,
// then operand counts. "--opt 1" and "--opt=2" count as the same option, so together they are a
// duplicate. A bare "grp" must print usage that reaches "grp b", the second member. A short option
// is answered with the long one when its letter fits, as -f gives --flag, and otherwise with the
// list of options the command takes, as for -o.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadUsage,
    ::testing::Values(
        UsageCase{{}, "missing command", "usage: quixud COMMAND"},
        UsageCase{{L"nope"}, "unknown command 'nope'", "usage: quixud COMMAND"},
        UsageCase{{L"grp"}, "missing subcommand (a|b)", "usage: quixud grp b X Y..."},
        UsageCase{{L"grp", L"zz"}, "unknown subcommand 'zz' (a|b)", "usage: quixud grp a X"},
        UsageCase{
            {L"grp", L"a"}, "missing operand X", "usage: quixud grp a X [--opt V] [--flag] [--other W]"},
        UsageCase{{L"grp", L"a", L"x", L"y"}, "too many operands (2 given, at most 1)", "usage: quixud grp a X"},
        UsageCase{{L"grp", L"a", L"x", L"--opt"}, "option --opt needs a value (V)", "usage: quixud grp a X"},
        UsageCase{{L"grp", L"a", L"x", L"--flag=1"}, "option --flag takes no value", "usage: quixud grp a X"},
        UsageCase{{L"grp", L"a", L"x", L"--bogus"}, "unknown option --bogus", "usage: quixud grp a X"},
        UsageCase{{L"grp", L"a", L"x", L"--opt", L"1", L"--opt=2"},
                  "option --opt given twice",
                  "usage: quixud grp a X"},
        UsageCase{{L"grp", L"b"}, "missing operands (X Y...)", "usage: quixud grp b X Y..."},
        UsageCase{{L"plain", L"x"}, "too many operands (1 given, at most 0)", "usage: quixud plain"},
        // Options are long only: a short one is no operand either.
        UsageCase{{L"grp", L"a", L"x", L"-f"},
                  "unknown option -f: options are long (did you mean --flag?)",
                  "usage: quixud grp a X"},
        UsageCase{{L"grp", L"a", L"-o", L"x"},
                  "unknown option -o: options are long (this command takes --opt, --flag, --other)",
                  "usage: quixud grp a X"},
        UsageCase{{L"plain", L"-q"}, "unknown option -q: options are long (this command takes none)",
                  "usage: quixud plain"},
        UsageCase{{L"grp", L"b", L"x", L"-Verbose"}, "unknown option -Verbose", "usage: quixud grp b X Y..."}));

// The operand x stands between the options, and the two values come in the two spellings "--opt
// v1" and "--other=w=1", so this one line covers free order and both forms. The flag directly
// after x must not be read as a second operand.
TEST(Cli, HandsOperandsAndOptionsToTheHandlerAndReturnsItsStatus) {
  const Outcome r = RunWith({L"grp", L"a", L"--opt", L"v1", L"x", L"--flag", L"--other=w=1"});
  EXPECT_EQ(r.status, 7);
  // Stops here when the handler did not run, since g_seen would then be blank and the lines below
  // read through its spec pointer.
  ASSERT_EQ(g_calls, 1);
  ASSERT_NE(g_seen.spec, nullptr);
  EXPECT_STREQ(g_seen.spec->words, L"grp a");
  EXPECT_EQ(g_seen.operands, std::vector<std::wstring>{L"x"});
  // Value hands back a pointer, null for an option that was not given. Each dereference in this
  // test therefore comes after an ASSERT on the same name, and the name "absent" checks the null
  // itself.
  ASSERT_NE(g_seen.Value(L"opt"), nullptr);
  EXPECT_EQ(*g_seen.Value(L"opt"), L"v1");
  EXPECT_TRUE(g_seen.Has(L"flag"));
  ASSERT_NE(g_seen.Value(L"other"), nullptr);
  EXPECT_EQ(*g_seen.Value(L"other"), L"w=1") << "only the first '=' separates name and value";
  EXPECT_EQ(g_seen.Value(L"absent"), nullptr);
}

// "grp b" suits this test because it has no options and no upper operand limit: a word wrongly
// taken for an option would be refused, and the call count would stay 0. Of the five words after
// "b", the "--" is dropped and the other four would be three operands plus nothing else, in the
// order given.
TEST(Cli, DoubleDashEndsOptionsAndSingleDashIsAnOperand) {
  RunWith({L"grp", L"b", L"-5", L"--", L"--opt", L"--help"});
  ASSERT_EQ(g_calls, 1);
  EXPECT_EQ(g_seen.operands, (std::vector<std::wstring>{L"-5", L"--opt", L"--help"}));
  EXPECT_TRUE(g_seen.options.empty());
  // A negative number, a lone dash, and a dash word after "--" are operands.
  RunWith({L"grp", L"b", L"-1", L"-", L"--", L"-u"});
  ASSERT_EQ(g_calls, 1);
  EXPECT_EQ(g_seen.operands, (std::vector<std::wstring>{L"-1", L"-", L"-u"}));
}

// Uses the tool's real table, since kTable has no such command; CommandTable fills in the count
// that RunWith must be given along with it.
TEST(Cli, HelpJsonTakesNoOperand) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  const Outcome extra = RunWith({L"help", L"json", L"extra"}, table, count);
  EXPECT_EQ(extra.status, kExitUsage);
  // The message and the usage line are matched as one text with the line break between them, so
  // nothing may be printed in between. The count is 1 because "json" is part of the command's
  // words and is not an operand.
  EXPECT_NE(extra.err.find("quixud help json: too many operands (1 given, at most 0)\nusage: quixud help json\n"),
            std::string::npos)
      << extra.err;
  // Guards against reading "json extra" as the name of a command that help was asked for, which
  // would give the wrong kind of error with the same exit status.
  EXPECT_EQ(extra.err.find("unknown command"), std::string::npos) << extra.err;
  EXPECT_TRUE(extra.out.empty()) << extra.out;
  const Outcome plain = RunWith({L"help", L"json"}, table, count);
  EXPECT_EQ(plain.status, kExitOk);
  EXPECT_NE(plain.out.find("\"resultName\""), std::string::npos) << plain.out;
}

// Help wins over errors on the same line. "grp a --help" lacks its operand X and "grp a --bogus
// --help" has an unknown option, yet both must show the command's help with status 0 and leave the
// handler alone.
TEST(Cli, HelpShowsUsageWithoutRunningTheCommand) {
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"grp", L"a", L"--help"},
                                                                 {L"grp", L"a", L"x", L"-h"},
                                                                 {L"help", L"grp", L"a"},
                                                                 {L"grp", L"a", L"--bogus", L"--help"}}) {
    const Outcome r = RunWith(args);
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(g_calls, 0);
    // rfind with position 0 can match at the very start and nowhere else, so comparing its result
    // with 0 means "begins with". The tests below use this form wherever the first line of the
    // output matters.
    EXPECT_EQ(r.out.rfind("usage: quixud grp a X [--opt V] [--flag] [--other W]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--flag"), std::string::npos);
    EXPECT_NE(r.out.find("a second option with a value"), std::string::npos);
  }
  // "plain" is the row of kTable with a text for details; the two others have null there.
  const Outcome plain = RunWith({L"plain", L"--help"});
  EXPECT_NE(plain.out.find("Plain details."), std::string::npos);
}

// Three spellings of the same request. The check takes a summary from the table as well as command
// names, so help that listed bare names would not pass.
TEST(Cli, GeneralHelpListsEveryCommandAndExitStatuses) {
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"help"}, {L"--help"}, {L"-h"}}) {
    const Outcome r = RunWith(args);
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_NE(r.out.find("grp a"), std::string::npos);
    EXPECT_NE(r.out.find("second of the group"), std::string::npos);
    EXPECT_NE(r.out.find("plain"), std::string::npos);
    EXPECT_NE(r.out.find("0 success, 1 failed operation, 2 bad usage"), std::string::npos);
  }
  // Asking for help on a group shows the usage of both members and counts as success, while the
  // bare word "grp" is refused as bad usage with a similar text.
  const Outcome group = RunWith({L"grp", L"--help"});
  EXPECT_EQ(group.status, kExitOk);
  EXPECT_NE(group.out.find("usage: quixud grp a X"), std::string::npos);
  EXPECT_NE(group.out.find("usage: quixud grp b X Y..."), std::string::npos);
}

// The suggestion is found by likeness and must be the full words to type: "grp bb" yields 'grp b'
// and not just 'b'. Input far from everything, such as "zzzzzz", must get no suggestion at all,
// because a poor guess misleads more than silence.
TEST(Cli, UnknownCommandListsTheCommandsAndSuggestsTheNearest) {
  const struct {
    std::vector<std::wstring> args;
    const char* suggestion;  // null: none is near enough
  } cases[] = {
      {{L"plian"}, "did you mean 'plain'?"},
      {{L"gpr"}, "did you mean 'grp'?"},
      {{L"grp", L"bb"}, "did you mean 'grp b'?"},
      {{L"zzzzzz"}, nullptr},
      {{L"grp", L"zzzzzz"}, nullptr},
  };
  for (const auto& c : cases) {
    const Outcome r = RunWith(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(g_calls, 0);
    if (c.suggestion != nullptr) {
      EXPECT_NE(r.err.find(c.suggestion), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
    }
    // The full command list belongs to an unknown first word. With a known group the shorter list
    // of its subcommands is the answer, which the BadUsage cases check.
    if (c.args.size() == 1) {
      EXPECT_NE(r.err.find("commands: grp a, grp b, plain"), std::string::npos) << r.err;
    }
  }
}

// Required options are shown bare, a required choice in parentheses, the
// rest in brackets; help marks them and shows the example.
TEST(Cli, UsageShowsRequiredOptionsAsRequired) {
  // The fourth member says how strongly an option is needed; left out, the option is optional. The
  // two kOptionOneOf entries form one choice, shown as (--one A | --two B).
  const OptionSpec options[] = {
      {L"must", L"V", L"required", kOptionRequired},
      {L"maybe", L"M", L"optional"},
      {L"one", L"A", L"first choice", kOptionOneOf},
      {L"two", L"B", L"second choice", kOptionOneOf},
      {L"flag", nullptr, L"a flag"},
  };
  // The count 5 must match the array above. The last member is the example, printed as it stands,
  // so its text is a complete command line that begins with the tool's name.
  const CommandSpec table[] = {
      {L"req", L"X", 1, 1, options, 5, L"needs options", nullptr, Record, L"quixud req x --must 1 --one a"},
  };
  const Outcome r = RunWith({L"req", L"--help"}, table, 1);
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.rfind("usage: quixud req X --must V [--maybe M] (--one A | --two B) [--flag]\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--must V              required (required)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("first choice (one of these is required)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("example:\n  quixud req x --must 1 --one a\n"), std::string::npos) << r.out;
}

// --version is the command version, whatever the table: its first line is
// the build's version, which names the commit unless it is a tagged release.
TEST(Cli, VersionIsTheBuildsVersionAndTakesJson) {
  const std::string build = QUIXUSERDATA_BUILD_VERSION_TEXT;
  // The build text extends the release version: it is either equal to it or has the version as its
  // beginning and "-dev" somewhere in the text. Any other suffix fails the next check.
  EXPECT_EQ(build.rfind(QUIXUSERDATA_VERSION_TEXT, 0), 0u) << build;
  EXPECT_TRUE(build == QUIXUSERDATA_VERSION_TEXT || build.find("-dev") != std::string::npos) << build;
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"--version"}, {L"version"}}) {
    const Outcome r = RunWith(args);
    EXPECT_EQ(r.status, kExitOk);
    // The line break is part of the expected text, so nothing may follow the version on the first
    // line.
    EXPECT_EQ(r.out.rfind("quixud " + build + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("library QuixUserData.dll: "), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty());
  }
  const Outcome json = RunWith({L"--version", L"--json"});
  EXPECT_EQ(json.status, kExitOk) << json.err;
  EXPECT_EQ(json.out.rfind("{\"command\":\"version\",\"ok\":true,\"version\":\"" + build + "\"", 0), 0u)
      << json.out;
}

// The tool's own table: every command has help, and every usage line names
// the command.
TEST(CliTable, EveryCommandHasHelpStartingWithItsUsageLine) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  // Keeps the loop from passing with nothing to check: with an empty table it would run no
  // iteration and report success.
  ASSERT_GT(count, 10u);
  for (size_t i = 0; i < count; ++i) {
    std::vector<std::wstring> args;
    std::wstring words = table[i].words;
    // Splits the words at single spaces. For "records read-image", p = 0 and q = 7 give "records";
    // then p = 8 finds no further space, so the rest "read-image" is taken and p becomes npos,
    // which ends the loop. A one-word command ends after its first pass.
    for (size_t p = 0; p != std::wstring::npos;) {
      const size_t q = words.find(L' ', p);
      args.push_back(words.substr(p, q == std::wstring::npos ? q : q - p));
      p = q == std::wstring::npos ? q : q + 1;
    }
    args.push_back(L"--help");
    const Outcome r = RunWith(args, table, count);
    EXPECT_EQ(r.status, kExitOk) << Narrow(words);
    EXPECT_EQ(r.out.rfind("usage: quixud " + Narrow(words), 0), 0u) << r.out;
  }
}

// Every command's help ends with an example of that command, and the
// commands that take no key block or a file say so in their own words.
TEST(CliTable, EveryCommandHasAnExampleAndFittingHelp) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  for (size_t i = 0; i < count; ++i) {
    // An ASSERT, because the next line converts the example and needs a text to convert. The
    // example must start with the command's own words, which catches a row copied from another
    // command and not adapted.
    ASSERT_NE(table[i].example, nullptr) << Narrow(table[i].words);
    EXPECT_EQ(Narrow(table[i].example).rfind("quixud " + Narrow(table[i].words), 0), 0u) << Narrow(table[i].example);
  }
  const Outcome drop = RunWith({L"records", L"drop", L"--help"}, table, count);
  // The absence of a word is as important here as its presence: help assembled from shared texts
  // could offer drop a key option, or read-image a KEYID, that the command does not take.
  EXPECT_EQ(drop.out.find("--key-file"), std::string::npos) << "drop takes no key block: " << drop.out;
  EXPECT_NE(drop.out.find("Needs no key block"), std::string::npos) << drop.out;
  const Outcome image = RunWith({L"records", L"read-image", L"--help"}, table, count);
  EXPECT_NE(image.out.find("copy of a record file"), std::string::npos) << image.out;
  EXPECT_EQ(image.out.find("KEYID"), std::string::npos) << "read-image takes FILE: " << image.out;
  const Outcome items = RunWith({L"items", L"--help"}, table, count);
  // Compared up to the line break, so the whole usage line is fixed: the required --user stands
  // bare and the optional --json in brackets. A new option on items must be added here too.
  EXPECT_EQ(items.out.rfind("usage: quixud items TYPE --user GUID [--json]\n", 0), 0u) << items.out;
  const Outcome add = RunWith({L"records", L"add", L"--help"}, table, count);
  EXPECT_EQ(add.out.rfind("usage: quixud records add KEYID --name TEXT --value TEXT [--qualifier TEXT] "
                          "[--replace] (--key-file PATH | --key-hex HEX) [--json]\n",
                          0),
            0u)
      << add.out;
}

// Every command but host and demo (which hold the areas or walk a world of
// their own) takes --json, and `quixud help json` documents its document.
TEST(CliTable, EveryCommandTakesJsonAndHelpJsonDocumentsIt) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  const Outcome help = RunWith({L"help", L"json"}, table, count);
  EXPECT_EQ(help.status, kExitOk);
  for (size_t i = 0; i < count; ++i) {
    const std::wstring words = table[i].words;
    bool json = false;
    // The name is wrapped in a wstring because comparing two wide character pointers would compare
    // addresses. A command without options leaves json false.
    for (size_t o = 0; o < table[i].optionCount; ++o) json = json || std::wstring(table[i].options[o].name) == L"json";
    // An equality of two conditions, so it fails in both directions: when a command lacks --json,
    // and when host or demo gains it.
    EXPECT_EQ(json, words != L"host" && words != L"demo") << Narrow(words);
    if (json) {
      // The line break before the words and the space after them mean that the command must open a
      // line of the help text. A mention in the middle of another command's description does not
      // count.
      EXPECT_NE(help.out.find("\n" + Narrow(words) + " "), std::string::npos) << Narrow(words);
    }
  }
}

TEST(CliTable, CodesTakeHexWithoutPrefixAndAskTheSystemForTheRest) {
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  // Letters or exactly eight digits make a number hexadecimal without its prefix; other digit
  // strings are decimal. So "32" is 0x20, and 3273261062 is 0xC31A0006, the same code as the two
  // rows at the top. A code outside the tool's table is a success when the system can describe it
  // and a failed operation when it cannot.
  const struct {
    const wchar_t* code;
    int status;
    const char* text;
  } cases[] = {
      {L"0xC31A0006", kExitOk, "0xC31A0006 MO_E_LOCK_TIMEOUT"},
      {L"C31A0006", kExitOk, "0xC31A0006 MO_E_LOCK_TIMEOUT"},
      {L"c2010008", kExitOk, "0xC2010008 UD_E_NOT_THIS_KEY"},
      {L"3273261062", kExitOk, "0xC31A0006 MO_E_LOCK_TIMEOUT"},  // decimal
      {L"00000005", kExitOk, "0x00000005 ERROR_ACCESS_DENIED"},   // eight digits: the printed form
      {L"32", kExitOk, "0x00000020 ERROR_SHARING_VIOLATION"},     // decimal
      {L"0x70", kExitOk, "0x00000070 (a system code): "},         // ERROR_DISK_FULL, not in the table
      {L"0x12345678", kExitFailed, "0x12345678 (unknown code"},
  };
  for (const auto& c : cases) {
    const Outcome r = RunWith({L"codes", c.code}, table, count);
    EXPECT_EQ(r.status, c.status) << Narrow(c.code) << ": " << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.text, 0), 0u) << Narrow(c.code) << ": " << r.out;
  }
  const Outcome system = RunWith({L"codes", L"0x70"}, table, count);
  // The system's text depends on its language, so only its presence is checked: the output must be
  // longer than the bare prefix with a line break.
  EXPECT_GT(system.out.size(), std::string("0x00000070 (a system code): \n").size()) << "no system text";
  // Nine digits, letters that are not hexadecimal, a dash inside the number, and an empty
  // argument.
  for (const wchar_t* bad : {L"C31A00061", L"0xZZ", L"C3-1A", L""}) {
    EXPECT_EQ(RunWith({L"codes", bad}, table, count).status, kExitUsage) << Narrow(bad);
  }
}

// Arguments of the wrong form are refused before the library or any named
// object is touched; a key block given on the command line is never echoed.
class ToolBadUsage : public ::testing::TestWithParam<UsageCase> {};

// The counterpart of BadUsage for the checks that the real commands make of their own arguments.
// Both marker texts are searched for after every case, whether or not the case contains them, so a
// new case with a key or a password is covered without further work.
TEST_P(ToolBadUsage, ExitsTwoBeforeDoingAnything) {
  const UsageCase& c = GetParam();
  size_t count = 0;
  const CommandSpec* table = CommandTable(&count);
  const Outcome r = RunWith(c.args, table, count);
  EXPECT_EQ(r.status, kExitUsage) << r.err;
  EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.usageLine), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("DEADBEEF"), std::string::npos) << "a secret was echoed: " << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << "a secret was echoed: " << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// Well formed, with 32 hexadecimal digits, so a case that uses it is refused for the reason it
// names and not for its key identifier.
const wchar_t kKeyId[] = L"00112233445566778899AABBCCDDEEFF";
const wchar_t kGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// Has the 48 digits that a key block needs: eight in the marker DEADBEEF and forty after it. The
// marker at its start is the text that ToolBadUsage looks for in error messages.
const wchar_t kKeyHex[] = L"DEADBEEF0102030405060708090A0B0C0D0E0F1011121314";

// Limits are tried one step beyond the edge: 512 characters against 511, 50 against 49, 256
// against 255. The GUID cases each break one thing: the braces, the length of the last part, a
// dash, a digit. For "UserPwds3cret" the message gives the operand's position instead of its text,
// because an entry that lost its '=' may still contain a password.
INSTANTIATE_TEST_SUITE_P(
    Commands, ToolBadUsage,
    ::testing::Values(
        UsageCase{
            {L"policy", L"get", L"abc"}, "TYPE must be a 32-bit number", "usage: quixud policy get TYPE"},
        UsageCase{{L"policy", L"get", L"165", L"--status", L"x"},
                  "--status must be a 32-bit number",
                  "usage: quixud policy get"},
        UsageCase{
            {L"policy", L"set", L"165"}, "give KEY=VALUE entries, or --empty", "usage: quixud policy set"},
        UsageCase{{L"policy", L"set", L"165", L"novalue"}, "is not KEY=VALUE", "usage: quixud policy set"},
        UsageCase{{L"policy", L"set", L"165", L"a=1", L"--empty"},
                  "--empty takes no KEY=VALUE",
                  "usage: quixud policy set"},
        UsageCase{
            {L"host", L"--work-mode", L"x"}, "--work-mode must be a 32-bit number", "usage: quixud host"},
        UsageCase{{L"host", L"--identity", L"0"}, "--identity must be 1 to 64 bytes", "usage: quixud host"},
        UsageCase{{L"host", L"--seconds", L"-1"}, "--seconds must be", "usage: quixud host"},
        UsageCase{{L"host", L"--identity-only"}, "--identity-only needs --identity", "usage: quixud host"},
        UsageCase{{L"unlock", L"--wait", L"x"}, "--wait must be", "usage: quixud unlock"},
        UsageCase{{L"items", L"5"}, "--user GUID is required", "usage: quixud items TYPE"},
        UsageCase{
            {L"items", L"five", L"--user", L"g"}, "TYPE must be a 32-bit number", "usage: quixud items"},
        UsageCase{{L"value", L"set", L"K", L"abc", L"--number"},
                  "VALUE must be a 32-bit decimal number, -2147483648 to 4294967295",
                  "usage: quixud value set KEY VALUE"},
        UsageCase{{L"value", L"set", L"K", L"0x10", L"--number"},
                  "VALUE must be a 32-bit decimal number",
                  "usage: quixud value set KEY VALUE"},
        UsageCase{{L"value", L"set", L"K", std::wstring(512, L'v')},
                  "VALUE holds at most 511 characters",
                  "usage: quixud value set"},
        UsageCase{{L"user", L"set", kGuid, L"Bogus=1"}, "no field named Bogus", "usage: quixud user set GUID"},
        UsageCase{{L"user", L"set", kGuid, L"AuthenMode=x"},
                  "AuthenMode is a 32-bit decimal number, -2147483648 to 4294967295",
                  "usage: quixud user set"},
        UsageCase{{L"user", L"set", kGuid, L"UserPwds3cret"},
                  "operand 2 is not FIELD=VALUE",
                  "usage: quixud user set"},
        UsageCase{
            {L"user", L"set", kGuid, L"UserGUID=x"}, "UserGUID is the GUID operand", "usage: quixud user set"},
        UsageCase{{L"user", L"set", kGuid, L"UserName=" + std::wstring(50, L'n')},
                  "UserName holds at most 49",
                  "usage: quixud user set"},
        // A GUID operand or --user value has exactly the form {8-4-4-4-12}:
        // nothing is read or written for any other text.
        UsageCase{{L"user", L"show", std::wstring(64, L'g')},
                  "GUID must be a GUID in braces, {8-4-4-4-12}",
                  "usage: quixud user show"},
        UsageCase{{L"user", L"set", L"6F9619FF-8B86-D011-B42D-00C04FC964FF", L"UserName=Bob", L"--new"},
                  "GUID must be a GUID in braces",
                  "usage: quixud user set"},
        UsageCase{{L"user", L"show", L"{6F9619FF-8B86-D011-B42D-00C04FC964F}"},
                  "GUID must be a GUID in braces",
                  "usage: quixud user show"},
        UsageCase{{L"user", L"show", L"{6F9619FF-8B86-D011-B42D-00C04FC964FFF}"},
                  "GUID must be a GUID in braces",
                  "usage: quixud user show"},
        UsageCase{{L"user", L"show", L"{6F9619FF-8B86-D011-B42D00C04FC964FFF}"},
                  "GUID must be a GUID in braces",
                  "usage: quixud user show"},
        UsageCase{{L"user", L"show", L"{6F9619FG-8B86-D011-B42D-00C04FC964FF}"},
                  "GUID must be a GUID in braces",
                  "usage: quixud user show"},
        UsageCase{{L"user", L"show", L"(6F9619FF-8B86-D011-B42D-00C04FC964FF)"},
                  "GUID must be a GUID in braces",
                  "usage: quixud user show"},
        UsageCase{{L"value", L"get", L"UserName", L"--user", L"Bob"},
                  "--user must be a GUID in braces",
                  "usage: quixud value get KEY"},
        UsageCase{{L"value", L"set", L"UserName", L"Bob", L"--user", L"6F9619FF8B86D011B42D00C04FC964FF"},
                  "--user must be a GUID in braces",
                  "usage: quixud value set KEY VALUE"},
        UsageCase{{L"items", L"3", L"--user", L"{}"},
                  "--user must be a GUID in braces",
                  "usage: quixud items TYPE --user GUID"},
        UsageCase{{L"records", L"list", L"0011"},
                  "KEYID must be 32 hexadecimal digits",
                  "usage: quixud records list KEYID"},
        UsageCase{{L"records", L"list", kKeyId},
                  "exactly one of --key-file and --key-hex",
                  "usage: quixud records list"},
        UsageCase{{L"records", L"list", kKeyId, L"--key-hex", kKeyHex, L"--key-file", L"k.bin"},
                  "exactly one of --key-file and --key-hex",
                  "usage: quixud records list"},
        UsageCase{{L"records", L"list", kKeyId, L"--key-hex", L"DEADBEEF00"},
                  "--key-hex: a key block is 48",
                  "usage: quixud records list"},
        UsageCase{{L"records", L"get", kKeyId, L"--key-hex", kKeyHex},
                  "--name is required",
                  "usage: quixud records get KEYID"},
        UsageCase{{L"records", L"add", kKeyId, L"--name", L"n", L"--key-hex", kKeyHex},
                  "--value is required",
                  "usage: quixud records add"},
        UsageCase{{L"records", L"add", kKeyId, L"--name", std::wstring(256, L'n'), L"--value", L"v",
                   L"--key-hex", kKeyHex},
                  "--name holds at most 255 characters",
                  "usage: quixud records add"},
        UsageCase{{L"records", L"read-image", L"f.udr", L"--key-id", L"00", L"--key-hex", kKeyHex},
                  "--key-id must be 32 hexadecimal digits",
                  "usage: quixud records read-image FILE"},
        UsageCase{{L"codes", L"zz"}, "CODE must be a 32-bit number", "usage: quixud codes [CODE]"}));

}  // namespace
}  // namespace quixud
