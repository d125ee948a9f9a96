// Tests of the number syntax.
#include "input/parse_integer64.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exception.h"
#include "test_support.h"

namespace delvox {

// Failures show the verdict by name.
void PrintTo(const NumberScan& scan, std::ostream* out) {
  // Indexed by the enumerator's value, so these names must stay in the order NumberFault declares
  // its enumerators (kNone first), and each new enumerator needs a name here or the lookup runs
  // past the array.
  static const char* const kFaults[] = {"none", "empty", "no digit", "unexpected byte", "out of range"};
  // Likewise in NumberPlace's order, from kStart to kInHexadecimalDigits.
  static const char* const kPlaces[] = {"start", "after sign", "after prefix", "in decimal digits",
                                        "in hexadecimal digits"};
  *out << "{" << kFaults[static_cast<int>(scan.fault)] << ", " << kPlaces[static_cast<int>(scan.place)] << ", value "
       << scan.value << ", position " << scan.position << ", byte " << static_cast<int>(scan.byte) << "}";
}

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
// The ends of the signed range, which the examples reach from inside and pass from outside.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A text that both parsers must take, and the value each must give for it.
struct Accepted {
  std::string text;
  std::int64_t value;
};

// Each example is named after its text, bytes such as blanks and signs in words.
void PrintTo(const Accepted& example, std::ostream* out) { *out << test::NameOfText(example.text); }

// The test name comes from the text alone, and gtest refuses a name that repeats within one
// instantiation, so no table may hold the same text twice.
template <typename Example>
std::string NameOfExample(const ::testing::TestParamInfo<Example>& info) {
  return test::NameOfText(info.param.text);
}

class ParseAccepts : public ::testing::TestWithParam<Accepted> {};

// ParseInteger64 takes its inline path only for an optional minus and 1 to 18 digits:
// "922337203685477580" (18 digits) stays there, while "9223372036854775807" (19) and "+5" go on to
// ParseOtherForms, so the tables test both paths and the scan.
TEST_P(ParseAccepts, GivesTheValue) {
  EXPECT_EQ(ParseInteger64(GetParam().text), GetParam().value);
  const NumberScan scan = ScanInteger64(GetParam().text);
  EXPECT_EQ(scan.fault, NumberFault::kNone);
  EXPECT_EQ(scan.value, GetParam().value);
}

// The s literals keep a NUL inside the std::string: "12\0zz"s is five bytes, the text ends at the
// NUL and gives 12. Leading zeros do not count toward the range, so 23 zeros before kMax still
// fit. For "-9223372036854775808" the magnitude 2^63 is one more than kMax and is negated in
// unsigned arithmetic to kMin.
const Accepted kDecimal[] = {Accepted{"0", 0},
                             Accepted{"12", 12},
                             Accepted{"+5", 5},
                             Accepted{"-0", 0},
                             Accepted{"007", 7},
                             Accepted{"  -12", -12},
                             Accepted{"12\0zz"s, 12},
                             Accepted{"9223372036854775807", kMax},
                             Accepted{"-9223372036854775808", kMin},
                             Accepted{"-9223372036854775807", kMin + 1},
                             Accepted{"4294967296", 4294967296},
                             Accepted{std::string(23, '0') + "9223372036854775807", kMax},
                             Accepted{"922337203685477580", 922337203685477580},
                             Accepted{"-922337203685477581", -922337203685477581}};

// Sixteen hexadecimal digits are a bit pattern, so "$FFFFFFFFFFFFFFFF" is -1 and
// "$8000000000000000" is kMin; a sign then negates that pattern: "-$FFFFFFFFFFFFFFFF" is 1 and
// "-$8000000000000000" wraps back to kMin. Leading zeros are not significant: 17 or 31 digits are
// taken when the extra ones are zeros.
const Accepted kHexadecimal[] = {Accepted{"$ff", 255},
                                 Accepted{"$FF", 255},
                                 Accepted{"x1F", 31},
                                 Accepted{"X1f", 31},
                                 Accepted{"0x10", 16},
                                 Accepted{"0X10", 16},
                                 Accepted{"-$10", -16},
                                 Accepted{"+$10", 16},
                                 Accepted{"-x10", -16},
                                 Accepted{"  $aBcDeF", 0xABCDEF},
                                 Accepted{"$7FFFFFFFFFFFFFFF", kMax},
                                 Accepted{"$8000000000000000", kMin},
                                 Accepted{"$FFFFFFFFFFFFFFFF", -1},
                                 Accepted{"$0FFFFFFFFFFFFFFFF", -1},
                                 Accepted{"$" + std::string(30, '0') + "1", 1},
                                 Accepted{"-$FFFFFFFFFFFFFFFF", 1},
                                 Accepted{"-$8000000000000000", kMin},
                                 Accepted{"-$0", 0},
                                 Accepted{"0x0", 0}};

INSTANTIATE_TEST_SUITE_P(Decimal, ParseAccepts, ::testing::ValuesIn(kDecimal), NameOfExample<Accepted>);
INSTANTIATE_TEST_SUITE_P(Hexadecimal, ParseAccepts, ::testing::ValuesIn(kHexadecimal), NameOfExample<Accepted>);

using F = NumberFault;
using P = NumberPlace;

// The expected verdict of a refused text. Since operator== is defaulted and compares every field,
// a refusal must also leave value at 0, and byte at 0 unless the fault is kUnexpectedByte.
NumberScan Fault(NumberFault fault, NumberPlace place, std::uint64_t position, char byte = 0) {
  NumberScan scan;
  scan.fault = fault;
  scan.place = place;
  scan.position = position;
  scan.byte = byte;
  return scan;
}

// A text the scan must refuse, with the whole verdict it must give.
struct Refused {
  std::string text;
  NumberScan scan;
};

void PrintTo(const Refused& example, std::ostream* out) { *out << test::NameOfText(example.text); }

class ScanRefuses : public ::testing::TestWithParam<Refused> {};

// Refused by the scan, and so by both parsers.
TEST_P(ScanRefuses, SaysWhereAndWhy) {
  // The full verdict is compared, so fault, place, position and byte must all match.
  EXPECT_EQ(ScanInteger64(GetParam().text), GetParam().scan);
  // Only the exception's type is checked here; its message is checked in MessageQuotesTheLine.
  EXPECT_THROW(ParseInteger64(GetParam().text), EConvertError);
}

// Only ' ' counts as a space: tab, CR and 0xA0 are unexpected at the start. A NUL first makes the
// text empty even with digits after it. Only a single first "0" followed by "x" or "X" makes a
// prefix, so "0b1" breaks at 'b' in decimal digits, "00x10" at the 'x', and "$0x10" at the 'x'
// after "$0".
const Refused kSyntaxRefused[] = {Refused{"", Fault(F::kEmpty, P::kStart, 0)},
                                  Refused{"\0"s + "12", Fault(F::kEmpty, P::kStart, 0)},
                                  Refused{" ", Fault(F::kNoDigit, P::kStart, 1)},
                                  Refused{"  ", Fault(F::kNoDigit, P::kStart, 2)},
                                  Refused{"  \0"s + " 5", Fault(F::kNoDigit, P::kStart, 2)},
                                  Refused{"-", Fault(F::kNoDigit, P::kAfterSign, 1)},
                                  Refused{"+", Fault(F::kNoDigit, P::kAfterSign, 1)},
                                  Refused{"-\0"s, Fault(F::kNoDigit, P::kAfterSign, 1)},
                                  Refused{"$", Fault(F::kNoDigit, P::kAfterPrefix, 1)},
                                  Refused{"x", Fault(F::kNoDigit, P::kAfterPrefix, 1)},
                                  Refused{"0x", Fault(F::kNoDigit, P::kAfterPrefix, 2)},
                                  Refused{"-$", Fault(F::kNoDigit, P::kAfterPrefix, 2)},
                                  Refused{"-0x", Fault(F::kNoDigit, P::kAfterPrefix, 3)},
                                  Refused{" +0X\0"s + "1", Fault(F::kNoDigit, P::kAfterPrefix, 4)},
                                  Refused{"\t12", Fault(F::kUnexpectedByte, P::kStart, 0, '\t')},
                                  Refused{"\r5", Fault(F::kUnexpectedByte, P::kStart, 0, '\r')},
                                  Refused{"a12", Fault(F::kUnexpectedByte, P::kStart, 0, 'a')},
                                  Refused{"\xA0"s + "12", Fault(F::kUnexpectedByte, P::kStart, 0, '\xA0')},
                                  Refused{" \t", Fault(F::kUnexpectedByte, P::kStart, 1, '\t')},
                                  Refused{"- 5", Fault(F::kUnexpectedByte, P::kAfterSign, 1, ' ')},
                                  Refused{"--1", Fault(F::kUnexpectedByte, P::kAfterSign, 1, '-')},
                                  Refused{"+-1", Fault(F::kUnexpectedByte, P::kAfterSign, 1, '-')},
                                  Refused{"0xg", Fault(F::kUnexpectedByte, P::kAfterPrefix, 2, 'g')},
                                  Refused{"$ 1", Fault(F::kUnexpectedByte, P::kAfterPrefix, 1, ' ')},
                                  Refused{"$$1", Fault(F::kUnexpectedByte, P::kAfterPrefix, 1, '$')},
                                  Refused{"x-1", Fault(F::kUnexpectedByte, P::kAfterPrefix, 1, '-')},
                                  Refused{"12 ", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 2, ' ')},
                                  Refused{"1.5", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 1, '.')},
                                  Refused{"1.0", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 1, '.')},
                                  Refused{"1e3", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 1, 'e')},
                                  Refused{"12a", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 2, 'a')},
                                  Refused{"1 2", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 1, ' ')},
                                  Refused{"12-", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 2, '-')},
                                  Refused{"0 ", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 1, ' ')},
                                  Refused{"0b1", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 1, 'b')},
                                  Refused{"00x10", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 2, 'x')},
                                  Refused{"$0x10", Fault(F::kUnexpectedByte, P::kInHexadecimalDigits, 2, 'x')},
                                  Refused{"$12g", Fault(F::kUnexpectedByte, P::kInHexadecimalDigits, 3, 'g')}};

// The hand-written syntax cases; kRangeRefused joins the same test as its own instantiation below.
INSTANTIATE_TEST_SUITE_P(Syntax, ScanRefuses, ::testing::ValuesIn(kSyntaxRefused), NameOfExample<Refused>);

// The bytes on either side of the digit ranges ('/' and ':' around 0-9, '@'
// and 'G' around A-F, '`' and 'g' around a-f) in every form that a digit may
// follow: each is refused where it stands, by the short ways as by the scan.
TEST(ScanRefuses, BytesJustOutsideTheDigitRanges) {
  // The text that stands before the tested byte, and the place the scan must name when that byte
  // breaks it.
  struct Form {
    std::string before;
    NumberPlace place;
  };
  const Form forms[] = {
      {"", P::kStart},
      {"-", P::kAfterSign},
      {"+", P::kAfterSign},
      {"1", P::kInDecimalDigits},
      {"-1", P::kInDecimalDigits},
      {"+1", P::kInDecimalDigits},
      {"$", P::kAfterPrefix},
      {"x", P::kAfterPrefix},
      {"X", P::kAfterPrefix},
      {"0x", P::kAfterPrefix},
      {"0X", P::kAfterPrefix},
      {"-$", P::kAfterPrefix},
      {"-0x", P::kAfterPrefix},
      {"$1", P::kInHexadecimalDigits},
      {"x1", P::kInHexadecimalDigits},
      {"X1", P::kInHexadecimalDigits},
      {"0x1", P::kInHexadecimalDigits},
      {"0X1", P::kInHexadecimalDigits},
      {"-$1", P::kInHexadecimalDigits},
      {"-x1", P::kInHexadecimalDigits},
      {"+0X1", P::kInHexadecimalDigits},
  };
  for (const Form& form : forms) {
    // With DecimalDigitValue, '/' (one below '0') wraps to a huge unsigned value and ':' gives 10,
    // so both fail the digit > 9 test of the inline path; the letters test the edges of each
    // hexadecimal case range.
    for (const char byte : {'/', ':', '@', 'G', '`', 'g'}) {
      // With a digit after it too, so that a loop that runs on past the byte
      // finds more digits.
      for (const std::string& after : {""s, "1"s}) {
        // The byte always stands right after form.before, so form.before.size() is the position
        // the scan must report.
        const std::string text = form.before + byte + after;
        SCOPED_TRACE(test::Visible(text));
        EXPECT_EQ(ScanInteger64(text), Fault(F::kUnexpectedByte, form.place, form.before.size(), byte));
        // For forms such as "-1/" the inline path returns false at the byte, so this checks that
        // ParseOtherForms refuses it too.
        EXPECT_THROW(ParseInteger64(text), EConvertError);
      }
    }
  }
}

// The position is the first digit, leading zeros and all: 1 in "+0009223372036854775808", 3 in "
// -99999999999999999999". "$FFFFFFFFFFFFFFFF0" has 17 significant digits; "$0010000000000000000"
// has two leading zeros and then 17. After a range fault the byte that follows no longer counts,
// as in "$10000000000000000g".
const Refused kRangeRefused[] = {
    Refused{"9223372036854775808", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"9223372036854775809", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"-9223372036854775809", Fault(F::kOutOfRange, P::kInDecimalDigits, 1)},
    Refused{"18446744073709551615", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"18446744073709551616", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"99999999999999999999", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"92233720368547758070", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"-92233720368547758080", Fault(F::kOutOfRange, P::kInDecimalDigits, 1)},
    Refused{"  -99999999999999999999", Fault(F::kOutOfRange, P::kInDecimalDigits, 3)},
    Refused{"+0009223372036854775808", Fault(F::kOutOfRange, P::kInDecimalDigits, 1)},
    // The range breaks at the last digit, before the byte after it.
    Refused{"9223372036854775808x", Fault(F::kOutOfRange, P::kInDecimalDigits, 0)},
    Refused{"-9223372036854775808x", Fault(F::kUnexpectedByte, P::kInDecimalDigits, 20, 'x')},
    Refused{"$10000000000000000", Fault(F::kOutOfRange, P::kInHexadecimalDigits, 1)},
    Refused{"-$10000000000000000", Fault(F::kOutOfRange, P::kInHexadecimalDigits, 2)},
    Refused{"$FFFFFFFFFFFFFFFF0", Fault(F::kOutOfRange, P::kInHexadecimalDigits, 1)},
    Refused{"-0x10000000000000000", Fault(F::kOutOfRange, P::kInHexadecimalDigits, 3)},
    Refused{"$0010000000000000000", Fault(F::kOutOfRange, P::kInHexadecimalDigits, 1)},
    Refused{"$10000000000000000g", Fault(F::kOutOfRange, P::kInHexadecimalDigits, 1)}};

INSTANTIATE_TEST_SUITE_P(Range, ScanRefuses, ::testing::ValuesIn(kRangeRefused), NameOfExample<Refused>);

// Place tells what kind of digits a valid number had: the NUL in " -0\0x1" ends the text after
// "-0", so the "x" never makes a prefix.
TEST(ScanInteger64, ValueSaysWhichDigitsWereRead) {
  const NumberScan decimal = ScanInteger64(" -0\0x1"s);
  EXPECT_EQ(decimal.fault, NumberFault::kNone);
  EXPECT_EQ(decimal.place, NumberPlace::kInDecimalDigits);
  // A leading zero after the prefix is read as a hexadecimal digit: 0x0FF is 255, negated to -255.
  const NumberScan hexadecimal = ScanInteger64("-0x0FF");
  EXPECT_EQ(hexadecimal.fault, NumberFault::kNone);
  EXPECT_EQ(hexadecimal.place, NumberPlace::kInHexadecimalDigits);
  EXPECT_EQ(hexadecimal.value, -255);
}

// Every example above, accepted or refused.
std::vector<std::string> Examples() {
  // Texts only: the expected verdicts are taken from ScanInteger64 on the whole text by the tests
  // that use this.
  std::vector<std::string> texts;
  for (const Accepted& example : kDecimal) texts.push_back(example.text);
  for (const Accepted& example : kHexadecimal) texts.push_back(example.text);
  for (const Refused& example : kSyntaxRefused) texts.push_back(example.text);
  for (const Refused& example : kRangeRefused) texts.push_back(example.text);
  return texts;
}

// Feeds text cut before each index in cuts (ascending), each piece at the
// position after the previous piece's last byte plus gap.
NumberScan FeedInPieces(const std::string& text, const std::vector<std::size_t>& cuts, std::uint64_t gap) {
  // The start is gap, so an empty text reports gap as its position, as the first piece would begin
  // there.
  NumberScanner scanner(gap);
  std::size_t begin = 0;
  std::uint64_t position = gap;
  // cuts.size() cuts make one more piece than cuts; the last runs to the end of the text.
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t end = k == cuts.size() ? text.size() : cuts[k];
    // Feed's result is ignored on purpose: pieces fed after the verdict is known must leave it as
    // it was.
    scanner.Feed(std::string_view(text).substr(begin, end - begin), position);
    // Example: "1.5" cut at 1 with gap 1 feeds "1" at 1, then ".5" at 1 + 1 + 1 = 3, so the '.' is
    // reported at 3.
    position += end - begin + gap;
    begin = end;
  }
  return scanner.Finish();
}

// A text of n bytes is checked under n + 1 single cuts and (n + 1)(n + 2) / 2 pairs of cuts, with
// gap 0 so that the positions must equal the whole text's.
TEST(NumberScanner, AnySplitGivesTheWholeTextsVerdict) {
  for (const std::string& text : Examples()) {
    const NumberScan whole = ScanInteger64(text);
    // Every cut may make an empty piece too, where two cuts meet or at an end.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      EXPECT_EQ(FeedInPieces(text, {i}, 0), whole) << "'" << text << "' cut at " << i;
      for (std::size_t j = i; j <= text.size(); ++j) {
        EXPECT_EQ(FeedInPieces(text, {i, j}, 0), whole) << "'" << text << "' cut at " << i << " and " << j;
      }
    }
  }
}

// Each case is fed by FeedInPieces with gap 1: the first piece at 1, the second at one past the
// first piece's end plus 1.
TEST(NumberScanner, PositionsAreTheCallers) {
  // Between the pieces the caller removed bytes, a CR say: the positions
  // reported are the ones it gave.
  struct Case {
    std::string text;
    std::size_t cut;
    NumberScan scan;  // fed with one position skipped at the start and at the cut
  };
  // For "-" the empty second piece is fed at 3, yet kNoDigit reports 2, one past the sign. For
  // "\0" cut at 0 an empty piece at 1 comes first, so the NUL stands at 2. For "
  // 99999999999999999999" cut at 1 the digits start the second piece, at 3.
  const Case cases[] = {
      {"1.5", 1, Fault(F::kUnexpectedByte, P::kInDecimalDigits, 3, '.')},
      {"12.5", 1, Fault(F::kUnexpectedByte, P::kInDecimalDigits, 4, '.')},
      {"-", 1, Fault(F::kNoDigit, P::kAfterSign, 2)},  // one past the sign, not where the next piece began
      {"-\0"s, 1, Fault(F::kNoDigit, P::kAfterSign, 2)},
      {"  0x", 3, Fault(F::kNoDigit, P::kAfterPrefix, 6)},
      {"", 0, Fault(F::kEmpty, P::kStart, 1)},     // the start
      {"\0"s, 0, Fault(F::kEmpty, P::kStart, 2)},  // the NUL
      {"\0"s, 1, Fault(F::kEmpty, P::kStart, 1)},  // the NUL, which is where it starts
      {" 99999999999999999999", 2, Fault(F::kOutOfRange, P::kInDecimalDigits, 2)},
      {" 99999999999999999999", 1, Fault(F::kOutOfRange, P::kInDecimalDigits, 3)},
      {"$" + std::string(16, 'F') + "0", 1, Fault(F::kOutOfRange, P::kInHexadecimalDigits, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(FeedInPieces(c.text, {c.cut}, 1), c.scan) << "'" << c.text << "'";

  // The same skip by hand: "1" at 0 and ".5" at 2, so position 1 never occurs and the '.' is
  // reported at 2.
  NumberScanner scanner;
  scanner.Feed("1", 0);
  scanner.Feed(".5", 2);
  EXPECT_EQ(scanner.Finish(), Fault(F::kUnexpectedByte, P::kInDecimalDigits, 2, '.'));
}

TEST(NumberScanner, SkippedPositionsChangeNothingButPositions) {
  for (const std::string& text : Examples()) {
    const NumberScan whole = ScanInteger64(text);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      // Fed from 3 on, with 3 positions skipped before byte i.
      const auto fed_at = [i](std::uint64_t k) { return k + 3 + (k >= i ? 3 : 0); };
      NumberScan expected = whole;
      if (whole.fault == NumberFault::kEmpty) {
        // An empty text reports the scanner's start, 3; otherwise the NUL is byte 0, fed at 3, or
        // at 6 when the cut comes before it.
        expected.position = text.empty() ? 3 : fed_at(0);
      } else if (whole.fault == NumberFault::kNoDigit) {
        // Mapped from the last byte taken, not from the position after it: for "-" cut at 1 this
        // is 3 + 1 = 4, not fed_at(1) = 7 where the next piece would begin.
        expected.position = fed_at(whole.position - 1) + 1;  // one past the last byte taken
      } else if (whole.fault != NumberFault::kNone) {
        // Every other fault points at a byte of the text and moves with it; kNone keeps position
        // 0.
        expected.position = fed_at(whole.position);
      }
      EXPECT_EQ(FeedInPieces(text, {i}, 3), expected) << "'" << text << "' cut at " << i;
    }
  }
}

// Each text is fed one byte per call, at its own index, so known_at is also a position.
TEST(NumberScanner, FeedSaysWhenTheVerdictIsKnown) {
  constexpr std::size_t kNever = std::string::npos;
  struct Case {
    std::string text;
    std::size_t known_at;  // the byte whose Feed first returns false
  };
  // The overflowing digit stops the scan: index 18 of "9223372036854775808", index 19 (the
  // trailing 0) of "92233720368547758070", the 17th significant digit, index 17, of
  // "$10000000000000000". A NUL stops it as well, even after a sign.
  const Case cases[] = {
      {"12", kNever},
      {"  -", kNever},
      {"0x", kNever},
      {"0", kNever},
      {"9223372036854775807", kNever},
      {"-9223372036854775808", kNever},  // another digit or byte could still break it
      {"12a", 2},
      {"\t", 0},
      {"\0"s, 0},
      {"-\0x"s, 1},
      {"12\0zz"s, 2},
      {"9223372036854775808", 18},
      {"-9223372036854775809", 19},
      {"92233720368547758070", 19},
      {"$10000000000000000", 17},
  };
  for (const Case& c : cases) {
    NumberScanner scanner;
    for (std::size_t i = 0; i != c.text.size(); ++i) {
      // known_at is npos for kNever, so i < known_at holds for every byte and each Feed must
      // return true.
      EXPECT_EQ(scanner.Feed(c.text.substr(i, 1), i), i < c.known_at) << "'" << c.text << "' at " << i;
    }
    const NumberScan verdict = scanner.Finish();
    // Bytes fed one at a time must give the whole text's verdict.
    EXPECT_EQ(verdict, ScanInteger64(c.text)) << "'" << c.text << "'";
    if (c.known_at == kNever) continue;
    // Nothing fed afterwards counts, not even a NUL or an empty piece.
    for (const std::string_view more : {""sv, "7"sv, "x"sv, " "sv, "\0"sv}) {
      // Position 100 is far past the text; any byte there that counted would change the verdict
      // compared next.
      EXPECT_FALSE(scanner.Feed(more, 100));
      EXPECT_EQ(scanner.Finish(), verdict) << "'" << c.text << "' then '" << more << "'";
    }
  }
}

// Finish is const and can be called between Feeds: kMin is a valid value after twenty bytes, yet
// Feed still returns true, since the next byte may break it.
TEST(NumberScanner, SmallestValueBreaksOnlyWithTheNextByte) {
  for (const auto& [next, scan] : {std::pair{"0"s, Fault(F::kOutOfRange, P::kInDecimalDigits, 1)},
                                   std::pair{"x"s, Fault(F::kUnexpectedByte, P::kInDecimalDigits, 20, 'x')}}) {
    NumberScanner scanner;
    EXPECT_TRUE(scanner.Feed("-9223372036854775808", 0));
    EXPECT_EQ(scanner.Finish().value, kMin);
    // A "0" makes the magnitude too large, reported at the first digit, 1; an "x" is a byte after
    // the last digit, reported at 20.
    EXPECT_FALSE(scanner.Feed(next, 20));
    EXPECT_EQ(scanner.Finish(), scan);
  }
}

TEST(ParseInteger64, MessageQuotesTheLine) {
  try {
    ParseInteger64("abc");
    // Reached only when ParseInteger64 returns instead of raising.
    FAIL() << "no failure raised";
  } catch (const EConvertError& failure) {
    // The exact text is compared, with the line quoted as given.
    EXPECT_EQ(failure.Message(), "'abc' is not a valid integer value");
    EXPECT_STREQ(failure.ClassName(), "EConvertError");
  }
}

}  // namespace
}  // namespace delvox
