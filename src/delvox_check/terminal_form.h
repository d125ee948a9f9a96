// delvox-check for people on a terminal, as gcc, clang and rustc show their
// findings there: colours, and under a finding the line cut around its
// column, its bytes made visible, with a caret under the culprit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "delvox_check/text_check.h"

namespace delvox::check {

/// What a piece of the report is, for its colour.
enum class Paint { kLocus, kError, kNote, kCaret };

/// Appends words, in the colour of paint when colour is on: the escapes gcc
/// writes (SGR, then erase to the end of the line, so that a line that
/// wraps takes no colour past its text).
void AppendPainted(std::string& text, std::string_view words, Paint paint, bool colour);

/// The excerpt line and the caret line under it, without line ends:
///       7 | 1.5
///         |  ^
/// The bytes are made visible as the quotes show them, "..." stands where
/// the line goes on, and the caret runs under the whole escape of a byte.
/// None when the excerpt does not hold the finding's column.
std::vector<std::string> ExcerptLines(const Finding& finding, bool colour);

}  // namespace delvox::check
