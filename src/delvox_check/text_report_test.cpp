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
Told Report(const std::string& text, std::size_t taken = static_cast<std::size_t>(-1)) {
  test::FakeSystem system;
  system.files["t.txt"] = text;
  // Small reads, so that a stop shows in how much of the text was read.
  system.read_chunk = 4;
  char buffer[4];
  SourceLineReader reader(system, buffer, sizeof buffer);
  reader.OpenSource("t.txt");
  Told told;
  told.report = ReportText(reader, "t.txt", [&told, taken](std::string_view line) {
    told.lines.emplace_back(line);
    return told.lines.size() < taken;
  });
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

}  // namespace
}  // namespace delvox::check
