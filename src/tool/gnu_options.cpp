// One pass over the arguments: options until "--", --help and --version as
// soon as they come, the first wrong option the error.
#include "tool/gnu_options.h"

namespace delvox::tool {
namespace {

// Help and version are taken by every program as long options only: the short-option loop below
// looks in the program's rules alone.
constexpr OptionRule kHelp{"help"};
constexpr OptionRule kVersion{"version"};

/// The rule that a long name given as typed stands for: the one of that very
/// name, else the only one it abbreviates. When it abbreviates several,
/// nothing, and ambiguous lists them.
const OptionRule* FindLong(std::string_view typed, std::span<const OptionRule> rules, std::string& ambiguous) {
  std::vector<const OptionRule*> all;
  for (const OptionRule& rule : rules) all.push_back(&rule);
  all.push_back(&kHelp);
  all.push_back(&kVersion);
  // An exact name wins even when it also begins longer names, so a typed "help" never counts as an
  // abbreviation of a rule that starts with "help".
  for (const OptionRule* rule : all) {
    if (rule->name == typed) return rule;
  }
  const OptionRule* found = nullptr;
  int candidates = 0;
  for (const OptionRule* rule : all) {
    if (!rule->name.starts_with(typed)) continue;
    found = rule;
    ++candidates;
    ambiguous.append(" '--").append(rule->name).append("'");
  }
  // With no prefix match at all, found stays null and ambiguous ends empty, which the caller reads
  // as an unrecognized option.
  if (candidates > 1) return nullptr;
  ambiguous.clear();
  return found;
}

}  // namespace

GnuOptions ParseGnuOptions(const std::vector<std::string>& arguments, std::span<const OptionRule> rules) {
  GnuOptions options;
  // A usage error drops whatever was gathered so far, so the caller sees only the error.
  auto usage_error = [&options](std::string error) {
    options.action = GnuOptions::Action::kUsageError;
    options.error = std::move(error);
    options.given.clear();
    options.operands.clear();
    return options;
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "-" alone is an operand: standard input.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      options.operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument.starts_with("--")) {
      const std::string_view body = std::string_view(argument).substr(2);
      // The value is split at the first '=', so "--name=a=b" gives the value "a=b".
      const std::size_t equals = body.find('=');
      const std::string_view typed = body.substr(0, equals);
      std::string ambiguous;
      const OptionRule* rule = FindLong(typed, rules, ambiguous);
      // Checked before rule because an ambiguous abbreviation also comes back as null.
      if (!ambiguous.empty()) {
        return usage_error("option '--" + std::string(typed) + "' is ambiguous; possibilities:" + ambiguous);
      }
      if (rule == nullptr) return usage_error("unrecognized option '--" + std::string(typed) + "'");
      const std::string full = "--" + std::string(rule->name);
      GivenOption given{rule->name, std::nullopt};
      if (equals != std::string_view::npos) {
        if (rule->value == OptionRule::Value::kNone) {
          return usage_error("option '" + full + "' doesn't allow an argument");
        }
        given.value = std::string(body.substr(equals + 1));
      } else if (rule->value == OptionRule::Value::kRequired) {
        if (i + 1 == arguments.size()) return usage_error("option '" + full + "' requires an argument");
        // A required value with no '=' takes the next argument whole, even one that begins with
        // '-'.
        given.value = arguments[++i];
      }
      // Help or version ends the pass at once: "--help --bogus" gives help, but "--bogus --help"
      // gives the error.
      if (rule == &kHelp || rule == &kVersion) {
        options.action = rule == &kHelp ? GnuOptions::Action::kHelp : GnuOptions::Action::kVersion;
        options.given.clear();
        options.operands.clear();
        return options;
      }
      options.given.push_back(std::move(given));
    } else {
      // Short options, bundled: "-qm5" is -q, then -m with the value 5.
      for (std::size_t j = 1; j < argument.size(); ++j) {
        const char letter = argument[j];
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules) {
          // The loop runs over every rule without stopping, so if two rules share a letter, the
          // later one is used.
          if (candidate.short_name != 0 && candidate.short_name == letter) rule = &candidate;
        }
        if (rule == nullptr) return usage_error(std::string("invalid option -- '") + letter + "'");
        GivenOption given{rule->name, std::nullopt};
        // A value option takes the rest of the bundle: in "-qm5", -m gets "5". Setting j to the
        // size ends the loop.
        if (rule->value != OptionRule::Value::kNone && j + 1 < argument.size()) {
          given.value = argument.substr(j + 1);
          j = argument.size();
        } else if (rule->value == OptionRule::Value::kRequired) {
          if (i + 1 == arguments.size()) {
            return usage_error(std::string("option requires an argument -- '") + letter + "'");
          }
          given.value = arguments[++i];
        }
        options.given.push_back(std::move(given));
      }
    }
  }
  return options;
}

}  // namespace delvox::tool
