// The command line of the companion programs, read the way GNU tools read
// theirs: --help and --version, the program's own long options, "--" to end
// the options, and operands, of which "-" is one (standard input).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace delvox::tool {

struct GnuOptions {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  /// The program's own long options that were given, in order.
  std::vector<std::string> flags;
  std::vector<std::string> operands;
  /// For kUsageError, what was wrong ("unrecognized option '--x'").
  std::string error;
};

/// flags: the long options the program takes besides --help and --version
/// ("--lf"), none of which takes an argument. --help and --version win over
/// whatever follows them; the first wrong option is the error.
GnuOptions ParseGnuOptions(const std::vector<std::string>& arguments, std::span<const std::string_view> flags);

}  // namespace delvox::tool
