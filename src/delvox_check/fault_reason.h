// Why delvox refuses a line, in words a user acts on: the number syntax's own
// verdict (where the line breaks and what stands before it), told with the
// line quoted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/parse_integer64.h"

namespace delvox::check {

/// Where a valid number stands against a record's range, for a text of
/// totals, where each line is a record.
enum class RecordRange : std::uint8_t { kFits, kBelowZero, kAboveLargest };

/// Everything the words for one refused line depend on.
struct LineFault {
  NumberScan scan;
  /// A number that a text of totals refuses (a number too large for delvox's
  /// syntax among them); kFits for every other fault.
  RecordRange range = RecordRange::kFits;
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
/// without a byte "an empty line: ...", or for a line of totals out of range
/// "'-1' is not a record: below 0, the smallest record".
std::string Explain(const LineFault& fault);

/// Whether Explain's words for fault depend on last_line: only an empty
/// line's do. Everything else they say is known once the line has ended.
bool WordsNeedLastLine(const LineFault& fault);

/// The bytes in single quotes, made visible as AppendVisible makes them, and
/// "..." when shortened.
std::string Quote(std::string_view bytes, bool shortened);

}  // namespace delvox::check
