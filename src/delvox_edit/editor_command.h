// The editor a user has chosen, and the words that run it on a text: as git
// runs its editor, so that EDITOR="code --wait", an editor path with blanks
// and a text path with blanks or quotes all work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace delvox::edit {

/// VISUAL, else EDITOR, else vi (notepad on Windows); a value that is empty
/// or only blanks counts as not set.
std::string ChooseEditor(const std::optional<std::string>& visual, const std::optional<std::string>& editor,
                         platform::CommandStyle style);

/// Whether the editor's first word names one that takes +LINE before a file
/// to open it at that line (vi, vim, nvim, nano, emacs, micro, ...).
bool TakesLineArgument(std::string_view command, platform::CommandStyle style);

/// The words that run command on path, for RunAndWait; line (from 1) adds
/// "+LINE" before the path for an editor that takes it, 0 adds nothing. On
/// POSIX a command with a shell metacharacter or a blank runs through
/// /bin/sh -c 'COMMAND "$@"', the path always a separate argument, never
/// part of the shell's text; any other command runs directly. On Windows the
/// command is the command line as it stands.
std::vector<std::string> EditorWords(std::string_view command, const std::string& path, std::uint64_t line,
                                     platform::CommandStyle style);

/// A file's name as a user pastes it into a command line of that style:
/// as it stands when nothing in it is special; otherwise, on POSIX, in single
/// quotes (a quote inside as '\''), on Windows in double quotes. A name
/// that starts with '-' gets "./" before it, so that no program takes it
/// for an option.
std::string CommandWord(std::string_view name, platform::CommandStyle style);

/// How an editor that failed ended, for a message: "exit status 3",
/// "signal 9", or "ended by exception 0xC0000005" (Windows).
std::string EditorEnding(const platform::ProgramRun& run);

}  // namespace delvox::edit
