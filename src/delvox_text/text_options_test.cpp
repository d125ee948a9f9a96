// Tests of the command line of delvox-text.
#include "delvox_text/text_options.h"

#include <gtest/gtest.h>

namespace delvox::text {
namespace {

using Action = TextOptions::Action;

struct OptionsCase {
  std::vector<std::string> arguments;
  Action action;
  std::string records;
  std::string line_end;
  std::string error;
};

class TextOptionsAre : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TextOptionsAre, AsGnuToolsReadThem) {
  const OptionsCase& c = GetParam();
  const TextOptions options = ParseTextOptions(c.arguments, "\n");
  EXPECT_EQ(options.action, c.action);
  EXPECT_EQ(options.error, c.error);
  if (c.action == Action::kConvert) {
    EXPECT_EQ(options.records, c.records);
    EXPECT_EQ(options.line_end, c.line_end);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextOptionsAre,
    ::testing::Values(
        OptionsCase{{}, Action::kConvert, "-", "\n", ""},
        OptionsCase{{"data.uns"}, Action::kConvert, "data.uns", "\n", ""},
        OptionsCase{{"-"}, Action::kConvert, "-", "\n", ""},
        OptionsCase{{"--crlf", "a"}, Action::kConvert, "a", "\r\n", ""},
        OptionsCase{{"a", "--crlf", "--lf"}, Action::kConvert, "a", "\n", ""},  // the last one counts
        OptionsCase{{"--", "--crlf"}, Action::kConvert, "--crlf", "\n", ""},   // a file of that name
        OptionsCase{{"--", "-"}, Action::kConvert, "-", "\n", ""},
        OptionsCase{{"a", "--help", "--bogus"}, Action::kHelp, "", "", ""},
        OptionsCase{{"--version"}, Action::kVersion, "", "", ""},
        OptionsCase{{"--bogus", "--help"}, Action::kUsageError, "", "", "unrecognized option '--bogus'"},
        OptionsCase{{"-x"}, Action::kUsageError, "", "", "invalid option -- 'x'"},
        OptionsCase{{"a", "b"}, Action::kUsageError, "", "", "extra operand 'b'"},
        OptionsCase{{"--help=x"}, Action::kUsageError, "", "", "unrecognized option '--help=x'"}));

}  // namespace
}  // namespace delvox::text
