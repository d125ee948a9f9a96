// Tests of the GNU-style command line of the companion programs.
#include "tool/gnu_options.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "test_support.h"

namespace delvox::tool {
namespace {

using Action = GnuOptions::Action;

constexpr std::array<std::string_view, 2> kFlags = {"--crlf", "--lf"};

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  Action action;
  std::vector<std::string> flags;
  std::vector<std::string> operands;
  std::string error;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class GnuOptionsAre : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(GnuOptionsAre, AsGnuToolsReadThem) {
  const OptionsCase& c = GetParam();
  const GnuOptions options = ParseGnuOptions(c.arguments, kFlags);
  EXPECT_EQ(options.action, c.action);
  EXPECT_EQ(options.error, c.error);
  if (c.action == Action::kRun) {
    EXPECT_EQ(options.flags, c.flags);
    EXPECT_EQ(options.operands, c.operands);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GnuOptionsAre,
    ::testing::Values(
        OptionsCase{"Nothing", {}, Action::kRun, {}, {}, ""},
        OptionsCase{"DashIsAnOperand", {"a", "-", "b"}, Action::kRun, {}, {"a", "-", "b"}, ""},  // standard input
        OptionsCase{"FlagsAnywhere", {"--lf", "a", "--crlf"}, Action::kRun, {"--lf", "--crlf"}, {"a"}, ""},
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
        OptionsCase{"ShortOption", {"-x"}, Action::kUsageError, {}, {}, "invalid option -- 'x'"},
        OptionsCase{"HelpWithAValue", {"--help=x"}, Action::kUsageError, {}, {}, "unrecognized option '--help=x'"},
        OptionsCase{"AbbreviatedOption", {"--l"}, Action::kUsageError, {}, {}, "unrecognized option '--l'"}),
    test::ByName());

}  // namespace
}  // namespace delvox::tool
