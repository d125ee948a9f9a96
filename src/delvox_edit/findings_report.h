// What delvox-check says of a text that a session could not save as it is,
// told on standard error as delvox-check tells it there: on a terminal the
// line cut around each culprit, a caret under it, and colour unless the
// environment turns it off.
#pragma once

#include <cstdint>
#include <string>

#include "delvox_check/text_report.h"
#include "delvox_edit/record_save.h"
#include "platform/platform.h"
#include "tool/tool_output.h"

namespace delvox::edit {

class FindingsReport {
 public:
  /// Failing lines told before the question, as delvox-check -m tells them.
  static constexpr std::uint64_t kShownErrors = 10;

  /// blocks' text block reads the text, while no other step uses it; the
  /// text is checked as a text of form.
  FindingsReport(platform::System& system, tool::Messages& messages, Blocks& blocks, TextForm form)
      : system_(system), messages_(messages), blocks_(blocks), form_(form) {}

  /// The findings for the text (its file), named as shown, at most
  /// kShownErrors failing lines of them, and how many more fail, with the
  /// command that tells them all (all_command); the first line that delvox
  /// refuses, or 0.
  std::uint64_t TellFindings(const std::string& text, const std::string& shown, const std::string& all_command);
  /// Tells the notes of a text that delvox converts whole; whether there
  /// were any.
  bool TellNotes(const std::string& text, const std::string& shown);

 private:
  check::TextVerdict Report(const std::string& text, const std::string& shown, std::uint64_t max_errors);

  platform::System& system_;
  tool::Messages& messages_;
  Blocks& blocks_;
  TextForm form_;
  /// Lines told by the last report.
  std::uint64_t told_ = 0;
};

}  // namespace delvox::edit
