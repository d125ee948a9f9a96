// The command line of delvox-edit, once read as GNU tools read theirs: the
// record file, --from's text, the text's form, and whether a noted text may
// be saved.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "text_form.h"
#include "tool/gnu_options.h"

namespace delvox::edit {

/// Its own options.
inline constexpr std::array<tool::OptionRule, 3> kEditOptions = {{
    {"accept-notes"},
    {"from", 0, tool::OptionRule::Value::kRequired},
    {"totals"},
}};

struct EditOptions {
  std::string records;
  /// --from's TEXT: no editor.
  std::optional<std::string> from;
  bool accept_notes = false;
  /// The text is the records' totals, not the differences.
  TextForm form = TextForm::kDifferences;
  /// Set when the command line is wrong ("missing operand").
  std::string error;
};

/// --accept-notes, --from=TEXT, --totals, and exactly one operand, RECORDS; neither
/// may be an empty name.
EditOptions ReadEditOptions(const tool::GnuOptions& options);

}  // namespace delvox::edit
