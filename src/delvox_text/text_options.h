// The command line of delvox-text, once read as GNU tools read theirs: the
// text's form, its line end and the record file.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "text_form.h"
#include "tool/gnu_options.h"

namespace delvox::text {

/// Its own options.
inline constexpr std::array<tool::OptionRule, 3> kTextOptions = {{{"crlf"}, {"lf"}, {"totals"}}};

struct TextOptions {
  /// The record file to read; "-" for standard input.
  std::string records = "-";
  /// "\n" or "\r\n", a string that lives as long as the program.
  std::string_view line_end;
  TextForm form = TextForm::kDifferences;
  /// Set when the command line is wrong ("extra operand 'b'").
  std::string error;
};

/// --crlf and --lf (the last one counts; native_line_end by default),
/// --totals, and at most one operand.
TextOptions ReadTextOptions(const tool::GnuOptions& options, std::string_view native_line_end);

}  // namespace delvox::text
