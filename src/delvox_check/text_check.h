// Reads a text exactly as delvox reads a source text, in pieces and in
// constant memory, and finds every line that delvox would refuse: where (line
// and byte column in the file as it stands) and why.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "input/source_line_reader.h"
#include "text_form.h"

namespace delvox::check {

struct Finding {
  enum class Kind { kError, kNote };
  Kind kind = Kind::kError;
  std::uint64_t line = 1;    // from 1
  std::uint64_t column = 1;  // the byte column from 1, CRs counted
  std::string message;
  /// The bytes of the line around the column as the file holds them (CRs
  /// inside the line included), the first of them at excerpt_column, and
  /// whether the line goes on after them; empty when none is kept there.
  std::string excerpt;
  std::uint64_t excerpt_column = 1;
  bool excerpt_continues = false;
};

struct TextVerdict {
  /// The line at which delvox stops, keeping the records of the lines before
  /// it; 0 when it converts the text whole.
  std::uint64_t stopping_line = 0;
  std::uint64_t failing_lines = 0;
  /// The check stopped at the line of its last error, which max_errors
  /// allowed, before the text had shown its end there: the rest of the text,
  /// if any, is not read.
  bool cut_short = false;
  std::uint64_t last_failing_line = 0;
};

/// The most bytes before and after the column that a finding's excerpt holds.
inline constexpr std::size_t kExcerptReach = 32;

/// Checks the text that reader reads, telling report of every refused line
/// in order as soon as it is known, with notes where delvox reads a text
/// otherwise than its author may have meant: an end-of-text mark with bytes
/// after it, CRs but no LF in the whole text, a UTF-8 byte order mark that
/// begins a later line. It stops at the line of its max_errors-th error, or
/// of its first with max_errors 0, which tells no error and no note after it,
/// only the verdict. Past the line it stops at it reads nothing, unless the
/// words of its error depend on whether that line is the last (an empty
/// line's do): then it reads as far as that tells, so that a stream that
/// stays open ends the check at once. A text of totals is read the same way,
/// and a number outside 0..4294967295 is refused there besides. Raises
/// EInOutError when a read fails, after the findings before it.
TextVerdict CheckText(SourceLineReader& reader, const std::function<void(const Finding&)>& report,
                      std::uint64_t max_errors = UINT64_MAX, TextForm form = TextForm::kDifferences);

}  // namespace delvox::check
