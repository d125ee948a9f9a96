// Tests of the terminal form: where the caret stands under bytes made
// visible, where the line is cut, and the colours.
#include "delvox_check/terminal_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delvox::check {
namespace {

using namespace std::string_literals;

// Defaults describe an excerpt starting at the line's first byte, with the line ending inside it.
Finding At(std::uint64_t line, std::uint64_t column, std::string excerpt, std::uint64_t excerpt_column = 1,
           bool continues = false) {
  Finding finding;
  finding.line = line;
  finding.column = column;
  finding.excerpt = std::move(excerpt);
  finding.excerpt_column = excerpt_column;
  finding.excerpt_continues = continues;
  return finding;
}

// The caret stands at the visible width of what precedes the culprit. For "\t\r.5" at column 3,
// the four characters of "\\t\\r" put it four spaces after "| ".
TEST(ExcerptLines, CaretUnderTheCulpritAsShown) {
  struct {
    const char* name;
    Finding finding;
    std::vector<std::string> lines;
  } const cases[] = {
      {"plain", At(7, 2, "1.5"), {"    7 | 1.5", "      |  ^"}},
      {"past the last byte", At(3, 2, "-"), {"    3 | -", "      |  ^"}},
      {"empty line", At(4, 1, ""), {"    4 | ", "      | ^"}},
      {"escapes before the culprit", At(1, 3, "\t\r.5"), {"    1 | \\t\\r.5", "      |     ^"}},
      {"an escaped culprit", At(1, 2, "1\0002"s), {"    1 | 1\\x{00}2", "      |  ^~~~~~"}},
      {"a wide line number", At(123456, 1, "x"), {" 123456 | x", "        | ^"}},
      {"cut before, as kept", At(2, 41, "0000x", 37, true), {"    2 | ...0000x...", "      |        ^"}},
      // Escapes take more room: fewer bytes are shown around the culprit.
      {"cut to the width",
       At(1, 41, std::string(40, '\xFF') + "." + std::string(40, '\xFF')),
       {"    1 | ..." +
            [] {
              // Each 0xFF shows as six characters, so only five fit in the 30 columns on each
              // side. The caret then stands after "..." plus 30, at 33.
              std::string five;
              for (int i = 0; i < 5; ++i) five += "\\x{FF}";
              return five + "." + five;
            }() +
            "...",
        "      | " + std::string(33, ' ') + "^"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExcerptLines(c.finding, false), c.lines) << c.name;
}

TEST(ExcerptLines, NoneWhenTheColumnIsNotKept) {
  // The culprit index 499 lies past the 4 kept bytes, and column 5 lies before excerpt column 10,
  // so neither excerpt holds its column.
  EXPECT_TRUE(ExcerptLines(At(1, 500, "0000", 1, true), false).empty());
  EXPECT_TRUE(ExcerptLines(At(1, 5, "0000", 10, true), false).empty());
}

TEST(ExcerptLines, CulpritAndCaretInTheCaretColour) {
  // Only the culprit's bytes and the caret marks take the caret colour; the rest of both lines
  // stays plain.
  EXPECT_EQ(ExcerptLines(At(7, 2, "1.5"), true), (std::vector<std::string>{"    7 | 1\x1B[01;32m\x1B[K.\x1B[m\x1B[K5",
                                                                           "      |  \x1B[01;32m\x1B[K^\x1B[m\x1B[K"}));
  // At the end of the line there is no byte to colour.
  EXPECT_EQ(ExcerptLines(At(3, 2, "-"), true)[0], "    3 | -");
}

TEST(AppendPainted, GccsColoursOrNone) {
  std::string text;
  AppendPainted(text, "a.txt:1:2:", Paint::kLocus, true);
  AppendPainted(text, "error:", Paint::kError, true);
  AppendPainted(text, "note:", Paint::kNote, true);
  AppendPainted(text, "plain", Paint::kError, false);
  // Each painted piece is its SGR code, the words, then a reset, each followed by erase to line
  // end. With colour off, the words are appended bare.
  EXPECT_EQ(text,
            "\x1B[01m\x1B[Ka.txt:1:2:\x1B[m\x1B[K\x1B[01;31m\x1B[Kerror:\x1B[m\x1B[K\x1B[01;36m\x1B[Knote:\x1B[m\x1B["
            "Kplain");
}

}  // namespace
}  // namespace delvox::check
