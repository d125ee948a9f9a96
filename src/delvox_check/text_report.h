// A text checked and told as delvox-check tells it: a line for each finding
// ("NAME:LINE:COLUMN: error: ..."), then, when delvox would stop, a summary
// line; to whichever stream the caller writes, so that delvox-edit shows the
// same findings as delvox-check.
#pragma once

#include <cstdint>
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

/// How the report is told, besides its words; by default, the one line a
/// finding that editors read.
struct ReportStyle {
  /// For people on a terminal: under each finding, the line cut around its
  /// column and a caret under the culprit.
  bool excerpts = false;
  bool colour = false;
  /// The most errors told; the text is read no further than the last one
  /// told, or than the first error when none is to be told, so that the
  /// summary still says where delvox stops.
  std::uint64_t max_errors = UINT64_MAX;
};

/// Checks the text that reader reads, named name in the report, as a text of
/// the given form, and hands each line of the report to put as soon as it is
/// known. Raises EInOutError when a read fails, after the lines of the
/// findings before it.
TextReport ReportText(SourceLineReader& reader, std::string_view name, const ReportLine& put,
                      const ReportStyle& style = {}, TextForm form = TextForm::kDifferences);

}  // namespace delvox::check
