// Tests of the check of a text: where and why each line is refused, and the
// promise that delvox-check refuses exactly what delvox refuses.
#include "delvox_check/text_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "test_support.h"

namespace delvox::check {
namespace {

using namespace std::string_literals;
using test::FakeSystem;

struct Checked {
  std::vector<std::string> findings;  // "LINE:COLUMN: error: message"
  TextVerdict verdict;
};

Checked Check(const std::string& text, std::size_t read_chunk = SIZE_MAX, TextForm form = TextForm::kDifferences) {
  FakeSystem system;
  system.in = text;
  system.read_chunk = read_chunk;
  char buffer[256];
  SourceLineReader reader(system, buffer, sizeof buffer);
  reader.ReadFrom(system.StandardInput());
  Checked checked;
  checked.verdict = CheckText(
      reader,
      [&](const Finding& finding) {
        checked.findings.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                                   (finding.kind == Finding::Kind::kError ? ": error: " : ": note: ") +
                                   finding.message);
      },
      UINT64_MAX, form);
  return checked;
}

struct TotalsCase {
  const char* name;
  std::string text;
  std::vector<std::string> findings;  // every one
};

void PrintTo(const TotalsCase& c, std::ostream* out) { *out << c.name; }

class Totals : public ::testing::TestWithParam<TotalsCase> {};

// A text of totals takes every form of the number syntax, and refuses only
// what lies outside a record's range besides what delvox refuses, pointing
// at the sign of a negative number and at the first digit of a large one. In
// reads of every size, since the sign and the digits may stand in two pieces.
TEST_P(Totals, RefuseWhatNoRecordHolds) {
  for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
    EXPECT_EQ(Check(GetParam().text, chunk, TextForm::kTotals).findings, GetParam().findings) << "reads of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Totals,
    ::testing::Values(
        TotalsCase{
            "EveryFormInRange", "0\n4294967295\n$FFFFFFFF\n0x10\n-0\n+7\n  12\n-$FFFFFFFFFFFFFFFF\n0\x00z\n", {}},
        TotalsCase{"Negative", "5\n-1\n", {"2:1: error: '-1' is not a record: below 0, the smallest record"}},
        TotalsCase{
            "NegativeAfterSpaces", "  -5\n", {"1:3: error: '  -5' is not a record: below 0, the smallest record"}},
        TotalsCase{"NegativeHexadecimal", "-$1\n", {"1:1: error: '-$1' is not a record: below 0, the smallest record"}},
        TotalsCase{"OneAboveTheLargest",
                   "4294967296\n",
                   {"1:1: error: '4294967296' is not a record: above 4294967295, the largest record"}},
        TotalsCase{"HexadecimalAbove",
                   " 0x100000000\n",
                   {"1:4: error: ' 0x100000000' is not a record: above 4294967295, the largest record"}},
        // The syntax reads 16 digits as a two's-complement pattern, -1 here;
        // the user wrote a large number.
        TotalsCase{"SixteenHexadecimalDigits",
                   "$FFFFFFFFFFFFFFFF\n",
                   {"1:2: error: '$FFFFFFFFFFFFFFFF' is not a record: above 4294967295, the largest record"}},
        TotalsCase{"BeyondTheSyntaxAbove",
                   "1\n99999999999999999999\n",
                   {"2:1: error: '99999999999999999999' is not a record: above 4294967295, the largest record"}},
        TotalsCase{"BeyondTheSyntaxBelow",
                   "-99999999999999999999\n",
                   {"1:1: error: '-99999999999999999999' is not a record: below 0, the smallest record"}},
        TotalsCase{"EveryLineTold",
                   "-1\r\n7\r\n4294967296\r\n1.5\r\n",
                   {"1:1: error: '-1' is not a record: below 0, the smallest record",
                    "3:1: error: '4294967296' is not a record: above 4294967295, the largest record",
                    "4:2: error: '1.5' is not a number: '.' cannot follow the digits"}},
        TotalsCase{"EmptyLineAsForDifferences",
                   "1\n\n",
                   {"2:1: error: an empty line at the end: delvox needs a number on every line, the last included"}}),
    test::ByName());

// What only a text of totals refuses, delvox converts; and a text of totals
// is noted where a text of differences is.
TEST(Totals, RangeIsNoFaultOfADifferencesText) {
  EXPECT_TRUE(Check("-1\n4294967296\n$FFFFFFFFFFFFFFFF\n").findings.empty());
  EXPECT_EQ(Check("1\n2\x1Ajunk", SIZE_MAX, TextForm::kTotals).findings,
            std::vector<std::string>{
                "2:2: note: the text ends at this end-of-text mark (0x1A); delvox ignores the bytes after it"});
}

struct ReasonCase {
  const char* name;
  std::string text;
  std::string finding;  // the first one
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

// Each reason with its exact line and column, in whole reads and in reads of
// a byte or two, so that the pieces of a line never move a column.
TEST_P(Reasons, AtTheirLineAndColumn) {
  for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}}) {
    const Checked checked = Check(GetParam().text, chunk);
    ASSERT_FALSE(checked.findings.empty());
    EXPECT_EQ(checked.findings[0], GetParam().finding) << "reads of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reasons,
    ::testing::Values(
        ReasonCase{"Fraction", "1\n2\n1.5\n", "3:2: error: '1.5' is not a number: '.' cannot follow the digits"},
        ReasonCase{"DecimalComma", "1,5", "1:2: error: '1,5' is not a number: ',' cannot follow the digits"},
        ReasonCase{"Exponent", "1e3",
                   "1:2: error: '1e3' is not a number: 'e' cannot follow the digits: delvox takes no exponent"},
        ReasonCase{"EmptyText", "", "1:1: error: the text is empty: delvox needs a number on every line"},
        ReasonCase{"EmptyLine", "1\n\n2\n", "2:1: error: an empty line: delvox needs a number on every line"},
        ReasonCase{"BlankLastLine", "1\r\n2\r\n\r\n",
                   "3:1: error: an empty line at the end: delvox needs a number on every line, the last included"},
        ReasonCase{"OnlySpaces", "  \n", "1:3: error: '  ' is not a number: only spaces, and no digit"},
        ReasonCase{"SignAlone", "-\n", "1:2: error: '-' is not a number: no digit after the sign"},
        ReasonCase{"PrefixAlone", " +0x\n",
                   "1:5: error: ' +0x' is not a number: no digit after the hexadecimal prefix"},
        ReasonCase{"Tab", "\t12\n",
                   "1:1: error: '\\t12' is not a number: a tab: only spaces, and only before the number"},
        ReasonCase{
            "BlankAfter", "12 \n",
            "1:3: error: '12 ' is not a number: a blank after the number: only spaces, and only before the number"},
        ReasonCase{"BlankAfterTheSign", "- 5",
                   "1:2: error: '- 5' is not a number: a blank between the sign and the digits: only spaces, and only "
                   "before the number"},
        ReasonCase{"SecondSign", "--1", "1:2: error: '--1' is not a number: a second sign"},
        ReasonCase{"SecondSignPlusAfterMinus", "-+1", "1:2: error: '-+1' is not a number: a second sign"},
        ReasonCase{"SecondSignMinusAfterPlus", "+-1", "1:2: error: '+-1' is not a number: a second sign"},
        ReasonCase{"SecondSignPlusAfterPlus", "++1", "1:2: error: '++1' is not a number: a second sign"},
        ReasonCase{"LetterAfterTheSign", "-a", "1:2: error: '-a' is not a number: 'a' cannot follow the sign"},
        ReasonCase{"BlankAfterPlus", "+ 5",
                   "1:2: error: '+ 5' is not a number: a blank between the sign and the digits: only spaces, and only "
                   "before the number"},
        ReasonCase{"BlankAfterThePrefix", "$ 5",
                   "1:2: error: '$ 5' is not a number: a blank between the prefix and the digits: only spaces, and "
                   "only before the number"},
        ReasonCase{"TabAfterTheSign", "-\t1",
                   "1:2: error: '-\\t1' is not a number: a tab: only spaces, and only before the number"},
        ReasonCase{"BlankAfterTheZeroXPrefix", "0x 5",
                   "1:3: error: '0x 5' is not a number: a blank between the prefix and the digits: only spaces, and "
                   "only before the number"},
        ReasonCase{"TabAfterTheNumber", "12\t",
                   "1:3: error: '12\\t' is not a number: a tab: only spaces, and only before the number"},
        ReasonCase{"CapitalExponent", "1E3",
                   "1:2: error: '1E3' is not a number: 'E' cannot follow the digits: delvox takes no exponent"},
        ReasonCase{"CapitalPrefixAfterDigits", "12X5",
                   "1:3: error: '12X5' is not a number: 'X' cannot follow the digits: a hexadecimal prefix ($, x, 0x) "
                   "comes before them"},
        ReasonCase{"ColonAfterHexadecimalDigits",
                   "$1:", "1:3: error: '$1:' is not a number: ':' is not a hexadecimal digit"},
        ReasonCase{"LetterAfterThePrefix", "0XG1",
                   "1:3: error: '0XG1' is not a number: 'G' is not a hexadecimal digit"},
        ReasonCase{"ByteAfterTheDigits", "12/", "1:3: error: '12/' is not a number: '/' cannot follow the digits"},
        ReasonCase{"DecimalOutOfRange", "  -9223372036854775809",
                   "1:4: error: '  -9223372036854775809' is not a number: outside "
                   "-9223372036854775808..9223372036854775807"},
        ReasonCase{"HexadecimalOutOfRange", "$10000000000000000",
                   "1:2: error: '$10000000000000000' is not a number: more than 16 significant hexadecimal digits"},
        ReasonCase{"NotAHexadecimalDigit", "0x1g",
                   "1:4: error: '0x1g' is not a number: 'g' is not a hexadecimal digit"},
        ReasonCase{"SecondPrefix", "00x10",
                   "1:3: error: '00x10' is not a number: 'x' cannot follow the digits: a hexadecimal prefix ($, x, 0x) "
                   "comes before them"},
        ReasonCase{"Word", "abc", "1:1: error: 'abc' is not a number: 'a' cannot begin a number"},
        // Never a double quote for an editor's error format, in the quote or
        // in the reason.
        ReasonCase{"DoubleQuote", "\"1\"",
                   "1:1: error: '\\x{22}1\\x{22}' is not a number: byte 0x22 cannot begin a number"},
        ReasonCase{"Backslash", "1\\", "1:2: error: '1\\x{5C}' is not a number: byte 0x5C cannot follow the digits"},
        ReasonCase{"NoBreakSpace",
                   "\xA0"
                   "1",
                   "1:1: error: '\\x{A0}1' is not a number: a no-break space (0xA0) is no space: only spaces, and only "
                   "before the number"},
        ReasonCase{"NulFirst",
                   "\0"
                   "12\n"s,
                   "1:1: error: '\\x{00}12' is not a number: delvox reads a line only up to its first NUL byte, and "
                   "nothing stands before it"},
        ReasonCase{
            "Utf8ByteOrderMark",
            "\xEF\xBB\xBF"
            "1\n",
            "1:1: error: '\\x{EF}\\x{BB}\\x{BF}1' is not a number: a UTF-8 byte order mark (EF BB BF) stands before "
            "the number: save the text without it"},
        // A short text with NULs and no line end is no UTF-16: its head holds
        // no line end it does not have.
        ReasonCase{"NulsWithoutLineEnd", "\0001\000"s,
                   "1:1: error: '\\x{00}1\\x{00}' is not a number: delvox reads a line only up to its first NUL "
                   "byte, and nothing stands before it"},
        // An empty text saved as UTF-16 holds its byte order mark alone.
        ReasonCase{"Utf16LittleEndianByteOrderMarkAlone", "\xFF\xFE",
                   "1:1: error: '\\x{FF}\\x{FE}' is not a number: the text looks like UTF-16, two bytes a "
                   "character; delvox reads one byte a character, so save it as ASCII or UTF-8"},
        ReasonCase{"Utf16BigEndianByteOrderMarkAlone", "\xFE\xFF",
                   "1:1: error: '\\x{FE}\\x{FF}' is not a number: the text looks like UTF-16, two bytes a "
                   "character; delvox reads one byte a character, so save it as ASCII or UTF-8"},
        ReasonCase{"Utf16WithoutByteOrderMark",
                   "1\0\r\0\n\0"
                   "2\0\r\0\n\0"s,
                   "2:1: error: '\\x{00}2\\x{00}\\r\\x{00}' is not a number: the text looks like UTF-16, two bytes a "
                   "character; delvox reads one byte a character, so save it as ASCII or UTF-8"},
        // A CR inside a line is removed from its text but counted in its
        // columns, and shown in the quote; a CR LF line end is neither.
        ReasonCase{"CarriageReturnsCounted", "1\r\r.5\r\n",
                   "1:4: error: '1\\r\\r.5' is not a number: '.' cannot follow the digits"},
        ReasonCase{"LongLineShortened", std::string(50, '0') + "x\n",
                   "1:51: error: '0000000000000000000000000000000000000000...' is not a number: 'x' cannot follow "
                   "the digits: a hexadecimal prefix ($, x, 0x) comes before them"}),
    test::ByName());

TEST(CheckText, TellsEveryRefusedLineAndWhereDelvoxStops) {
  const Checked checked = Check("1\ny\n3\n\n5 \n");
  EXPECT_EQ(checked.findings, (std::vector<std::string>{
                                  "2:1: error: 'y' is not a number: 'y' cannot begin a number",
                                  "4:1: error: an empty line: delvox needs a number on every line",
                                  "5:2: error: '5 ' is not a number: a blank after the number: only spaces, and "
                                  "only before the number",
                              }));
  EXPECT_EQ(checked.verdict.stopping_line, 2u);
  EXPECT_EQ(checked.verdict.failing_lines, 3u);
}

// Bytes after an end-of-text mark are ignored by delvox: a note, where the
// read that met the mark brought them. Nothing past that read is read, so a
// stream that stays open after the mark never keeps the check waiting.
TEST(CheckText, EndOfTextMarkWithBytesAfterItIsANote) {
  const std::string kNote = "the text ends at this end-of-text mark (0x1A); delvox ignores the bytes after it";
  struct {
    std::string text;
    std::size_t chunk;
    std::vector<std::string> findings;
  } const cases[] = {
      {"1\n2\n\x1A"
       "abc",
       SIZE_MAX,
       {"3:1: note: " + kNote}},
      {"1\r\x1A"
       "\n",
       SIZE_MAX,
       {"1:3: note: " + kNote}},
      {"\x1A"
       "5\n",
       SIZE_MAX,
       {"1:1: error: the text is empty: delvox needs a number on every line", "1:1: note: " + kNote}},
      {"1\n\x1A", SIZE_MAX, {}},  // nothing after the mark: nothing ignored
      // The read that met the mark ended with it: nothing after it is known.
      {"1\n2\n\x1A"
       "abc",
       5,
       {}},
      {"1\n2\n\x1A"
       "abc",
       1,
       {}},
      {"1\n2\n\x1A"
       "abc",
       2,
       {"3:1: note: " + kNote}},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.in = c.text;
    system.read_chunk = c.chunk;
    char buffer[256];
    SourceLineReader reader(system, buffer, sizeof buffer);
    reader.ReadFrom(system.StandardInput());
    std::vector<std::string> findings;
    CheckText(reader, [&](const Finding& finding) {
      findings.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                         (finding.kind == Finding::Kind::kError ? ": error: " : ": note: ") + finding.message);
    });
    EXPECT_EQ(findings, c.findings) << test::Visible(c.text) << ", reads of " << c.chunk;
    const std::size_t reads = c.text.find('\x1A') / std::min(c.chunk, sizeof buffer) + 1;
    EXPECT_EQ(system.calls.size(), reads) << test::Visible(c.text) << ", reads of " << c.chunk;
  }
}

// The notes on what delvox reads otherwise than the author may have meant.
TEST(CheckText, NotesOnLineEndsAndJoinedTexts) {
  struct {
    std::string text;
    std::vector<std::string> findings;
  } const cases[] = {
      // Classic Mac line ends: one line, which may even convert.
      {"1\r2\r3\r",
       {"1:2: note: the text has CRs but no LF: delvox reads it as one line, without its CRs (classic Mac line ends); "
        "save it with LF or CR LF line ends"}},
      {"1\r.\r",
       {"1:3: error: '1\\r.\\r' is not a number: '.' cannot follow the digits",
        "1:2: note: the text has CRs but no LF: delvox reads it as one line, without its CRs (classic Mac line ends); "
        "save it with LF or CR LF line ends"}},
      {"12\r", {}},           // a CR that only ends the text
      {"1\r2\r\n3\r\n", {}},  // one LF is enough to show the lines are meant
      // Texts joined together: the second one's byte order mark.
      {"1\n\xEF\xBB\xBF"
       "2\n",
       {"2:1: error: '\\x{EF}\\x{BB}\\x{BF}2' is not a number: byte 0xEF cannot begin a number",
        "2:1: note: a UTF-8 byte order mark (EF BB BF) begins this line, as it begins a text that an editor saved: "
        "were texts joined here? Each one's mark must go"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
      EXPECT_EQ(Check(c.text, chunk).findings, c.findings) << test::Visible(c.text) << ", reads of " << chunk;
    }
  }
}

// With a most number of errors, the check ends at the line of the last one
// and reads nothing after it.
TEST(CheckText, StopsAfterTheMostErrorsAsked) {
  FakeSystem system;
  system.files["t.txt"] = "x\n1\ny\nz\n";
  system.read_chunk = 4;
  char buffer[256];
  SourceLineReader reader(system, buffer, sizeof buffer);
  reader.OpenSource("t.txt");
  std::vector<std::uint64_t> lines;
  const TextVerdict verdict = CheckText(
      reader, [&](const Finding& finding) { lines.push_back(finding.line); }, 2);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_TRUE(verdict.cut_short);
  EXPECT_EQ(verdict.last_failing_line, 3u);
  EXPECT_EQ(verdict.stopping_line, 1u);
  EXPECT_EQ(verdict.failing_lines, 2u);
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), test::Call::kRead), 2)
      << "the bytes of line 3 came in the second read, and it is the last";

  // A text whose end the line of the last error allowed met is whole, not
  // cut short; after a line end, whether the text goes on is not read for, so
  // the check is cut short whether or not it does.
  const struct {
    const char* text;
    bool cut_short;
    std::size_t reads;
  } ends[] = {
      {"x\n1\ny", false, 2},      // the second read, empty, ends the line
      {"x\n1\ny\x1A", false, 1},  // the mark ends it
      {"x\n1\ny\n", true, 1},
  };
  for (const auto& end : ends) {
    FakeSystem stream;
    stream.in = end.text;
    SourceLineReader stream_reader(stream, buffer, sizeof buffer);
    stream_reader.ReadFrom(stream.StandardInput());
    const TextVerdict stream_verdict = CheckText(
        stream_reader, [](const Finding&) {}, 2);
    EXPECT_EQ(stream_verdict.cut_short, end.cut_short) << test::Visible(end.text);
    EXPECT_EQ(stream_verdict.failing_lines, 2u) << test::Visible(end.text);
    EXPECT_EQ(stream.calls.size(), end.reads) << test::Visible(end.text);
  }
}

/// The finding's excerpt as "|bytes|", with "..." where the line goes on,
/// and the column's place in it.
std::string ExcerptOf(const Finding& finding) {
  std::string shown = finding.excerpt_column > 1 ? "..." : "";
  shown += "|" + test::Visible(finding.excerpt) + "|";
  if (finding.excerpt_continues) shown += "...";
  return shown + " at " + std::to_string(finding.column - finding.excerpt_column);
}

// The excerpt holds the bytes around the culprit, wherever it stands in a
// line of any length and whatever the reads, CRs inside the line included.
TEST(CheckText, ExcerptsAroundTheCulprit) {
  const std::string zeros(100, '0');
  const std::string reach(kExcerptReach, '0');
  struct {
    std::string text;
    std::string excerpt;
  } const cases[] = {
      {"1.5\n", "|1.5| at 1"},
      {"\n", "|| at 0"},
      {"12 \r\n", "|12 | at 2"},
      {"1\r\r.5\r\n", "|1\\r\\r.5| at 3"},
      {"-\n", "|-| at 1"},  // past the last byte: no digit after the sign
      {zeros + "x" + zeros + "\n", "...|" + reach + "x" + reach + "|... at 32"},
      {zeros + "." + "\n", "...|" + reach + ".| at 32"},
      {"." + zeros + "\n", "|." + reach + "|... at 0"},
      {std::string(300, ' ') + "-\n", "...|" + std::string(kExcerptReach - 1, ' ') + "-| at 32"},
      // Out of range: the first digit, kept where the line begins.
      {"99999999999999999999" + zeros + "\n", "|99999999999999999999" + std::string(13, '0') + "|... at 0"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
      FakeSystem system;
      system.in = c.text;
      system.read_chunk = chunk;
      char buffer[256];
      SourceLineReader reader(system, buffer, sizeof buffer);
      reader.ReadFrom(system.StandardInput());
      std::vector<std::string> excerpts;
      CheckText(reader, [&](const Finding& finding) { excerpts.push_back(ExcerptOf(finding)); });
      ASSERT_FALSE(excerpts.empty()) << test::Visible(c.text);
      EXPECT_EQ(excerpts[0], c.excerpt) << test::Visible(c.text) << ", reads of " << chunk;
    }
  }
}

// A line of any length is judged in pieces: the verdict needs none of it held.
TEST(CheckText, HugeLinesInPieces) {
  EXPECT_EQ(Check(std::string(1'000'000, ' ') + "7\n").verdict.failing_lines, 0u);
  EXPECT_EQ(Check(std::string(1'000'000, '0') + "1\n" + std::string(1'000'000, '9')).findings,
            (std::vector<std::string>{"2:1: error: '9999999999999999999999999999999999999999...' is not a number: "
                                      "outside -9223372036854775808..9223372036854775807"}));
}

/// What delvox itself does with a text: the records it keeps, and whether it
/// says "ERROR!".
struct Conversion {
  std::size_t records;
  bool failed;
};

Conversion Convert(const std::string& text) {
  FakeSystem system;
  system.arguments = {"in", "out"};
  system.files["in"] = text;
  try {
    RunProgram(system);
  } catch (const test::ProcessExit&) {
  }
  return {system.files["out"].size() / 4, system.out == "ERROR!\r\n"};
}

/// A text drawn from lines that delvox takes and lines it refuses for every
/// reason, with either line end, CRs and NULs inside lines, end-of-text marks,
/// a missing last line end and now and then a huge line.
std::string RandomText(std::mt19937& random) {
  static const std::vector<std::string> kGood = {
      "0",
      "12",
      "-7",
      "+5",
      "  3",
      "$ff",
      "x1F",
      "0X10",
      "-$10",
      "007",
      "9223372036854775807",
      "-9223372036854775808",
      "$FFFFFFFFFFFFFFFF",
      "1\0zz"s,
      "1\r2",
      "\r-\r3",
  };
  static const std::vector<std::string> kBad = {
      "",
      " ",
      "-",
      "+",
      "$",
      "0x",
      "\t1",
      "1 ",
      "- 5",
      "--1",
      "1.5",
      "1e3",
      "9223372036854775808",
      "$10000000000000000",
      "\xEF\xBB\xBF"
      "1",
      "\xA0"
      "1",
      "\0"
      "1"s,
      "abc",
      "00x1",
      "\r",
      "1\r ",
  };
  static const std::vector<std::string> kEnds = {"\n", "\r\n", "\r\r\n"};
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::string text;
  const std::size_t lines = random() % 8;
  for (std::size_t i = 0; i < lines; ++i) {
    const auto roll = random() % 100;
    if (roll < 3) {
      text += std::string(random() % 300'000, roll == 0 ? ' ' : '0') + (roll == 2 ? "x" : "1");
    } else {
      text += roll < 75 ? pick(kGood) : pick(kBad);
    }
    if (random() % 20 == 0) {
      // Appended piece by piece: "\x1A" + std::string draws a false
      // -Wrestrict warning from GCC 12 at -O3.
      text += '\x1A';
      text += pick(kBad);
    }
    if (i + 1 < lines || random() % 2 == 0) text += pick(kEnds);
  }
  return text;
}

// The promise, against the real conversion: no error exactly when delvox
// converts the text without "ERROR!", and the first error on the line after
// the records that delvox keeps.
TEST(CheckText, RefusesExactlyWhatDelvoxRefuses) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random);
    const Conversion conversion = Convert(text);
    const Checked checked = Check(text, 1 + random() % 300);
    SCOPED_TRACE(test::Visible(text.substr(0, 200)));
    EXPECT_EQ(checked.verdict.stopping_line == 0, !conversion.failed);
    if (conversion.failed) {
      EXPECT_EQ(checked.verdict.stopping_line, conversion.records + 1);
    }
    ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
  }
}

}  // namespace
}  // namespace delvox::check
