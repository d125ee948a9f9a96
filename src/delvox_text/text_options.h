// The command line of delvox-text, read the way GNU tools read theirs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace delvox::text {

struct TextOptions {
  enum class Action { kConvert, kHelp, kVersion, kUsageError };
  Action action = Action::kConvert;
  /// The record file to read; "-" for standard input.
  std::string records = "-";
  /// "\n" or "\r\n", a string that lives as long as the program.
  std::string_view line_end;
  /// For kUsageError, what was wrong ("unrecognized option '--x'").
  std::string error;
};

/// Options --crlf, --lf (the last one counts), --help, --version; "--" ends
/// the options; at most one operand. native_line_end is the default.
TextOptions ParseTextOptions(const std::vector<std::string>& arguments, std::string_view native_line_end);

}  // namespace delvox::text
