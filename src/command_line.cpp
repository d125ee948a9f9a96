// Dividing a command line, a character at a time in the system's character
// set, so that the second byte of a character is never taken for a blank or a
// quote.
#include "command_line.h"

#include <algorithm>

namespace delvox {

namespace {

constexpr char kQuote = '"';

// Bytes 0x01 to 0x20: the space, the tab, the line-end bytes and every other
// control character. 0x80 to 0xFF are not blanks, so the test is unsigned.
bool IsBlank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x01 && byte <= 0x20;
}

class Divider {
 public:
  Divider(std::string_view line, NextCharFn next_char)
      : line_(line.substr(0, std::min(line.size(), line.find('\0')))), next_char_(next_char) {}

  /// Passes over blanks and empty quote pairs (rules 1 and 2), then takes one
  /// argument (rules 3 to 6). Empty only at the end of the line: a pair of
  /// quotes where an argument would begin has been passed over, so a quoted
  /// stretch there holds at least one character unless the line ends first.
  std::string NextArgument() {
    for (;;) {
      while (position_ < line_.size() && IsBlank(line_[position_])) ++position_;
      if (line_.substr(position_, 2) != "\"\"") break;
      position_ += 2;
    }
    std::string argument;
    bool quoted = false;
    while (position_ < line_.size()) {
      const char c = line_[position_];
      if (c == kQuote) {
        // The quotes open and close a stretch; they never belong to it.
        quoted = !quoted;
        ++position_;
        continue;
      }
      if (!quoted && IsBlank(c)) break;
      // A whole character at a time: the second byte of a two-byte character
      // may be 0x22 or 0x20 and is then neither a quote nor a blank.
      const std::size_t next = Step(position_);
      argument.append(line_.substr(position_, next - position_));
      position_ = next;
    }
    return argument;
  }

 private:
  // Always moves forward and never past the end, whatever next_char answers
  // (CharNextA stays put on the terminating zero).
  std::size_t Step(std::size_t position) const {
    const std::size_t next = next_char_(line_, position);
    return next <= position ? position + 1 : std::min(next, line_.size());
  }

  std::string_view line_;
  NextCharFn next_char_;
  std::size_t position_ = 0;
};

}  // namespace

std::size_t NextSingleByteChar(std::string_view, std::size_t position) { return position + 1; }

std::vector<std::string> DivideCommandLine(std::string_view line, NextCharFn next_char) {
  Divider divider(line, next_char);
  divider.NextArgument();  // argument 0, the program's own name
  std::vector<std::string> arguments;
  for (std::string argument = divider.NextArgument(); !argument.empty(); argument = divider.NextArgument()) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace delvox
