// Tests of the report of one text: its lines in order, and a reader of them
// that takes no more.
#include "delvox_check/text_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace delvox::check {
namespace {

struct Told {
  TextReport report;
  std::vector<std::string> lines;
  std::size_t reads = 0;
};

/// Reports the text, the reader taking at most `taken` lines.
Told Report(const std::string& text, std::size_t taken = static_cast<std::size_t>(-1), const ReportStyle& style = {},
            TextForm form = TextForm::kDifferences) {
  test::FakeSystem system;
  system.files["t.txt"] = text;
  // Small reads, so that a stop shows in how much of the text was read.
  system.read_chunk = 4;
  char buffer[4];
  SourceLineReader reader(system, buffer, sizeof buffer);
  reader.OpenSource("t.txt");
  Told told;
  told.report = ReportText(
      reader, "t.txt",
      [&told, taken](std::string_view line) {
        told.lines.emplace_back(line);
        return told.lines.size() < taken;
      },
      style, form);
  told.reads = static_cast<std::size_t>(std::count(system.calls.begin(), system.calls.end(), test::Call::kRead));
  return told;
}

std::string Line(const std::string& text) { return text + std::string(platform::NativeLineEnd()); }

TEST(TextReport, NothingForAGoodText) {
  const Told told = Report("1\n2\n");
  EXPECT_TRUE(told.lines.empty());
  EXPECT_EQ(told.report.verdict.stopping_line, 0u);
  EXPECT_FALSE(told.report.stopped);
}

TEST(TextReport, FindingsThenTheSummary) {
  const Told told = Report("1\ny\n2\n-\n");
  EXPECT_EQ(told.lines, (std::vector<std::string>{
                            Line("t.txt:2:1: error: 'y' is not a number: 'y' cannot begin a number"),
                            Line("t.txt:4:2: error: '-' is not a number: no digit after the sign"),
                            Line("t.txt: delvox stops at line 2 and keeps 1 record; 2 lines fail in all"),
                        }));
  EXPECT_EQ(told.report.verdict.stopping_line, 2u);
  EXPECT_EQ(told.report.verdict.failing_lines, 2u);
  EXPECT_FALSE(told.report.stopped);
}

// No program converts totals in part, so their summary keeps no records.
TEST(TextReport, TotalsSayWhereTheyStop) {
  const Told told = Report("1\n-2\n4294967296\n", SIZE_MAX, {}, TextForm::kTotals);
  EXPECT_EQ(told.lines,
            (std::vector<std::string>{
                Line("t.txt:2:1: error: '-2' is not a record: below 0, the smallest record"),
                Line("t.txt:3:1: error: '4294967296' is not a record: above 4294967295, the largest record"),
                Line("t.txt: the totals stop at line 2, after 1 record; 2 lines fail in all"),
            }));
  EXPECT_EQ(told.report.verdict.stopping_line, 2u);
}

TEST(TextReport, AReaderThatTakesNoMoreStopsTheReading) {
  const std::string text = "y\n" + std::string(4000, '1') + "\n";
  const Told whole = Report(text);
  const Told stopped = Report(text, 1);
  ASSERT_EQ(stopped.lines.size(), 1u);
  EXPECT_EQ(stopped.lines[0], whole.lines[0]);
  EXPECT_TRUE(stopped.report.stopped);
  EXPECT_EQ(stopped.report.verdict.stopping_line, 1u);
  EXPECT_LT(stopped.reads, whole.reads / 10);
}

// At most so many errors: a note that explains an error left out is left
// out with it, and the summary says how far the check went.
TEST(TextReport, TheMostErrorsAndTheirNotes) {
  const std::string text =
      "1\n\xEF\xBB\xBF"
      "2\nb\n";
  const std::string summary =
      "t.txt: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2, and the lines after it are not "
      "checked";
  ReportStyle one;
  one.max_errors = 1;
  EXPECT_EQ(Report(text, SIZE_MAX, one).lines,
            (std::vector<std::string>{
                Line("t.txt:2:1: error: '\\x{EF}\\x{BB}\\x{BF}2' is not a number: byte 0xEF cannot begin a number"),
                Line("t.txt:2:1: note: a UTF-8 byte order mark (EF BB BF) begins this line, as it begins a text that "
                     "an editor saved: were texts joined here? Each one's mark must go"),
                Line(summary),
            }));
  ReportStyle none;
  none.max_errors = 0;
  const Told told = Report(text, SIZE_MAX, none);
  EXPECT_EQ(told.lines, (std::vector<std::string>{Line(summary)}));
  EXPECT_TRUE(told.report.verdict.cut_short);

  // An error whose line ends the text: the check is whole, and the note at
  // the end of the text goes where that error goes.
  const std::string ended = "y\x1Ajunk";
  const std::string whole = "t.txt: delvox stops at line 1 and keeps 0 records; 1 line fails in all";
  EXPECT_EQ(Report(ended, SIZE_MAX, one).lines,
            (std::vector<std::string>{
                Line("t.txt:1:1: error: 'y' is not a number: 'y' cannot begin a number"),
                Line("t.txt:1:2: note: the text ends at this end-of-text mark (0x1A); delvox ignores the bytes after "
                     "it"),
                Line(whole),
            }));
  EXPECT_EQ(Report(ended, SIZE_MAX, none).lines, (std::vector<std::string>{Line(whole)}));
}

// The terminal form: each finding with its excerpt and caret, line by line,
// so that a reader that stops takes whole lines.
TEST(TextReport, ExcerptsUnderTheFindings) {
  ReportStyle excerpts;
  excerpts.excerpts = true;
  // A note at the place of its error shares the error's excerpt.
  EXPECT_EQ(Report("1\n\xEF\xBB\xBF", SIZE_MAX, excerpts).lines,
            (std::vector<std::string>{
                Line("t.txt:2:1: error: '\\x{EF}\\x{BB}\\x{BF}' is not a number: byte 0xEF cannot begin a number"),
                Line("    2 | \\x{EF}\\x{BB}\\x{BF}"),
                Line("      | ^~~~~~"),
                Line("t.txt:2:1: note: a UTF-8 byte order mark (EF BB BF) begins this line, as it begins a text that "
                     "an editor saved: were texts joined here? Each one's mark must go"),
                Line("t.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all"),
            }));
  EXPECT_EQ(Report("1\n1.5\n", SIZE_MAX, excerpts).lines,
            (std::vector<std::string>{
                Line("t.txt:2:2: error: '1.5' is not a number: '.' cannot follow the digits"),
                Line("    2 | 1.5"),
                Line("      |  ^"),
                Line("t.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all"),
            }));
}

}  // namespace
}  // namespace delvox::check
