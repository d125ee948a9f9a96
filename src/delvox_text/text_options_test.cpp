// Tests of the command line of delvox-text.
#include "delvox_text/text_options.h"

#include <gtest/gtest.h>

namespace delvox::text {
namespace {

struct OptionsCase {
  std::vector<std::string> arguments;
  std::string records;
  std::string line_end;
  std::string error;
};

class TextOptionsAre : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TextOptionsAre, TheLineEndAndTheRecordFile) {
  const OptionsCase& c = GetParam();
  const tool::GnuOptions read = tool::ParseGnuOptions(c.arguments, kTextFlags);
  ASSERT_EQ(read.action, tool::GnuOptions::Action::kRun);
  const TextOptions options = ReadTextOptions(read, "\n");
  EXPECT_EQ(options.error, c.error);
  if (c.error.empty()) {
    EXPECT_EQ(options.records, c.records);
    EXPECT_EQ(options.line_end, c.line_end);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextOptionsAre,
    ::testing::Values(OptionsCase{{}, "-", "\n", ""}, OptionsCase{{"data.uns"}, "data.uns", "\n", ""},
                      OptionsCase{{"-"}, "-", "\n", ""}, OptionsCase{{"--crlf", "a"}, "a", "\r\n", ""},
                      OptionsCase{{"a", "--crlf", "--lf"}, "a", "\n", ""},  // the last one counts
                      OptionsCase{{"--", "--crlf"}, "--crlf", "\n", ""},    // a file of that name
                      OptionsCase{{"--", "-"}, "-", "\n", ""},
                      OptionsCase{{"a", "b"}, "", "", "extra operand 'b'"}),
    [](const ::testing::TestParamInfo<OptionsCase>& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace delvox::text
