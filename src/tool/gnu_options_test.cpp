// Tests of the GNU-style command line of the companion programs.
#include "tool/gnu_options.h"

#include <gtest/gtest.h>

#include <array>

namespace delvox::tool {
namespace {

using Action = GnuOptions::Action;

constexpr std::array<std::string_view, 2> kFlags = {"--crlf", "--lf"};

struct OptionsCase {
  std::vector<std::string> arguments;
  Action action;
  std::vector<std::string> flags;
  std::vector<std::string> operands;
  std::string error;
};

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
        OptionsCase{{}, Action::kRun, {}, {}, ""},
        OptionsCase{{"a", "-", "b"}, Action::kRun, {}, {"a", "-", "b"}, ""},  // - is standard input
        OptionsCase{{"--lf", "a", "--crlf"}, Action::kRun, {"--lf", "--crlf"}, {"a"}, ""},
        OptionsCase{{"--", "--crlf", "-x"}, Action::kRun, {}, {"--crlf", "-x"}, ""},  // files of those names
        OptionsCase{{"", "a"}, Action::kRun, {}, {"", "a"}, ""},  // an empty name is still an operand
        OptionsCase{{"a", "--help", "--bogus"}, Action::kHelp, {}, {}, ""},
        OptionsCase{{"--version", "--help"}, Action::kVersion, {}, {}, ""},
        OptionsCase{{"--bogus", "--help"}, Action::kUsageError, {}, {}, "unrecognized option '--bogus'"},
        OptionsCase{{"-x"}, Action::kUsageError, {}, {}, "invalid option -- 'x'"},
        OptionsCase{{"--help=x"}, Action::kUsageError, {}, {}, "unrecognized option '--help=x'"},
        OptionsCase{{"--l"}, Action::kUsageError, {}, {}, "unrecognized option '--l'"}),
    [](const ::testing::TestParamInfo<OptionsCase>& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace delvox::tool
