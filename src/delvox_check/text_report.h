// A text checked and told as delvox-check tells it: a line for each finding
// ("NAME:LINE:COLUMN: error: ..."), then, when delvox would stop, a summary
// line; to whichever stream the caller writes, so that delvox-edit shows the
// same findings as delvox-check.
#pragma once

#include <functional>
#include <string_view>

#include "delvox_check/text_check.h"
#include "input/source_line_reader.h"

namespace delvox::check {

/// Takes one line of the report, with the system's line end; false when it
/// takes no more.
using ReportLine = std::function<bool(std::string_view line)>;

struct TextReport {
  /// What the lines told so far say of the text: complete unless stopped.
  TextVerdict verdict;
  /// put took no more, and the rest of the text was not read.
  bool stopped = false;
};

/// Checks the text that reader reads, named name in the report, and hands
/// each line of the report to put as soon as it is known. Raises EInOutError
/// when a read fails, after the lines of the findings before it.
TextReport ReportText(SourceLineReader& reader, std::string_view name, const ReportLine& put);

}  // namespace delvox::check
