// Tests of the words for a refused line.
#include "delvox_check/fault_reason.h"

#include <gtest/gtest.h>

namespace delvox::check {
namespace {

using namespace std::string_literals;

TEST(Quote, ShowsPrintableAsciiAndEscapesTheRest) {
  EXPECT_EQ(Quote("1.5", false), "'1.5'");
  EXPECT_EQ(Quote("\t1\r\0\xA0\\"s, false), "'\\x091\\x0D\\x00\\xA0\\x5C'");
  EXPECT_EQ(Quote("0000", true), "'0000...'");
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
  EXPECT_EQ(Explain(bom),
            "'\\xEF\\xBB\\xBF12' is not a number: a UTF-8 byte order mark (EF BB BF) stands before the number: save "
            "the text without it");
  bom.line = 2;
  EXPECT_EQ(Explain(bom), "'\\xEF\\xBB\\xBF12' is not a number: byte 0xEF cannot begin a number")
      << "a byte order mark stands only at the start of a text";

  const std::string start =
      "\xFF\xFE"
      "1\x00"s;
  LineFault utf16;
  utf16.scan = ScanInteger64(start);
  utf16.start = start;
  utf16.looks_like_utf16 = true;
  EXPECT_EQ(Explain(utf16),
            "'\\xFF\\xFE1\\x00' is not a number: the text looks like UTF-16, two bytes a character; delvox reads one "
            "byte a character, so save it as ASCII or UTF-8");
}

}  // namespace
}  // namespace delvox::check
