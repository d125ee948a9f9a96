// The command line of delvox-check, once read as GNU tools read theirs: how
// much to say, and in which form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "text_form.h"
#include "tool/gnu_options.h"

namespace delvox::check {

/// Its own options.
inline constexpr std::array<tool::OptionRule, 4> kCheckOptions = {{
    {"quiet", 'q', tool::OptionRule::Value::kNone},
    {"max-count", 'm', tool::OptionRule::Value::kRequired},
    {"color", 0, tool::OptionRule::Value::kOptional},
    {"totals", 0, tool::OptionRule::Value::kNone},
}};

struct CheckOptions {
  enum class Colour { kAuto, kAlways, kNever };
  /// Nothing on standard output; the first error ends the run.
  bool quiet = false;
  /// The most errors told of a text; the rest of it is not read.
  std::uint64_t max_errors = UINT64_MAX;
  Colour colour = Colour::kAuto;
  /// The texts hold totals, not the differences that delvox converts.
  TextForm form = TextForm::kDifferences;
  /// Set when the command line is wrong ("invalid max count '-1'").
  std::string error;
};

/// -q, -m N (a count of any size, the last one counting), --color[=WHEN]
/// with the words that GNU tools take for WHEN, and --totals.
CheckOptions ReadCheckOptions(const tool::GnuOptions& options);

/// Whether to colour: always, never, or on a terminal where the environment
/// does not turn it off (NO_COLOR set and not empty, TERM unset or dumb);
/// the variables are null when unset.
bool UseColour(CheckOptions::Colour when, bool terminal, const char* no_color, const char* term);
/// The same, with the variables of the system's environment: the one
/// decision for every program that tells findings.
bool UseColour(CheckOptions::Colour when, bool terminal, platform::System& system);

}  // namespace delvox::check
