// Reads a text exactly as delvox reads a source text, in pieces and in
// constant memory, and finds every line that delvox would refuse: where (line
// and byte column in the file as it stands) and why.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "input/source_line_reader.h"

namespace delvox::check {

struct Finding {
  enum class Kind { kError, kNote };
  Kind kind = Kind::kError;
  std::uint64_t line = 1;    // from 1
  std::uint64_t column = 1;  // the byte column from 1, CRs counted
  std::string message;
};

struct TextVerdict {
  /// The line at which delvox stops, keeping the records of the lines before
  /// it; 0 when it converts the text whole.
  std::uint64_t stopping_line = 0;
  std::uint64_t failing_lines = 0;
};

/// Checks the text that reader reads, telling report of every refused line
/// in order as soon as it is known, then, when the text ends at an
/// end-of-text mark with bytes after it, of that mark (a note). Raises
/// EInOutError when a read fails, after the findings before it.
TextVerdict CheckText(SourceLineReader& reader, const std::function<void(const Finding&)>& report);

}  // namespace delvox::check
