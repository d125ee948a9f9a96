// Tests of the check of a text: where and why each line is refused, and the
// promise that delvox-check refuses exactly what delvox refuses.
#include "delvox_check/text_check.h"

#include <gtest/gtest.h>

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

Checked Check(const std::string& text, std::size_t read_chunk = SIZE_MAX) {
  FakeSystem system;
  system.in = text;
  system.read_chunk = read_chunk;
  char buffer[256];
  SourceLineReader reader(system, buffer, sizeof buffer);
  reader.ReadFrom(system.StandardInput());
  Checked checked;
  checked.verdict = CheckText(reader, [&](const Finding& finding) {
    checked.findings.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                               (finding.kind == Finding::Kind::kError ? ": error: " : ": note: ") + finding.message);
  });
  return checked;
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
                   "1:1: error: '\\x0912' is not a number: a tab: only spaces, and only before the number"},
        ReasonCase{
            "BlankAfter", "12 \n",
            "1:3: error: '12 ' is not a number: a blank after the number: only spaces, and only before the number"},
        ReasonCase{"BlankAfterTheSign", "- 5",
                   "1:2: error: '- 5' is not a number: a blank between the sign and the digits: only spaces, and only "
                   "before the number"},
        ReasonCase{"SecondSign", "--1", "1:2: error: '--1' is not a number: a second sign"},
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
        ReasonCase{"NoBreakSpace",
                   "\xA0"
                   "1",
                   "1:1: error: '\\xA01' is not a number: a no-break space (0xA0) is no space: only spaces, and only "
                   "before the number"},
        ReasonCase{"NulFirst",
                   "\0"
                   "12\n"s,
                   "1:1: error: '\\x0012' is not a number: delvox reads a line only up to its first NUL byte, and "
                   "nothing stands before it"},
        ReasonCase{"Utf8ByteOrderMark",
                   "\xEF\xBB\xBF"
                   "1\n",
                   "1:1: error: '\\xEF\\xBB\\xBF1' is not a number: a UTF-8 byte order mark (EF BB BF) stands before "
                   "the number: save the text without it"},
        ReasonCase{"Utf16WithoutByteOrderMark",
                   "1\0\r\0\n\0"
                   "2\0\r\0\n\0"s,
                   "2:1: error: '\\x002\\x00\\x0D\\x00' is not a number: the text looks like UTF-16, two bytes a "
                   "character; delvox reads one byte a character, so save it as ASCII or UTF-8"},
        // A CR inside a line is removed from its text but counted in its
        // columns, and shown in the quote; a CR LF line end is neither.
        ReasonCase{"CarriageReturnsCounted", "1\r\r.5\r\n",
                   "1:4: error: '1\\x0D\\x0D.5' is not a number: '.' cannot follow the digits"},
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

TEST(CheckText, EndOfTextMarkWithBytesAfterItIsANote) {
  struct {
    std::string text;
    std::vector<std::string> findings;
  } const cases[] = {
      {"1\n2\n\x1A"
       "abc",
       {"3:1: note: the text ends at this end-of-text mark (0x1A); delvox ignores the 3 bytes "
        "after it"}},
      {"1\r\x1A"
       "\n",
       {"1:3: note: the text ends at this end-of-text mark (0x1A); delvox ignores the 1 byte after it"}},
      {"\x1A"
       "5\n",
       {"1:1: error: the text is empty: delvox needs a number on every line",
        "1:1: note: the text ends at this end-of-text mark (0x1A); delvox ignores the 2 bytes after it"}},
      {"1\n\x1A", {}},  // nothing after the mark: nothing ignored
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
      EXPECT_EQ(Check(c.text, chunk).findings, c.findings) << test::Visible(c.text) << ", reads of " << chunk;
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
