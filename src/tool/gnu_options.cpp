// One pass over the arguments: options until "--", --help and --version as
// soon as they come, the first wrong option the error.
#include "tool/gnu_options.h"

namespace delvox::tool {
namespace {

constexpr OptionSpec kHelp{"help"};
constexpr OptionSpec kVersion{"version"};

/// The spec that a long name given as typed stands for: the one of that very
/// name, else the only one it abbreviates. When it abbreviates several,
/// nothing, and ambiguous lists them.
const OptionSpec* FindLong(std::string_view typed, std::span<const OptionSpec> specs, std::string& ambiguous) {
  std::vector<const OptionSpec*> all;
  for (const OptionSpec& spec : specs) all.push_back(&spec);
  all.push_back(&kHelp);
  all.push_back(&kVersion);
  for (const OptionSpec* spec : all) {
    if (spec->name == typed) return spec;
  }
  const OptionSpec* found = nullptr;
  int candidates = 0;
  for (const OptionSpec* spec : all) {
    if (!spec->name.starts_with(typed)) continue;
    found = spec;
    ++candidates;
    ambiguous.append(" '--").append(spec->name).append("'");
  }
  if (candidates > 1) return nullptr;
  ambiguous.clear();
  return found;
}

}  // namespace

GnuOptions ParseGnuOptions(const std::vector<std::string>& arguments, std::span<const OptionSpec> specs) {
  GnuOptions options;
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
      const std::size_t equals = body.find('=');
      const std::string_view typed = body.substr(0, equals);
      std::string ambiguous;
      const OptionSpec* spec = FindLong(typed, specs, ambiguous);
      if (!ambiguous.empty()) {
        return usage_error("option '--" + std::string(typed) + "' is ambiguous; possibilities:" + ambiguous);
      }
      if (spec == nullptr) return usage_error("unrecognized option '--" + std::string(typed) + "'");
      const std::string full = "--" + std::string(spec->name);
      GivenOption given{spec->name, std::nullopt};
      if (equals != std::string_view::npos) {
        if (spec->value == OptionSpec::Value::kNone) {
          return usage_error("option '" + full + "' doesn't allow an argument");
        }
        given.value = std::string(body.substr(equals + 1));
      } else if (spec->value == OptionSpec::Value::kRequired) {
        if (i + 1 == arguments.size()) return usage_error("option '" + full + "' requires an argument");
        given.value = arguments[++i];
      }
      if (spec == &kHelp || spec == &kVersion) {
        options.action = spec == &kHelp ? GnuOptions::Action::kHelp : GnuOptions::Action::kVersion;
        options.given.clear();
        options.operands.clear();
        return options;
      }
      options.given.push_back(std::move(given));
    } else {
      // Short options, bundled: "-qm5" is -q, then -m with the value 5.
      for (std::size_t j = 1; j < argument.size(); ++j) {
        const char letter = argument[j];
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : specs) {
          if (candidate.short_name != 0 && candidate.short_name == letter) spec = &candidate;
        }
        if (spec == nullptr) return usage_error(std::string("invalid option -- '") + letter + "'");
        GivenOption given{spec->name, std::nullopt};
        if (spec->value != OptionSpec::Value::kNone && j + 1 < argument.size()) {
          given.value = argument.substr(j + 1);
          j = argument.size();
        } else if (spec->value == OptionSpec::Value::kRequired) {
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
