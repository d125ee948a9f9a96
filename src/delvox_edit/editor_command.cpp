// Choosing and running the editor as git does (its run-command's shell
// metacharacters decide whether a shell is needed).
#include "delvox_edit/editor_command.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace delvox::edit {

namespace {

constexpr std::string_view kBlanks = " \t\n";
// A command without these is a program name alone: no shell needed, and none
// of its quirks.
constexpr std::string_view kShellMetacharacters = "|&;<>()$`\\\"' \t\n*?[#~=%";

bool Blank(std::string_view value) { return value.find_first_not_of(kBlanks) == std::string_view::npos; }

// Editors known to open a file at a line given as +LINE before it.
constexpr std::array<std::string_view, 22> kLineEditors = {
    "vi",    "vim",   "nvim",        "gvim",   "view",  "ex",  "nvi", "elvis", "vile", "nano", "pico",
    "rnano", "emacs", "emacsclient", "xemacs", "micro", "joe", "jed", "mg",    "ne",   "kak",  "jove",
};

/// The first word of a command, without quotes around it.
std::string_view FirstWord(std::string_view command) {
  command.remove_prefix(std::min(command.find_first_not_of(kBlanks), command.size()));
  if (!command.empty() && (command[0] == '"' || command[0] == '\'')) {
    const std::size_t close = command.find(command[0], 1);
    return command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  }
  return command.substr(0, command.find_first_of(kBlanks));
}

}  // namespace

std::string ChooseEditor(const std::optional<std::string>& visual, const std::optional<std::string>& editor,
                         platform::CommandStyle style) {
  if (visual && !Blank(*visual)) return *visual;
  if (editor && !Blank(*editor)) return *editor;
  return style == platform::CommandStyle::kWindows ? "notepad" : "vi";
}

bool TakesLineArgument(std::string_view command, platform::CommandStyle style) {
  std::string_view name = FirstWord(command);
  const std::string_view separators = style == platform::CommandStyle::kWindows ? "\\/" : "/";
  if (const std::size_t last = name.find_last_of(separators); last != std::string_view::npos) {
    name.remove_prefix(last + 1);
  }
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (style == platform::CommandStyle::kWindows && lower.ends_with(".exe")) lower.resize(lower.size() - 4);
  return std::find(kLineEditors.begin(), kLineEditors.end(), lower) != kLineEditors.end();
}

std::vector<std::string> EditorWords(std::string_view command, const std::string& path, std::uint64_t line,
                                     platform::CommandStyle style) {
  std::vector<std::string> words;
  if (style == platform::CommandStyle::kPosix &&
      command.find_first_of(kShellMetacharacters) != std::string_view::npos) {
    // The shell divides the user's command; "$@" hands on the path (and the
    // line) exactly as they are, whatever bytes they hold. The command is
    // also $0, which names it in the shell's own messages.
    words = {"/bin/sh", "-c", std::string(command) + " \"$@\"", std::string(command)};
  } else {
    words = {std::string(command)};
  }
  if (line != 0 && TakesLineArgument(command, style)) {
    std::string at = "+";
    at += std::to_string(line);
    words.push_back(at);
  }
  words.push_back(path);
  return words;
}

std::string CommandWord(std::string_view name, platform::CommandStyle style) {
  std::string word = name.starts_with('-') ? "./" + std::string(name) : std::string(name);
  const bool posix = style == platform::CommandStyle::kPosix;
  // What each shell reads as it stands, whatever the context.
  const std::string_view plain = posix ? "-_./:@%+=," : "-_./:\\@+~#$[]{}'`";
  const bool special = word.empty() || std::any_of(word.begin(), word.end(), [&](char c) {
                         return !std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80 &&
                                plain.find(c) == std::string_view::npos;
                       });
  if (!special) return word;
  if (!posix) return '"' + word + '"';
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string EditorEnding(const platform::ProgramRun& run) {
  switch (run.ending) {
    case platform::ProgramRun::Ending::kExit:
      return "exit status " + std::to_string(run.status);
    case platform::ProgramRun::Ending::kSignal:
      return "signal " + std::to_string(run.status);
    case platform::ProgramRun::Ending::kException: {
      // As Windows shows an exception's status: eight upper-case digits.
      char code[8];
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto value = static_cast<std::uint32_t>(run.status);
      for (int i = 0; i < 8; ++i) code[i] = kDigits[(value >> (28 - 4 * i)) & 15];
      return "ended by exception 0x" + std::string(code, 8);
    }
  }
  return {};
}

}  // namespace delvox::edit
