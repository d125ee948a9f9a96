// Opening a companion's input, and the refusals that come with it.
#include "tool/tool_input.h"

#include "error_codes.h"

namespace delvox::tool {

Input::Input(platform::System& system, const std::string& operand, Messages& messages, platform::ReadSharing first)
    : system_(system), name_(operand == "-" ? "standard input" : operand) {
  platform::FileHandle file = system.StandardInput();
  if (operand != "-") {
    platform::OpenResult opened = system.OpenForReading(operand, first);
    // Only a file that another program holds in a way the first open does
    // not share may open with more sharing; a missing file is missing either way.
    if (opened.error.code == kSharingViolation && first != platform::ReadSharing::kReadersAndWriters) {
      const platform::Error refusal = opened.error;
      opened = system.OpenForReading(operand, platform::ReadSharing::kReadersAndWriters);
      if (!opened.error) delvox_refusal_ = refusal;
    }
    if (opened.error) {
      if (system.StandardStreamsLeadingTo(operand).error) messages.Silence();
      messages.Say(name_ + ": " + system.ErrorText(opened.error));
      return;
    }
    file = opened.file;
    owned_ = true;
  } else if (file == platform::kNoFile) {
    messages.Say(name_ + ": not open");
    return;
  }
  file_ = file;
  const platform::StandardStreams leading = system.StandardStreamsLeadingTo(file);
  if (leading.error) messages.Silence();
  if (leading.output) {
    Release();
    messages.Say(name_ + ": input file is output file");
  }
}

void Input::Release() {
  if (owned_) system_.Close(file_);
  owned_ = false;
  file_ = platform::kNoFile;
}

platform::StandardStreams StandardStreamsLeadingTo(platform::System& system, const std::string& operand) {
  if (operand != "-") return system.StandardStreamsLeadingTo(operand);
  const platform::FileHandle input = system.StandardInput();
  return input == platform::kNoFile ? platform::StandardStreams{} : system.StandardStreamsLeadingTo(input);
}

}  // namespace delvox::tool
