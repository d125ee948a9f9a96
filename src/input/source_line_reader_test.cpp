// Tests of the source line reader.
#include "input/source_line_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "exception.h"
#include "test_support.h"

namespace delvox {
namespace {

using namespace std::string_literals;
using test::Call;
using test::FakeSystem;

/// The line texts a conversion run receives: the first line without an end
/// test, then one more line while the text has not ended.
std::vector<std::string> ReadLines(FakeSystem& system) {
  SourceLineReader reader(system);
  reader.OpenSource("in");
  std::vector<std::string> lines{std::string(reader.NextLine())};
  while (!reader.AtEnd()) lines.emplace_back(reader.NextLine());
  reader.CloseSource();
  return lines;
}

std::vector<std::string> ReadLines(const std::string& source, std::size_t read_chunk) {
  FakeSystem system;
  system.files["in"] = source;
  system.read_chunk = read_chunk;
  return ReadLines(system);
}

struct LinesCase {
  std::string source;
  std::vector<std::string> lines;
};

// Each case is named after its source, line ends and marks in words.
void PrintTo(const LinesCase& c, std::ostream* out) { *out << test::NameOfText(c.source); }

class ReaderSplits : public ::testing::TestWithParam<LinesCase> {};

// Every case in whole reads and in the short reads of a pipe: where one read
// ends and the next begins must not change any line.
TEST_P(ReaderSplits, IntoTheSameLinesWhateverTheReadSize) {
  for (std::size_t chunk : {SourceLineReader::kReadSize, std::size_t{1}, std::size_t{2}, std::size_t{127}}) {
    EXPECT_EQ(ReadLines(GetParam().source, chunk), GetParam().lines) << "reads of at most " << chunk << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ReaderSplits,
    ::testing::Values(LinesCase{"5\r\n7\r\n", {"5", "7"}}, LinesCase{"5\n7", {"5", "7"}},
                      LinesCase{"5\r\n7\r\n\r\n", {"5", "7", ""}}, LinesCase{"5\r\n7\r\n ", {"5", "7", " "}},
                      LinesCase{"5\r7\r", {"57"}}, LinesCase{"5\n\r7\n", {"5", "7"}}, LinesCase{"5\r\r\n7", {"5", "7"}},
                      LinesCase{"", {""}},
                      LinesCase{"\x1A"
                                "5\r\n",
                                {""}},
                      LinesCase{"5\r\n\x1A"
                                "7\r\n",
                                {"5"}},
                      LinesCase{"5\x1A"
                                "7\r\n9\r\n",
                                {"5"}},
                      LinesCase{"5\r\x1A"
                                "9",
                                {"5"}},
                      LinesCase{" 5\t\r\n", {" 5\t"}},
                      LinesCase{"1\0"
                                "2\r\n"s,
                                {"1\0"
                                 "2"s}},
                      LinesCase{"\r\n5\r\n", {"", "5"}}, LinesCase{"5\r\n\r", {"5", ""}},
                      LinesCase{"\x80\xFF\r\n", {"\x80\xFF"}}, LinesCase{"\r\r\r", {""}},
                      LinesCase{"1\n\n\n", {"1", "", ""}}, LinesCase{"\x1A", {""}}, LinesCase{"5\r\n\x1A", {"5"}}),
    [](const ::testing::TestParamInfo<LinesCase>& param) { return test::NameOfText(param.param.source); });

std::string TextOfPieces(const std::string& source, std::size_t read_chunk) {
  FakeSystem system;
  system.files["in"] = source;
  system.read_chunk = read_chunk;
  SourceLineReader reader(system);
  reader.OpenSource("in");
  return test::TextOfPieces(reader);
}

// The pieces account for every byte of the text, CRs included, so that a
// reader of pieces can count columns in the file as it stands.
TEST_P(ReaderSplits, PiecesAccountForEveryByteOfTheText) {
  const std::string& source = GetParam().source;
  for (std::size_t chunk : {SourceLineReader::kReadSize, std::size_t{1}, std::size_t{2}}) {
    EXPECT_EQ(test::Visible(TextOfPieces(source, chunk)), test::Visible(source.substr(0, source.find('\x1A'))))
        << "reads of at most " << chunk << " bytes";
  }
}

// What follows the end-of-text mark is never part of the text, and never
// read: the read that met the mark is the last, so a stream that stays open
// after it never keeps the reader waiting. Whether that read brought bytes
// after the mark is told.
TEST(SourceLineReader, ReadsNothingPastTheReadThatMetTheMark) {
  struct {
    std::string source;
    std::size_t chunk;
    bool mark;
    bool bytes_after_mark_read;
  } const cases[] = {{"1\r\n\x1A"
                      "abc",
                      SourceLineReader::kReadSize, true, true},
                     {"1\r\n\x1A"
                      "abc",
                      4, true, false},  // the mark is the last byte of its read
                     {"1\r\n\x1A"
                      "abc",
                      5, true, true},
                     {"1\x1A", SourceLineReader::kReadSize, true, false},
                     {"1\r\n", SourceLineReader::kReadSize, false, false},
                     {"\x1A" + std::string(300, 'x') + "\x1A", 1, true, false},
                     {"\x1A" + std::string(300, 'x') + "\x1A", 7, true, true}};
  for (const auto& c : cases) {
    FakeSystem system;
    system.files["in"] = c.source;
    system.read_chunk = c.chunk;
    SourceLineReader reader(system);
    reader.OpenSource("in");
    reader.NextLine();
    while (!reader.AtEnd()) reader.NextLine();
    EXPECT_EQ(reader.EndedAtMark(), c.mark) << test::Visible(c.source);
    EXPECT_EQ(reader.BytesAfterMarkRead(), c.bytes_after_mark_read)
        << test::Visible(c.source) << ", reads of " << c.chunk;
    if (c.mark) {
      const std::size_t reads = c.source.find('\x1A') / c.chunk + 1;
      EXPECT_EQ(system.calls.size(), 1 + reads) << test::Visible(c.source) << ", reads of " << c.chunk;
    }
  }
}

// A reader given a file that is open already (standard input) reads it
// through a buffer of any size, and leaves releasing it to its owner.
TEST(SourceLineReader, ReadsAFileItWasGivenThroughItsOwnBuffer) {
  FakeSystem system;
  system.in = "5\r\n" + std::string(70'000, '7') + "\n6";
  static char buffer[64 * 1024];
  {
    SourceLineReader reader(system, buffer, sizeof buffer);
    reader.ReadFrom(system.StandardInput());
    EXPECT_EQ(reader.NextLine(), "5");
    EXPECT_EQ(reader.NextLine(), std::string(70'000, '7'));
    EXPECT_EQ(reader.NextLine(), "6");
    EXPECT_TRUE(reader.AtEnd());
  }
  std::size_t reads = 0;
  for (Call call : system.calls) {
    reads += call == Call::kRead;
    EXPECT_NE(call, Call::kClose);
  }
  EXPECT_EQ(reads, 3u) << "two requests of 64 KiB and the empty one at the end";
}

// A line end or the end-of-text mark on either side of a read boundary.
TEST(SourceLineReader, BoundariesOfTheReadBufferChangeNothing) {
  for (std::size_t offset = 120; offset <= 136; ++offset) {
    const std::string head(offset, '7');
    EXPECT_EQ(ReadLines(head + "\r\n5\r\n", SourceLineReader::kReadSize), (std::vector<std::string>{head, "5"}))
        << "CR at offset " << offset;
    EXPECT_EQ(ReadLines(head + "\r9\n", SourceLineReader::kReadSize), (std::vector<std::string>{head + "9"}))
        << "lone CR at offset " << offset;
    EXPECT_EQ(ReadLines(head + "\x1A"
                               "9\r\n",
                        SourceLineReader::kReadSize),
              (std::vector<std::string>{head}))
        << "end-of-text mark at offset " << offset;
    EXPECT_EQ(ReadLines("1\r\n" + head +
                            "\r\n\x1A"
                            "9\r\n",
                        SourceLineReader::kReadSize),
              (std::vector<std::string>{"1", head}))
        << "end-of-text mark after a line end at offset " << offset + 5;
  }
}

TEST(SourceLineReader, ReturnsALongLineWhole) {
  std::string line(100'000, '0');
  line.back() = '1';
  EXPECT_EQ(ReadLines(line + "\r\n2\r\n", SourceLineReader::kReadSize), (std::vector<std::string>{line, "2"}));
}

TEST(SourceLineReader, ReadsInRequestsOf128BytesAndStopsAtTheEnd) {
  FakeSystem system;
  system.files["in"] = std::string(1000, '\n');
  ReadLines(system);
  std::size_t reads = 0;
  for (Call call : system.calls) reads += call == Call::kRead;
  EXPECT_EQ(reads, 1000 / 128 + 1 + 1) << "7 full reads, the rest, and the empty read at the end";
}

TEST(SourceLineReader, EndStaysReached) {
  FakeSystem system;
  system.files["in"] = "5\r\n";
  SourceLineReader reader(system);
  reader.OpenSource("in");
  EXPECT_EQ(reader.NextLine(), "5");
  EXPECT_TRUE(reader.AtEnd());
  const std::size_t calls = system.calls.size();
  EXPECT_EQ(reader.NextLine(), "");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(system.calls.size(), calls) << "nothing is read once the end is reached";
}

TEST(SourceLineReader, RaisesTheCodeOfARefusedRead) {
  // Call 1 is the open; calls 2, 3, ... are reads of 2 bytes each.
  for (std::size_t failing_call = 2; failing_call <= 5; ++failing_call) {
    FakeSystem system;
    system.files["in"] = "12\r\n34\r\n";
    system.read_chunk = 2;
    system.Fail(failing_call, 1005);
    try {
      ReadLines(system);
      FAIL() << "no failure for call " << failing_call;
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.Code(), 1005);
    }
  }
}

TEST(SourceLineReader, OpenAndCloseFailuresCarryTheSystemCode) {
  FakeSystem system;
  SourceLineReader reader(system);
  try {
    reader.OpenSource("missing");
    FAIL();
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.Code(), 2);
    EXPECT_EQ(failure.Message(), "File not found");
  }

  system.files["in"] = "1";
  system.Fail(system.calls.size() + 2, 1009);
  SourceLineReader closing(system);
  closing.OpenSource("in");
  EXPECT_THROW(closing.CloseSource(), EInOutError);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

}  // namespace
}  // namespace delvox
