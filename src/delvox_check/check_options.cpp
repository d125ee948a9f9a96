// delvox-check's options over the GNU-style reading.
#include "delvox_check/check_options.h"

#include <optional>
#include <string>
#include <string_view>

namespace delvox::check {

CheckOptions ReadCheckOptions(const tool::GnuOptions& options) {
  CheckOptions check;
  for (const tool::GivenOption& given : options.given) {
    if (given.name == "quiet") {
      check.quiet = true;
    } else if (given.name == "max-count") {
      const std::string& count = *given.value;
      std::uint64_t value = 0;
      for (char c : count) {
        if (c < '0' || c > '9') {
          check.error = "invalid max count '" + count + "'";
          return check;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // A count beyond any text's lines is as good as no limit.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
      }
      if (count.empty()) {
        check.error = "invalid max count ''";
        return check;
      }
      check.max_errors = value;
    } else if (given.name == "totals") {
      check.form = TextForm::kTotals;
    } else if (given.name == "color") {
      // --color alone is --color=always, as grep and ls take it.
      const std::string_view when = given.value ? std::string_view(*given.value) : "always";
      if (when == "always" || when == "yes" || when == "force") {
        check.colour = CheckOptions::Colour::kAlways;
      } else if (when == "never" || when == "no" || when == "none") {
        check.colour = CheckOptions::Colour::kNever;
      } else if (when == "auto" || when == "tty" || when == "if-tty") {
        check.colour = CheckOptions::Colour::kAuto;
      } else {
        check.error = "invalid argument '" + std::string(when) + "' for '--color'";
        return check;
      }
    }
  }
  return check;
}

bool UseColour(CheckOptions::Colour when, bool terminal, const char* no_color, const char* term) {
  if (when != CheckOptions::Colour::kAuto) return when == CheckOptions::Colour::kAlways;
  if (no_color != nullptr && *no_color != '\0') return false;
  // As gcc decides: a terminal that names no type may not take the escapes
  // (a Windows console among them).
  if (term == nullptr || std::string_view(term) == "dumb") return false;
  return terminal;
}

bool UseColour(CheckOptions::Colour when, bool terminal, platform::System& system) {
  const std::optional<std::string> no_color = system.Environment("NO_COLOR");
  const std::optional<std::string> term = system.Environment("TERM");
  return UseColour(when, terminal, no_color ? no_color->c_str() : nullptr, term ? term->c_str() : nullptr);
}

}  // namespace delvox::check
