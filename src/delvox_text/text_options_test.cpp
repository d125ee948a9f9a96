// Tests of the command line of delvox-text.
#include "delvox_text/text_options.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace delvox::text {
namespace {

// Checks ReadTextOptions on whole command lines: each case's arguments go first through the
// GNU-style parser with kTextOptions, then through ReadTextOptions, and the result is compared
// with the case's records, line end, form and error. PrintTo names each case by its name in test
// output.
struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string records;
  std::string line_end;
  std::string error;
  // Left at kDifferences by every case but the two that pass --totals.
  TextForm form = TextForm::kDifferences;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class TextOptionsAre : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TextOptionsAre, TheLineEndAndTheRecordFile) {
  const OptionsCase& c = GetParam();
  const tool::GnuOptions read = tool::ParseGnuOptions(c.arguments, kTextOptions);
  // Only command lines the parser accepts for a run are used, so every check falls on
  // ReadTextOptions.
  ASSERT_EQ(read.action, tool::GnuOptions::Action::kRun);
  // An LF native line end makes the expected default "\n" on every platform.
  const TextOptions options = ReadTextOptions(read, "\n");
  EXPECT_EQ(options.error, c.error);
  // With an error, the other fields go unchecked, so ExtraOperand's empty strings are never
  // compared.
  if (c.error.empty()) {
    EXPECT_EQ(options.records, c.records);
    EXPECT_EQ(options.line_end, c.line_end);
    EXPECT_EQ(options.form, c.form);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextOptionsAre,
    ::testing::Values(OptionsCase{"StandardInputAndTheDefaultLineEnd", {}, "-", "\n", ""},
                      OptionsCase{"RecordFile", {"data.uns"}, "data.uns", "\n", ""},
                      OptionsCase{"DashIsStandardInput", {"-"}, "-", "\n", ""},
                      OptionsCase{"Crlf", {"--crlf", "a"}, "a", "\r\n", ""},
                      OptionsCase{"LastLineEndCounts", {"a", "--crlf", "--lf"}, "a", "\n", ""},
                      OptionsCase{"FileNamedLikeAnOption", {"--", "--crlf"}, "--crlf", "\n", ""},
                      OptionsCase{"DashAfterDoubleDash", {"--", "-"}, "-", "\n", ""},
                      OptionsCase{"ExtraOperand", {"a", "b"}, "", "", "extra operand 'b'"},
                      OptionsCase{"Totals", {"--totals", "a"}, "a", "\n", "", TextForm::kTotals},
                      OptionsCase{
                          "TotalsWithALineEnd", {"--crlf", "a", "--totals"}, "a", "\r\n", "", TextForm::kTotals}),
    test::ByName());

}  // namespace
}  // namespace delvox::text
