// Tests of the words for a refused line.
#include "delvox_check/fault_reason.h"

#include <gtest/gtest.h>

namespace delvox::check {
namespace {

using namespace std::string_literals;

// Every escape reads one way whatever follows it (an escaped byte before a
// hexadecimal digit is not one longer number), a backslash always begins
// one, and no double quote stands in a quote for vim's error format to take
// for the quotes around a file name.
TEST(Quote, ShowsEveryByteOneWay) {
  struct {
    std::string bytes;
    bool shortened;
    const char* quoted;
  } const cases[] = {
      {"1.5", false, "'1.5'"},
      {"\t1\r\0\xA0\\"s, false, "'\\t1\\r\\x{00}\\x{A0}\\x{5C}'"},
      {"\t3\x01"
       "3\xFF"
       "f",
       false, "'\\t3\\x{01}3\\x{FF}f'"},
      {"\"x\" 12: y", false, "'\\x{22}x\\x{22} 12: y'"},
      {"\x7F ~'", false, "'\\x{7F} ~''"},
      {"0000", true, "'0000...'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.bytes, c.shortened), c.quoted);
}

// The words that depend on more than the line: where it stands in the text,
// and what the text begins with.
TEST(Explain, EmptyLinesByWhereTheyStand) {
  LineFault fault;
  fault.scan.fault = NumberFault::kEmpty;
  fault.empty = true;
  fault.line = 1;
  fault.last_line = true;
  EXPECT_EQ(Explain(fault), "the text is empty: delvox needs a number on every line");
  fault.line = 3;
  EXPECT_EQ(Explain(fault), "an empty line at the end: delvox needs a number on every line, the last included");
  fault.last_line = false;
  EXPECT_EQ(Explain(fault), "an empty line: delvox needs a number on every line");
}

TEST(Explain, ByteOrderMarksAndUtf16) {
  LineFault bom;
  bom.scan = ScanInteger64(
      "\xEF\xBB\xBF"
      "12");
  bom.scan.position += 1;  // columns count from 1
  bom.start =
      "\xEF\xBB\xBF"
      "12";
  EXPECT_EQ(
      Explain(bom),
      "'\\x{EF}\\x{BB}\\x{BF}12' is not a number: a UTF-8 byte order mark (EF BB BF) stands before the number: save "
      "the text without it");
  bom.line = 2;
  EXPECT_EQ(Explain(bom), "'\\x{EF}\\x{BB}\\x{BF}12' is not a number: byte 0xEF cannot begin a number")
      << "a byte order mark stands only at the start of a text";

  const std::string start =
      "\xFF\xFE"
      "1\x00"s;
  LineFault utf16;
  utf16.scan = ScanInteger64(start);
  utf16.start = start;
  utf16.looks_like_utf16 = true;
  EXPECT_EQ(
      Explain(utf16),
      "'\\x{FF}\\x{FE}1\\x{00}' is not a number: the text looks like UTF-16, two bytes a character; delvox reads one "
      "byte a character, so save it as ASCII or UTF-8");
}

}  // namespace
}  // namespace delvox::check
