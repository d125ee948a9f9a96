// Tests of the division of the command line: every rule and its edge cases,
// as a table.
#include "command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace delvox {
namespace {

using Arguments = std::vector<std::string>;

struct DivisionCase {
  const char* why;
  std::string_view line;  // the whole command line, argument 0 first
  Arguments expected;     // the arguments after argument 0
};

// Named after what each case shows, in one word.
void PrintTo(const DivisionCase& c, std::ostream* out) { *out << test::NameOfWords(c.why); }

template <typename Case>
std::string NameOfCase(const testing::TestParamInfo<Case>& info) {
  return test::NameOfWords(info.param.why);
}

// Lines are written with string_view literals ("..."sv) where they hold a zero
// byte. A byte followed by a letter that is a hexadecimal digit is written in
// octal ("\001a"), as a hexadecimal escape would swallow the letter.
using namespace std::string_view_literals;

const DivisionCase kDivisionCases[] = {
    // Argument 0 and the end of the line (rule 7).
    {"empty line", "", {}},
    {"only argument 0", "delvox.exe", {}},
    {"argument 0 and blanks", "delvox.exe   \t ", {}},
    {"one argument", "delvox.exe data.txt", {"data.txt"}},
    {"two arguments", "delvox.exe in.txt out.bin", {"in.txt", "out.bin"}},
    {"three arguments kept in order", "delvox.exe a b c", {"a", "b", "c"}},
    {"quoted argument 0 with a blank is skipped whole", "\"C:\\Program Files\\delvox.exe\" x", {"x"}},
    {"argument 0 quoted in the middle", "C:\\My\" \"Dir\\delvox.exe x", {"x"}},
    {"argument 0 after leading blanks", "  delvox.exe x", {"x"}},
    {"empty pair before argument 0", "\"\" delvox.exe x", {"x"}},
    {"unclosed quote in argument 0 swallows the rest", "\"delvox.exe x y", {}},
    {"the line ends at its first zero byte", "delvox.exe a\0b c"sv, {"a"}},

    // Rule 1: blanks are the bytes 0x01 to 0x20.
    {"several spaces between arguments", "delvox.exe   a    b", {"a", "b"}},
    {"tab separates", "delvox.exe\ta\tb", {"a", "b"}},
    {"CR and LF separate", "delvox.exe\ra\nb\r\n", {"a", "b"}},
    {"0x01 separates", "delvox.exe\001a\001b", {"a", "b"}},
    {"0x1F separates", "delvox.exe\037a\037b", {"a", "b"}},
    {"0x7F belongs to an argument", "delvox.exe a\177b", {"a\177b"}},
    {"0x21 belongs to an argument", "delvox.exe !a!", {"!a!"}},
    {"bytes 0x80 to 0xFF belong to an argument", "delvox.exe \x80\xA0\xFF", {"\x80\xA0\xFF"}},
    {"0xA0 is no blank", "delvox.exe a\240b", {"a\240b"}},
    {"trailing blanks", "delvox.exe a  ", {"a"}},

    // Rule 2: an empty pair where an argument would begin counts as blanks.
    {"empty pair only", "delvox.exe \"\"", {}},
    {"empty pair and blanks only", "delvox.exe \"\"  \"\" \t", {}},
    {"empty pair before an argument", "delvox.exe \"\" in.txt", {"in.txt"}},
    {"empty pair moves the next argument up", "delvox.exe \"\" in.txt out.bin", {"in.txt", "out.bin"}},
    {"empty pair between arguments", "delvox.exe a \"\" b", {"a", "b"}},
    {"empty pairs side by side", "delvox.exe \"\"\"\"a", {"a"}},
    {"empty pair glued to the start of an argument", "delvox.exe \"\"abc", {"abc"}},
    {"empty pair inside an argument joins", "delvox.exe a\"\"b", {"ab"}},
    {"empty pair at the end of an argument", "delvox.exe a\"\" b", {"a", "b"}},
    {"three quotes: a pair, then an unclosed stretch", "delvox.exe \"\"\"x y", {"x y"}},
    {"three quotes at the end make no argument", "delvox.exe a \"\"\"", {"a"}},
    {"a lone quote at the end makes no argument", "delvox.exe a \"", {"a"}},

    // Rules 3 and 4: quoted stretches.
    {"quoted name with a blank", "delvox.exe \"my data.txt\"", {"my data.txt"}},
    {"the example of rule 4", "delvox.exe a\"b c\"d", {"ab cd"}},
    {"quoted stretch at the start joins", "delvox.exe \"a b\"c", {"a bc"}},
    {"quoted stretch at the end joins", "delvox.exe a\"b c\"", {"ab c"}},
    {"two quoted stretches in one argument", "delvox.exe \"a \"b\" c\"", {"a b c"}},
    {"a quoted blank alone is an argument", "delvox.exe \" \"", {" "}},
    {"a quoted tab alone is an argument", "delvox.exe \"\t\"", {"\t"}},
    {"quoted control bytes belong", "delvox.exe \"a\x01\r\nb\"", {"a\x01\r\nb"}},
    {"quoted stretch followed by a blank ends the argument", "delvox.exe \"a\" b", {"a", "b"}},
    {"unclosed quote runs to the end", "delvox.exe \"a b  c", {"a b  c"}},
    {"unclosed quote in the second argument", "delvox.exe x \"a b", {"x", "a b"}},
    {"unclosed quote after text", "delvox.exe ab\"c d", {"abc d"}},
    {"quote after an unclosed stretch closes it", "delvox.exe \"a b\" \"c d\"", {"a b", "c d"}},

    // Rule 5: no escape character.
    {"backslash is ordinary", "delvox.exe C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
    {"backslash before a quote does not escape it", "delvox.exe a\\\"b c\"", {"a\\b c"}},
    {"two backslashes before a quote", "delvox.exe \"a\\\\\" b", {"a\\\\", "b"}},
    {"trailing backslash inside quotes", "delvox.exe \"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
    {"no argument can hold a quote", "delvox.exe a\"\"\"b\"", {"ab"}},
};

class DivisionTest : public testing::TestWithParam<DivisionCase> {};

TEST_P(DivisionTest, DividesAsTheRulesSay) { EXPECT_EQ(DivideCommandLine(GetParam().line), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rules, DivisionTest, testing::ValuesIn(kDivisionCases), NameOfCase<DivisionCase>);

// Rule 6. A stand-in for CharNextA in a double-byte character set shaped like
// Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC start two-byte characters, and
// a lead byte right before the terminating zero is a character of its own.
std::size_t NextDoubleByteChar(std::string_view line, std::size_t position) {
  const auto byte = static_cast<unsigned char>(line[position]);
  const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return lead && position + 1 < line.size() ? position + 2 : position + 1;
}

struct DoubleByteCase {
  const char* why;
  std::string_view line;
  Arguments expected;
};

void PrintTo(const DoubleByteCase& c, std::ostream* out) { *out << test::NameOfWords(c.why); }

const DoubleByteCase kDoubleByteCases[] = {
    {"second byte 0x22 is no quote", "delvox.exe a\x83\"b c", {"a\x83\"b", "c"}},
    {"second byte 0x20 is no blank", "delvox.exe a\x83 b c", {"a\x83 b", "c"}},
    {"second byte 0x22 inside a quoted stretch does not close it", "delvox.exe \"\x83\" x\" y", {"\x83\" x", "y"}},
    {"second byte 0x20 at the start of an argument", "delvox.exe \x83 ", {"\x83 "}},
    {"lead byte in argument 0", "\x83\"delvox.exe x", {"x"}},
    {"single-byte characters are stepped one by one", "delvox.exe \xA1\"b c\"", {"\241b c"}},
    {"lead byte at the very end", "delvox.exe a\x83", {"a\x83"}},
};

class DoubleByteTest : public testing::TestWithParam<DoubleByteCase> {};

TEST_P(DoubleByteTest, StepsWholeCharacters) {
  EXPECT_EQ(DivideCommandLine(GetParam().line, NextDoubleByteChar), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rule6, DoubleByteTest, testing::ValuesIn(kDoubleByteCases), NameOfCase<DoubleByteCase>);

TEST(DivideCommandLineTest, WithoutTheStandInTheSecondByteActsAlone) {
  // The same line as the first double-byte case, stepped byte by byte: 0x22
  // then opens a stretch. This is what rule 6 prevents.
  EXPECT_EQ(DivideCommandLine("delvox.exe a\x83\"b c"), (Arguments{"a\203b c"}));
}

// CharNextA stays put on the terminating zero, and a broken stand-in might
// answer anything; the divider must still move forward and stop at the end.
std::size_t StaysPut(std::string_view, std::size_t position) { return position; }
std::size_t RunsPastTheEnd(std::string_view line, std::size_t position) {
  return position + 1 == line.size() ? line.size() + 10 : position + 1;
}

TEST(DivideCommandLineTest, AStepThatStaysPutMovesOneByte) {
  EXPECT_EQ(DivideCommandLine("delvox.exe ab \"c d\"", StaysPut), (Arguments{"ab", "c d"}));
}

TEST(DivideCommandLineTest, AStepPastTheEndStopsAtTheEnd) {
  EXPECT_EQ(DivideCommandLine("delvox.exe abc", RunsPastTheEnd), (Arguments{"abc"}));
}

TEST(DivideCommandLineTest, LongArgumentKeptWhole) {
  const std::string name(300, 'n');
  EXPECT_EQ(DivideCommandLine("delvox.exe " + name), (Arguments{name}));
}

}  // namespace
}  // namespace delvox
