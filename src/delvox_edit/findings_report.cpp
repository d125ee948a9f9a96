// The findings before the question: delvox-check's report of the private
// text, cut short after a few failing lines, and a count of the rest.
#include "delvox_edit/findings_report.h"

#include "delvox_check/check_options.h"
#include "delvox_check/text_check.h"
#include "exception.h"
#include "input/source_line_reader.h"

namespace delvox::edit {

std::uint64_t FindingsReport::TellFindings(const std::string& text, const std::string& shown,
                                           const std::string& all_command) {
  const check::TextVerdict verdict = Report(text, shown, kShownErrors);
  if (verdict.cut_short) {
    // The text is a file of this session's own: read to its end, it can
    // neither change nor keep the session waiting.
    std::uint64_t failing = 0;
    SourceLineReader reader(system_, blocks_.Text(), Blocks::kTextBytes);
    try {
      reader.OpenSource(text);
      check::CheckText(
          reader,
          [&failing](const check::Finding& finding) {
            if (finding.kind == check::Finding::Kind::kError) ++failing;
          },
          UINT64_MAX, form_);
      messages_.Say(std::to_string(failing - verdict.failing_lines) + " more lines fail after line " +
                    std::to_string(verdict.last_failing_line) + "; " + all_command + " tells them all");
    } catch (const EInOutError& failure) {
      messages_.Say(shown + ": " + system_.ErrorText(failure.SystemError()));
    }
  }
  return verdict.stopping_line;
}

bool FindingsReport::TellNotes(const std::string& text, const std::string& shown) {
  told_ = 0;
  Report(text, shown, 0);
  return told_ != 0;
}

check::TextVerdict FindingsReport::Report(const std::string& text, const std::string& shown, std::uint64_t max_errors) {
  check::ReportStyle style;
  const bool terminal = system_.DeviceTypeOf(system_.StandardError()) == platform::DeviceType::kCharacter;
  style.excerpts = terminal;
  style.colour = check::UseColour(check::CheckOptions::Colour::kAuto, terminal, system_);
  style.max_errors = max_errors == 0 ? UINT64_MAX : max_errors;
  SourceLineReader reader(system_, blocks_.Text(), Blocks::kTextBytes);
  try {
    reader.OpenSource(text);
    const check::TextReport report = check::ReportText(
        reader, shown,
        [this](std::string_view line) {
          ++told_;
          messages_.Put(line);
          return true;
        },
        style, form_);
    reader.CloseSource();
    return report.verdict;
  } catch (const EInOutError& failure) {
    messages_.Say(shown + ": " + system_.ErrorText(failure.SystemError()));
  }
  return {};
}

}  // namespace delvox::edit
