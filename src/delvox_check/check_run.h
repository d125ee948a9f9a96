// delvox-check: for every line of a text that delvox would refuse, where and
// why, in the form that editors jump to (FILE:LINE:COLUMN: error: ...).
#pragma once

#include "platform/platform.h"
#include "tool/run_tool.h"

namespace delvox::check {

/// Exit statuses, as grep, cmp and diff have them.
inline constexpr int kConvertsWhole = 0;  // delvox would convert every text whole
inline constexpr int kStops = 1;          // delvox would stop at some line
inline constexpr int kTrouble = 2;        // a text that cannot be read, a wrong command line, ...

/// Its name, usage and help.
extern const tool::ProgramInfo kProgram;

/// The whole program on a started system, given main's arguments: checks
/// each text named (standard input for none or "-") and writes what it finds
/// to standard output, one line each (on a terminal with the line and a
/// caret under each), then a summary line for each text that delvox would
/// not convert whole. A text that a standard stream leads to is refused
/// before anything is read or said; trouble with one text is told on
/// standard error in its turn, and the others are still checked. Returns
/// the exit status.
int RunDelvoxCheck(platform::System& system, int argc, const char* const* argv);

}  // namespace delvox::check
