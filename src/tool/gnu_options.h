// The command line of the companion programs, read the way GNU tools read
// theirs (getopt_long): long options, abbreviated where unambiguous, with
// "=VALUE" or a following argument; short options, bundled ("-qm5"); --help
// and --version; "--" to end the options; and operands, of which "-" is one
// (standard input).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace delvox::tool {

/// One option a program takes, besides --help and --version.
struct OptionRule {
  enum class Value : std::uint8_t {
    kNone,      // --lf
    kRequired,  // --from TEXT, --from=TEXT, -m N, -mN
    kOptional,  // --color, --color=WHEN (never the next argument)
  };
  std::string_view name;  // the long name without its dashes: "max-count"
  char short_name = 0;    // 'm', or 0 for none
  Value value = Value::kNone;
};

/// An option as given, whatever its form: the rule's long name.
struct GivenOption {
  std::string_view name;
  std::optional<std::string> value;
};

struct GnuOptions {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  /// The program's own options that were given, in order.
  std::vector<GivenOption> given;
  std::vector<std::string> operands;
  /// For kUsageError, what was wrong, in getopt_long's words
  /// ("unrecognized option '--x'").
  std::string error;
};

/// --help and --version win over whatever follows them; the first wrong
/// option is the error.
GnuOptions ParseGnuOptions(const std::vector<std::string>& arguments, std::span<const OptionRule> rules);

}  // namespace delvox::tool
