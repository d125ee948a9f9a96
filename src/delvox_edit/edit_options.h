// The command line of delvox-edit, once read as GNU tools read theirs: the
// record file, --from's text, and whether a noted text may be saved.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tool/gnu_options.h"

namespace delvox::edit {

/// Its own options.
inline constexpr std::array<tool::OptionRule, 2> kEditOptions = {{
    {"accept-notes"},
    {"from", 0, tool::OptionRule::Value::kRequired},
}};

struct EditOptions {
  std::string records;
  /// --from's TEXT: no editor.
  std::optional<std::string> from;
  bool accept_notes = false;
  /// Set when the command line is wrong ("missing operand").
  std::string error;
};

/// --accept-notes, --from=TEXT, and exactly one operand, RECORDS; neither
/// may be an empty name.
EditOptions ReadEditOptions(const tool::GnuOptions& options);

}  // namespace delvox::edit
