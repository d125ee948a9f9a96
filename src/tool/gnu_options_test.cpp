// Tests of the GNU-style command line of the companion programs.
#include "tool/gnu_options.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "test_support.h"

namespace delvox::tool {
namespace {

using Action = GnuOptions::Action;
using Value = OptionRule::Value;

// A program's options of every kind, with names that share their starts.
constexpr std::array<OptionRule, 6> kRules = {{
    {"crlf"},
    {"lf"},
    {"color", 0, Value::kOptional},
    {"from", 0, Value::kRequired},
    {"max-count", 'm', Value::kRequired},
    {"quiet", 'q'},
}};

/// An option as given, written "name" or "name=value".
std::vector<std::string> Written(const GnuOptions& options) {
  // Each given option becomes one string, in parse order, so a row can state what was given as a
  // plain list of strings.
  std::vector<std::string> written;
  for (const GivenOption& given : options.given) {
    // "=value" is added only when a value is present, so "--from=" gives "from=" (an empty value)
    // while "--color" alone gives "color" (no value at all).
    written.push_back(std::string(given.name) + (given.value ? "=" + *given.value : ""));
  }
  return written;
}

// One row of the table: the arguments to parse, with no program name in front (the first argument
// "a" is an operand), and everything the parse must yield for them.
struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  Action action;
  // These are in the form that Written makes, such as "max-count=5".
  std::vector<std::string> given;
  std::vector<std::string> operands;
  // This is empty in every row whose action is not kUsageError, and it is compared whole, so the
  // message wording must match exactly.
  std::string error;
};

// gtest uses this overload to print a case, so a failure shows the row's name rather than its
// field values.
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class GnuOptionsAre : public ::testing::TestWithParam<OptionsCase> {};

// All four results are checked in every row, so a kUsageError or kHelp row also needs given and
// operands empty: "-q -m" drops the quiet that came before the error, and "a --help" drops the
// operand a.
TEST_P(GnuOptionsAre, AsGnuToolsReadThem) {
  const OptionsCase& c = GetParam();
  const GnuOptions options = ParseGnuOptions(c.arguments, kRules);
  EXPECT_EQ(options.action, c.action);
  EXPECT_EQ(options.error, c.error);
  // Comparing the written strings checks each option's name and value together, and their order.
  EXPECT_EQ(Written(options), c.given);
  EXPECT_EQ(options.operands, c.operands);
}

// The rows rely on kRules names sharing their starts: "--c" begins both crlf and color, so it is
// ambiguous and the candidates appear in table order, while "--l" begins only lf and "--v" begins
// only version.
INSTANTIATE_TEST_SUITE_P(
    Lines, GnuOptionsAre,
    ::testing::Values(
        OptionsCase{"Nothing", {}, Action::kRun, {}, {}, ""},
        OptionsCase{"DashIsAnOperand", {"a", "-", "b"}, Action::kRun, {}, {"a", "-", "b"}, ""},  // standard input
        OptionsCase{"OptionsAnywhere", {"--lf", "a", "--crlf"}, Action::kRun, {"lf", "crlf"}, {"a"}, ""},
        OptionsCase{"DoubleDashEndsTheOptions", {"--", "--crlf", "-x"}, Action::kRun, {}, {"--crlf", "-x"}, ""},
        OptionsCase{"EmptyOperand", {"", "a"}, Action::kRun, {}, {"", "a"}, ""},  // still an operand
        OptionsCase{"HelpBeforeAnUnknownOption", {"a", "--help", "--bogus"}, Action::kHelp, {}, {}, ""},
        OptionsCase{"FirstOfVersionAndHelp", {"--version", "--help"}, Action::kVersion, {}, {}, ""},
        OptionsCase{"UnknownOptionBeforeHelp",
                    {"--bogus", "--help"},
                    Action::kUsageError,
                    {},
                    {},
                    "unrecognized option '--bogus'"},
        OptionsCase{"UnknownShortOption", {"-x"}, Action::kUsageError, {}, {}, "invalid option -- 'x'"},
        OptionsCase{
            "HelpWithAValue", {"--help=x"}, Action::kUsageError, {}, {}, "option '--help' doesn't allow an argument"},
        OptionsCase{
            "FlagWithAValue", {"--lf=1"}, Action::kUsageError, {}, {}, "option '--lf' doesn't allow an argument"},
        // Abbreviations, as getopt_long takes them.
        OptionsCase{"AbbreviatedHelp", {"--he"}, Action::kHelp, {}, {}, ""},
        OptionsCase{"AbbreviatedVersion", {"--v"}, Action::kVersion, {}, {}, ""},
        OptionsCase{"AbbreviatedFlag", {"--l", "--q"}, Action::kRun, {"lf", "quiet"}, {}, ""},
        OptionsCase{"AbbreviatedWithAValue", {"--max=3", "--fr", "t"}, Action::kRun, {"max-count=3", "from=t"}, {}, ""},
        OptionsCase{"AmbiguousAbbreviation",
                    {"--c"},
                    Action::kUsageError,
                    {},
                    {},
                    "option '--c' is ambiguous; possibilities: '--crlf' '--color'"},
        OptionsCase{"ExactNameBeatsLongerOnes", {"--lf"}, Action::kRun, {"lf"}, {}, ""},
        // Values.
        OptionsCase{"ValueInTheNextArgument", {"--from", "-", "r"}, Action::kRun, {"from=-"}, {"r"}, ""},
        OptionsCase{"ValueThatLooksLikeAnOption", {"--from", "--lf"}, Action::kRun, {"from=--lf"}, {}, ""},
        OptionsCase{"EmptyValue", {"--from="}, Action::kRun, {"from="}, {}, ""},
        OptionsCase{"MissingValue", {"--from"}, Action::kUsageError, {}, {}, "option '--from' requires an argument"},
        OptionsCase{"OptionalValueGiven", {"--color=never"}, Action::kRun, {"color=never"}, {}, ""},
        OptionsCase{
            "OptionalValueNeverTakesTheNextArgument", {"--color", "never"}, Action::kRun, {"color"}, {"never"}, ""},
        // Short options.
        OptionsCase{"ShortWithAttachedValue", {"-m5"}, Action::kRun, {"max-count=5"}, {}, ""},
        OptionsCase{"ShortWithValueNext", {"-m", "5", "t"}, Action::kRun, {"max-count=5"}, {"t"}, ""},
        OptionsCase{"ShortBundled", {"-qm5", "t"}, Action::kRun, {"quiet", "max-count=5"}, {"t"}, ""},
        OptionsCase{
            "ShortMissingValue", {"-q", "-m"}, Action::kUsageError, {}, {}, "option requires an argument -- 'm'"},
        OptionsCase{"UnknownShortInABundle", {"-qx"}, Action::kUsageError, {}, {}, "invalid option -- 'x'"}),
    test::ByName());

}  // namespace
}  // namespace delvox::tool
