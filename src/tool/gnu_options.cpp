// One pass over the arguments: options until "--", --help and --version as
// soon as they come, the first wrong option the error.
#include "tool/gnu_options.h"

#include <algorithm>

namespace delvox::tool {

GnuOptions ParseGnuOptions(const std::vector<std::string>& arguments, std::span<const std::string_view> flags) {
  GnuOptions options;
  // what, then the argument in quotes.
  auto usage_error = [&options](std::string_view what, std::string_view argument) {
    options.action = GnuOptions::Action::kUsageError;
    options.error.assign(what).append(" '").append(argument).append("'");
    return options;
  };
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    // "-" alone is an operand: standard input.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      options.operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      options.action = GnuOptions::Action::kHelp;
      return options;
    } else if (argument == "--version") {
      options.action = GnuOptions::Action::kVersion;
      return options;
    } else if (std::find(flags.begin(), flags.end(), argument) != flags.end()) {
      options.flags.push_back(argument);
    } else if (argument.starts_with("--")) {
      return usage_error("unrecognized option", argument);
    } else {
      return usage_error("invalid option --", std::string_view(argument).substr(1, 1));
    }
  }
  return options;
}

}  // namespace delvox::tool
