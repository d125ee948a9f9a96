// Tests of the number syntax.
#include "input/parse_integer64.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "exception.h"

namespace delvox {
namespace {

using namespace std::string_literals;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Accepted {
  std::string text;
  std::int64_t value;
};

class ParseAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(ParseAccepts, GivesTheValue) {
  EXPECT_EQ(ParseInteger64(GetParam().text), GetParam().value);
  EXPECT_EQ(TryParseInteger64(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, ParseAccepts,
    ::testing::Values(Accepted{"0", 0}, Accepted{"12", 12}, Accepted{"+5", 5}, Accepted{"-0", 0},
                      Accepted{"007", 7}, Accepted{"  -12", -12}, Accepted{"12\0zz"s, 12},
                      Accepted{"9223372036854775807", kMax}, Accepted{"-9223372036854775808", kMin},
                      Accepted{"-9223372036854775807", kMin + 1}, Accepted{"4294967296", 4294967296},
                      Accepted{std::string(23, '0') + "9223372036854775807", kMax},
                      Accepted{"922337203685477580", 922337203685477580},
                      Accepted{"-922337203685477581", -922337203685477581}));

INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, ParseAccepts,
    ::testing::Values(Accepted{"$ff", 255}, Accepted{"$FF", 255}, Accepted{"x1F", 31}, Accepted{"X1f", 31},
                      Accepted{"0x10", 16}, Accepted{"0X10", 16}, Accepted{"-$10", -16}, Accepted{"+$10", 16},
                      Accepted{"-x10", -16}, Accepted{"  $aBcDeF", 0xABCDEF},
                      Accepted{"$7FFFFFFFFFFFFFFF", kMax}, Accepted{"$8000000000000000", kMin},
                      Accepted{"$FFFFFFFFFFFFFFFF", -1}, Accepted{"$0FFFFFFFFFFFFFFFF", -1},
                      Accepted{"$" + std::string(30, '0') + "1", 1}, Accepted{"-$FFFFFFFFFFFFFFFF", 1},
                      Accepted{"-$8000000000000000", kMin}, Accepted{"-$0", 0}, Accepted{"0x0", 0}));

class ParseRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(ParseRejects, RaisesEConvertError) {
  EXPECT_EQ(TryParseInteger64(GetParam()), std::nullopt);
  EXPECT_THROW(ParseInteger64(GetParam()), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseRejects,
    ::testing::Values(""s, " "s, "-"s, "+"s, "\t12"s, "12 "s, "- 5"s, "--1"s, "+-1"s, "1e3"s, "1.0"s, "\0" "12"s,
                      "\xA0" "12"s, "12a"s, "a12"s, "1 2"s, "0b1"s, "$"s, "x"s, "0x"s, "-$"s, "0xg"s, "$ 1"s,
                      "00x10"s, "$0x10"s, "$$1"s, "-0x"s, "x-1"s, "\r5"s));

INSTANTIATE_TEST_SUITE_P(
    Range, ParseRejects,
    ::testing::Values("9223372036854775808"s, "9223372036854775809"s, "-9223372036854775809"s,
                      "18446744073709551615"s, "18446744073709551616"s, "99999999999999999999"s,
                      "$10000000000000000"s, "-$10000000000000000"s, "$FFFFFFFFFFFFFFFF0"s));

TEST(ParseInteger64, MessageQuotesTheLine) {
  try {
    ParseInteger64("abc");
    FAIL() << "no failure raised";
  } catch (const EConvertError& failure) {
    EXPECT_EQ(failure.Message(), "'abc' is not a valid integer value");
    EXPECT_STREQ(failure.ClassName(), "EConvertError");
  }
}

}  // namespace
}  // namespace delvox
