// Why delvox refuses a line, in words a user acts on: the number syntax's own
// verdict (where the line breaks and what stands before it), told with the
// line quoted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/parse_integer64.h"

namespace delvox::check {

/// Everything the words for one refused line depend on.
struct LineFault {
  NumberScan scan;
  std::uint64_t line = 1;
  /// The line is the text's last.
  bool last_line = false;
  /// The line holds no byte at all (CRs aside).
  bool empty = false;
  /// The line's first bytes as they stand in the file, CRs inside it
  /// included, and whether the line goes on after them.
  std::string_view start;
  bool shortened = false;
  /// The whole text begins as UTF-16 does (said of its first refused line).
  bool looks_like_utf16 = false;
};

/// The most bytes of a line that a message quotes.
inline constexpr std::size_t kQuotedBytes = 40;

/// "'1.5' is not a number: '.' cannot follow the digits", or for a line
/// without a byte "an empty line: ...".
std::string Explain(const LineFault& fault);

/// Whether Explain's words for fault depend on last_line: only an empty
/// line's do. Everything else they say is known once the line has ended.
bool WordsNeedLastLine(const LineFault& fault);

/// The bytes in single quotes, made visible as AppendVisible makes them, and
/// "..." when shortened.
std::string Quote(std::string_view bytes, bool shortened);

}  // namespace delvox::check
