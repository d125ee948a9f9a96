// delvox-text: a record file back to the text that delvox converts into it,
// so that a record file can be dumped, edited and converted back.
#pragma once

#include "platform/platform.h"
#include "tool/run_tool.h"

namespace delvox::text {

/// Exit statuses, as Unix tools have them.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kWrongCommandLine = tool::kWrongCommandLine;

/// Its name, usage, help and options.
extern const tool::ProgramInfo kProgram;

/// The whole program on a started system, given main's arguments: reads the
/// record file (standard input for none or "-") and writes its text to
/// standard output, in constant memory. Messages go to standard error as
/// "delvox-text: NAME: what". Returns the exit status: a failure is 1, and
/// the text of every whole record read before it has been written; a wrong
/// command line is 2. A reader of standard output that leaves early ends the
/// program quietly, with 0.
int RunDelvoxText(platform::System& system, int argc, const char* const* argv);

}  // namespace delvox::text
