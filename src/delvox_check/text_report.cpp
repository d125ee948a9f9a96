// The finding lines and the summary line of one text.
#include "delvox_check/text_report.h"

#include <string>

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

TextReport ReportText(SourceLineReader& reader, std::string_view name, const ReportLine& put) {
  const std::string_view line_end = platform::NativeLineEnd();
  TextReport report;
  try {
    report.verdict = CheckText(reader, [&](const Finding& finding) {
      const bool error = finding.kind == Finding::Kind::kError;
      if (error) {
        ++report.verdict.failing_lines;
        if (report.verdict.stopping_line == 0) report.verdict.stopping_line = finding.line;
      }
      std::string text(name);
      text.append(":").append(std::to_string(finding.line)).append(":").append(std::to_string(finding.column));
      text.append(error ? ": error: " : ": note: ").append(finding.message).append(line_end);
      if (!put(text)) throw Stopped{};
    });
  } catch (const Stopped&) {
    // Nothing more is said once put takes nothing more.
    report.stopped = true;
    return report;
  }
  const TextVerdict& verdict = report.verdict;
  if (verdict.stopping_line != 0) {
    const std::string summary = std::string(name) + ": delvox stops at line " + std::to_string(verdict.stopping_line) +
                                " and keeps " + Plural(verdict.stopping_line - 1, "record", "records") + "; " +
                                Plural(verdict.failing_lines, "line fails", "lines fail") + " in all" +
                                std::string(line_end);
    report.stopped = !put(summary);
  }
  return report;
}

}  // namespace delvox::check
