// Tests of delvox-check's options: the counts and colour words it takes, and
// when colour is on.
#include "delvox_check/check_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delvox::check {
namespace {

// Parses with the same rules the program uses, then reads the options from that parse, so each
// case runs the whole command-line path.
CheckOptions Read(const std::vector<std::string>& arguments) {
  const tool::GnuOptions options = tool::ParseGnuOptions(arguments, kCheckOptions);
  // A parse that ends in help, version or an error would otherwise reach ReadCheckOptions
  // unnoticed; the parser's error is printed with the failure.
  EXPECT_EQ(options.action, tool::GnuOptions::Action::kRun) << options.error;
  return ReadCheckOptions(options);
}

// The last -m wins. A count too large for 64 bits, such as 23 nines, saturates to UINT64_MAX
// rather than wrapping. The unambiguous prefix --colo is taken as --color.
TEST(CheckOptions, CountsAndColourWords) {
  using Colour = CheckOptions::Colour;
  struct {
    std::vector<std::string> arguments;
    bool quiet;
    std::uint64_t max_errors;
    Colour colour;
    const char* error;
  } const cases[] = {
      {{}, false, UINT64_MAX, Colour::kAuto, ""},
      {{"-q"}, true, UINT64_MAX, Colour::kAuto, ""},
      {{"-qm5"}, true, 5, Colour::kAuto, ""},
      {{"--max-count=0"}, false, 0, Colour::kAuto, ""},
      {{"-m", "3", "-m", "7"}, false, 7, Colour::kAuto, ""},  // the last one counts
      {{"-m", "99999999999999999999999"}, false, UINT64_MAX, Colour::kAuto, ""},
      {{"-m", "-1"}, false, UINT64_MAX, Colour::kAuto, "invalid max count '-1'"},
      {{"-m", "5x"}, false, UINT64_MAX, Colour::kAuto, "invalid max count '5x'"},
      {{"--max-count="}, false, UINT64_MAX, Colour::kAuto, "invalid max count ''"},
      {{"--color"}, false, UINT64_MAX, Colour::kAlways, ""},
      {{"--color=always"}, false, UINT64_MAX, Colour::kAlways, ""},
      {{"--colo=force"}, false, UINT64_MAX, Colour::kAlways, ""},
      {{"--color=never"}, false, UINT64_MAX, Colour::kNever, ""},
      {{"--color=none"}, false, UINT64_MAX, Colour::kNever, ""},
      {{"--color=always", "--color=auto"}, false, UINT64_MAX, Colour::kAuto, ""},
      {{"--color=tty"}, false, UINT64_MAX, Colour::kAuto, ""},
      {{"--color=red"}, false, UINT64_MAX, Colour::kAuto, "invalid argument 'red' for '--color'"},
  };
  for (const auto& c : cases) {
    const CheckOptions options = Read(c.arguments);
    const std::string where = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.error, c.error) << where;
    // On an error ReadCheckOptions returns at once with whatever it had set so far, so only the
    // error text is compared.
    if (!options.error.empty()) continue;
    EXPECT_EQ(options.quiet, c.quiet) << where;
    EXPECT_EQ(options.max_errors, c.max_errors) << where;
    EXPECT_EQ(options.colour, c.colour) << where;
  }
}

// --totals changes only the form: -q and -m2 given beside it still take effect.
TEST(CheckOptions, TotalsChangeTheFormAlone) {
  EXPECT_EQ(Read({}).form, TextForm::kDifferences);
  const CheckOptions totals = Read({"--totals", "-qm2"});
  EXPECT_EQ(totals.form, TextForm::kTotals);
  EXPECT_TRUE(totals.quiet);
  EXPECT_EQ(totals.max_errors, 2u);
}

// Always and never ignore the terminal and the environment. Under auto, a non-empty NO_COLOR, or
// TERM unset or "dumb", turns colour off. An empty NO_COLOR does not.
TEST(CheckOptions, ColourOnATerminalUnlessTheEnvironmentSaysNo) {
  using Colour = CheckOptions::Colour;
  struct {
    Colour when;
    bool terminal;
    const char* no_color;
    const char* term;
    bool colour;
  } const cases[] = {
      {Colour::kAuto, true, nullptr, "xterm", true},
      {Colour::kAuto, false, nullptr, "xterm", false},
      {Colour::kAuto, true, nullptr, nullptr, false},  // no terminal type: a Windows console, say
      {Colour::kAuto, true, "1", "xterm", false},
      {Colour::kAuto, true, "", "xterm", true},  // set but empty: no word
      {Colour::kAuto, true, nullptr, "dumb", false},
      {Colour::kAlways, false, "1", "dumb", true},
      {Colour::kNever, true, nullptr, "xterm", false},
  };
  for (const auto& c : cases) {
    // The message names each input, with "(unset)" for a null variable, so a failing row can be
    // told apart.
    EXPECT_EQ(UseColour(c.when, c.terminal, c.no_color, c.term), c.colour)
        << static_cast<int>(c.when) << " " << c.terminal << " " << (c.no_color ? c.no_color : "(unset)") << " "
        << (c.term ? c.term : "(unset)");
  }
}

}  // namespace
}  // namespace delvox::check
