// The finding lines and the summary line of one text.
#include "delvox_check/text_report.h"

#include <string>

#include "delvox_check/terminal_form.h"
#include "platform/platform.h"

namespace delvox::check {
namespace {

/// Thrown from a finding's report when put takes no more: the rest of the
/// text need not be read.
struct Stopped {};

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

TextReport ReportText(SourceLineReader& reader, std::string_view name, const ReportLine& put, const ReportStyle& style,
                      TextForm form) {
  const std::string_view line_end = platform::NativeLineEnd();
  const auto say = [&put, line_end](std::string line) {
    if (!put(line.append(line_end))) throw Stopped{};
  };
  TextReport report;
  try {
    // A note at the place of the finding before it needs no second excerpt.
    std::uint64_t shown_line = 0;
    std::uint64_t shown_column = 0;
    report.verdict = CheckText(
        reader,
        [&](const Finding& finding) {
          const bool error = finding.kind == Finding::Kind::kError;
          // Counted here too, for a reader that takes no more before the
          // check has its verdict.
          if (error) {
            ++report.verdict.failing_lines;
            if (report.verdict.stopping_line == 0) report.verdict.stopping_line = finding.line;
          }
          std::string text;
          AppendPainted(
              text, std::string(name) + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ":",
              Paint::kLocus, style.colour);
          text += " ";
          AppendPainted(text, error ? "error:" : "note:", error ? Paint::kError : Paint::kNote, style.colour);
          say(text.append(" ").append(finding.message));
          if (style.excerpts && (finding.line != shown_line || finding.column != shown_column)) {
            for (std::string& line : ExcerptLines(finding, style.colour)) say(std::move(line));
          }
          shown_line = finding.line;
          shown_column = finding.column;
        },
        style.max_errors, form);
  } catch (const Stopped&) {
    // Nothing more is said once put takes nothing more.
    report.stopped = true;
    return report;
  }
  const TextVerdict& verdict = report.verdict;
  if (verdict.stopping_line != 0) {
    std::string summary;
    AppendPainted(summary, std::string(name) + ":", Paint::kLocus, style.colour);
    // No program converts totals only in part: their summary says where
    // they stop, not what a conversion would keep.
    const std::string kept = Plural(verdict.stopping_line - 1, "record", "records");
    summary += form == TextForm::kTotals
                   ? " the totals stop at line " + std::to_string(verdict.stopping_line) + ", after " + kept
                   : " delvox stops at line " + std::to_string(verdict.stopping_line) + " and keeps " + kept;
    summary += "; " + Plural(verdict.failing_lines, "line fails", "lines fail");
    summary += verdict.cut_short ? " up to line " + std::to_string(verdict.last_failing_line) +
                                       ", and the lines after it are not checked"
                                 : " in all";
    try {
      say(std::move(summary));
    } catch (const Stopped&) {
      report.stopped = true;
    }
  }
  return report;
}

}  // namespace delvox::check
