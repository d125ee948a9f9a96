// delvox-edit: a record file edited as text in the user's own editor,
// checked when the editor closes, and replaced whole only when delvox would
// convert the text whole.
#pragma once

#include "platform/platform.h"
#include "tool/run_tool.h"

namespace delvox::edit {

/// Exit statuses.
inline constexpr int kSavedOrUnchanged = 0;
inline constexpr int kNothingSaved = 1;
inline constexpr int kWrongCommandLine = tool::kWrongCommandLine;

/// Its name, usage, help and options.
extern const tool::ProgramInfo kProgram;

/// The question after a text that delvox would refuse, on the terminal.
inline constexpr std::string_view kQuestion =
    "What now? (e)dit again, (k)eep the text and quit, (d)iscard the changes and quit: ";
/// The question after a text that delvox converts, with a note that it may
/// not be what was meant.
inline constexpr std::string_view kNotedQuestion =
    "What now? (s)ave anyway, (e)dit again, (k)eep the text and quit, (d)iscard the changes and quit: ";

/// The whole program on a started system, given main's arguments: RECORDS'
/// text in a private folder, the editor on it, and the save; or, with
/// --from TEXT, the save of TEXT. Messages and findings go to standard error,
/// the question to the terminal. After an interruption by signal N, returns
/// 128 + N, which ExitProcess turns into the end by that signal.
int RunDelvoxEdit(platform::System& system, platform::SaveFiles& files, platform::EditSession& session, int argc,
                  const char* const* argv);

}  // namespace delvox::edit
