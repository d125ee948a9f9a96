// Tests of the editor's choice and of the words that run it.
#include "delvox_edit/editor_command.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace delvox::edit {
namespace {

using platform::CommandStyle;

// One pair of settings and the editor expected under each style; the two expectations differ only
// where neither setting counts, since the fallback is vi on POSIX and notepad on Windows.
struct ChoiceCase {
  const char* name;
  std::optional<std::string> visual;
  std::optional<std::string> editor;
  std::string posix;
  std::string windows;
};

// googletest finds this overload by argument-dependent lookup and prints a failing case by its
// name alone instead of its fields.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class EditorChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(EditorChoice, IsVisualThenEditorThenTheSystemsOwn) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ChooseEditor(c.visual, c.editor, CommandStyle::kPosix), c.posix);
  EXPECT_EQ(ChooseEditor(c.visual, c.editor, CommandStyle::kWindows), c.windows);
}

// An empty or all-blank value counts as unset because Blank finds no character outside space, tab
// and newline: in EmptyVisualIsUnset VISUAL is skipped for EDITOR's nano, and in
// BlankEditorIsUnset both settings fall through to the style's fallback.
INSTANTIATE_TEST_SUITE_P(Settings, EditorChoice,
                         ::testing::Values(ChoiceCase{"NeitherSet", std::nullopt, std::nullopt, "vi", "notepad"},
                                           ChoiceCase{"EditorOnly", std::nullopt, "nano", "nano", "nano"},
                                           ChoiceCase{"VisualWins", "code --wait", "nano", "code --wait",
                                                      "code --wait"},
                                           ChoiceCase{"EmptyVisualIsUnset", "", "nano", "nano", "nano"},
                                           ChoiceCase{"BlankEditorIsUnset", std::nullopt, " \t", "vi", "notepad"}),
                         test::ByName());

// The expected words stop before the path; the test appends the path itself, so every case checks
// that it travels last and as one word.
struct WordsCase {
  const char* name;
  std::string command;
  std::uint64_t line;
  std::vector<std::string> posix;
  std::vector<std::string> windows;
};

void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

class EditorWordsAre : public ::testing::TestWithParam<WordsCase> {};

// The path always travels as one word of its own: a text path with blanks,
// quotes or a $ is never read by a shell.
TEST_P(EditorWordsAre, TheCommandThenTheLineThenThePath) {
  const WordsCase& c = GetParam();
  // A single quote, double quotes and a $ in one path: were the path ever spliced into the shell's
  // text it would split or expand, so equality here shows it passes as one argument with its bytes
  // unchanged.
  const std::string path = "/tmp/it's \"my\" $HOME.txt";
  std::vector<std::string> posix = c.posix;
  posix.push_back(path);
  std::vector<std::string> windows = c.windows;
  windows.push_back(path);
  EXPECT_EQ(EditorWords(c.command, path, c.line, CommandStyle::kPosix), posix);
  EXPECT_EQ(EditorWords(c.command, path, c.line, CommandStyle::kWindows), windows);
}

// A blank is among the shell metacharacters, so "emacs -nw" goes through /bin/sh -c with the
// command repeated as $0, and +3 still follows because the first word is emacs. In
// QuotedPathWithBlanks the quotes are stripped from the first word and the name after the last '/'
// is vim, so +2 is added. MetacharacterWithoutBlank shows that ';' alone is enough for the shell;
// on Windows the command always stays one word.
INSTANTIATE_TEST_SUITE_P(
    Commands, EditorWordsAre,
    ::testing::Values(WordsCase{"PlainNameRunsDirectly", "vi", 0, {"vi"}, {"vi"}},
                      WordsCase{"PathRunsDirectly", "/usr/bin/nano", 0, {"/usr/bin/nano"}, {"/usr/bin/nano"}},
                      WordsCase{"LineForVim", "vim", 7, {"vim", "+7"}, {"vim", "+7"}},
                      WordsCase{"NoLineForAnUnknownEditor", "ed", 7, {"ed"}, {"ed"}},
                      WordsCase{"ArgumentsGoThroughTheShell",
                                "code --wait",
                                7,
                                {"/bin/sh", "-c", "code --wait \"$@\"", "code --wait"},
                                {"code --wait"}},
                      WordsCase{"LineAfterTheShellsWords",
                                "emacs -nw",
                                3,
                                {"/bin/sh", "-c", "emacs -nw \"$@\"", "emacs -nw", "+3"},
                                {"emacs -nw", "+3"}},
                      WordsCase{"QuotedPathWithBlanks",
                                "'/opt/my editors/vim' -f",
                                2,
                                {"/bin/sh", "-c", "'/opt/my editors/vim' -f \"$@\"", "'/opt/my editors/vim' -f", "+2"},
                                {"'/opt/my editors/vim' -f", "+2"}},
                      WordsCase{"MetacharacterWithoutBlank",
                                "EDIT=1;vi",
                                0,
                                {"/bin/sh", "-c", "EDIT=1;vi \"$@\"", "EDIT=1;vi"},
                                {"EDIT=1;vi"}}),
    test::ByName());

struct LineCase {
  const char* name;
  std::string command;
  bool posix;
  bool windows;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineArgument : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineArgument, IsForEditorsThatTakeIt) {
  const LineCase& c = GetParam();
  EXPECT_EQ(TakesLineArgument(c.command, CommandStyle::kPosix), c.posix);
  EXPECT_EQ(TakesLineArgument(c.command, CommandStyle::kWindows), c.windows);
}

// Only the name after the last separator counts, lower-cased: in WindowsPathAndExe POSIX splits
// only at '/', so the whole "c:\tools\vim.exe" matches nothing, while Windows splits at the
// backslash and drops ".exe" to reach vim. In VimInAFolderNamedLikeAnother the folder named vim is
// cut off and ed is not in the list.
INSTANTIATE_TEST_SUITE_P(Editors, LineArgument,
                         ::testing::Values(LineCase{"Vi", "vi", true, true}, LineCase{"Nvim", "nvim", true, true},
                                           LineCase{"NanoByPath", "/usr/bin/nano -w", true, true},
                                           LineCase{"Micro", "micro", true, true},
                                           LineCase{"EmacsClient", "emacsclient -t", true, true},
                                           LineCase{"Code", "code --wait", false, false},
                                           LineCase{"Notepad", "notepad", false, false},
                                           LineCase{"WindowsPathAndExe", "C:\\Tools\\VIM.EXE", false, true},
                                           LineCase{"VimInAFolderNamedLikeAnother", "/opt/vim/ed", false, false},
                                           LineCase{"LeadingBlanks", "  vim", true, true}),
                         test::ByName());

struct WordCase {
  const char* name;
  std::string file;
  std::string posix;
  std::string windows;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class CommandWords : public ::testing::TestWithParam<WordCase> {};

// A name in a suggested command pastes into the user's shell as that one
// name: nothing cut at a blank, expanded, or taken for an option.
TEST_P(CommandWords, PasteAsTheOneName) {
  const WordCase& c = GetParam();
  EXPECT_EQ(CommandWord(c.file, CommandStyle::kPosix), c.posix);
  EXPECT_EQ(CommandWord(c.file, CommandStyle::kWindows), c.windows);
}

// Each style has its own plain characters: POSIX quotes a name holding ', $ or a backslash,
// writing an inner quote as '\'' to close, escape and reopen the quoting, while Windows leaves ',
// $ and backslash as they are but quotes a blank, & or *. Bytes from 0x80 up, as in Utf8, are
// never special, and a leading '-' gets "./" before it under both styles.
INSTANTIATE_TEST_SUITE_P(
    Names, CommandWords,
    ::testing::Values(WordCase{"Plain", "dir/t-1_2.txt", "dir/t-1_2.txt", "dir/t-1_2.txt"},
                      WordCase{"Blank", "my text.txt", "'my text.txt'", "\"my text.txt\""},
                      WordCase{"Quote", "it's.txt", "'it'\\''s.txt'", "it's.txt"},
                      WordCase{"Dollar", "$HOME.txt", "'$HOME.txt'", "$HOME.txt"},
                      WordCase{"Ampersand", "a&b.txt", "'a&b.txt'", "\"a&b.txt\""},
                      WordCase{"Star", "*.txt", "'*.txt'", "\"*.txt\""},
                      WordCase{"Dash", "-x.txt", "./-x.txt", "./-x.txt"},
                      WordCase{"Utf8", "d\xC3\xA9j\xC3\xA0.txt", "d\xC3\xA9j\xC3\xA0.txt", "d\xC3\xA9j\xC3\xA0.txt"},
                      WordCase{"WindowsPath", "C:\\Users\\t.txt", "'C:\\Users\\t.txt'", "C:\\Users\\t.txt"}),
    test::ByName());

}  // namespace
}  // namespace delvox::edit
