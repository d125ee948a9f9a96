// Reading the command line of delvox-text.
#include "delvox_text/text_options.h"

namespace delvox::text {

TextOptions ParseTextOptions(const std::vector<std::string>& arguments, std::string_view native_line_end) {
  TextOptions options;
  options.line_end = native_line_end;
  // what, then the argument in quotes.
  auto usage_error = [&options](std::string_view what, std::string_view argument) {
    options.action = TextOptions::Action::kUsageError;
    options.error.assign(what).append(" '").append(argument).append("'");
    return options;
  };
  bool operand_seen = false;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    // "-" alone is an operand: standard input.
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help") {
        // As with GNU tools, help wins over whatever else the line holds.
        options.action = TextOptions::Action::kHelp;
        return options;
      } else if (argument == "--version") {
        options.action = TextOptions::Action::kVersion;
        return options;
      } else if (argument == "--crlf") {
        options.line_end = "\r\n";
      } else if (argument == "--lf") {
        options.line_end = "\n";
      } else if (argument.starts_with("--")) {
        return usage_error("unrecognized option", argument);
      } else {
        return usage_error("invalid option --", std::string_view(argument).substr(1, 1));
      }
      continue;
    }
    if (operand_seen) return usage_error("extra operand", argument);
    options.records = argument;
    operand_seen = true;
  }
  return options;
}

}  // namespace delvox::text
