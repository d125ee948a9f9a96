// Tests of delvox-edit's session through the in-memory system: scripted
// editors, the question on the terminal, the refusals before the editor
// opens, --from, a second session, interruptions at every step, and every
// I/O call of a session failed or cut short in turn.
#include "delvox_edit/edit_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "delvox_check/text_report.h"
#include "error_codes.h"
#include "input/source_line_reader.h"
#include "test_support.h"

namespace delvox::edit {
namespace {

using platform::ProgramRun;
using test::Call;
using test::FakeSystem;
using test::Native;
using test::Records;
using Editor = std::function<ProgramRun(FakeSystem&, const std::vector<std::string>&)>;

const std::string kRecords = "dir/data.uns";
const std::string kLock = "dir/data.uns.delvox-edit";
const std::string kFolder = "/tmp/delvox-edit-1";
const std::string kText = platform::JoinPath(kFolder, "data.uns.txt");
const std::string kOld = Records({100, 105, 95, 95});  // "100\n5\n-10\n0\n"
const std::string kEdited = "100\n5\n-11\n0\n";
const std::string kNew = Records({100, 105, 94, 94});

struct Result {
  int status;
  std::string err;
};

Result RunEdit(FakeSystem& system, const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"delvox-edit"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int status = RunDelvoxEdit(system, system, system, static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(system.out, "") << "nothing on standard output";
  return {status, system.err};
}

/// dir/data.uns, the user's own, and vi as the editor on every system.
FakeSystem WithRecords() {
  FakeSystem system;
  system.folders.insert("dir");
  system.files[kRecords] = kOld;
  system.meta[kRecords].owner = 1000;
  system.meta[kRecords].group = 1000;
  system.environment["EDITOR"] = "vi";
  return system;
}

/// An editor that puts these bytes in the text (the last word), ending with
/// status.
Editor Writes(std::string text, int status = 0) {
  return [text, status](FakeSystem& system, const std::vector<std::string>& words) {
    system.files[words.back()] = text;
    system.Touch(words.back());
    return ProgramRun{{}, ProgramRun::Ending::kExit, status};
  };
}

/// The files whose names hold this.
std::vector<std::string> FilesWith(const FakeSystem& system, const std::string& part) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : system.files) {
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(DelvoxEdit, AGoodEditIsSavedAndTheTextRemoved) {
  FakeSystem system = WithRecords();
  system.environment["EDITOR"] = "vim";
  std::string seen;
  system.run = [&seen](FakeSystem& s, const std::vector<std::string>& words) {
    seen = s.files[words.back()];
    EXPECT_TRUE(s.held_locks.contains(kLock)) << "the session holds its lock while the editor runs";
    s.files[words.back()] = kEdited;
    // An editor's backup and swap file go with the folder.
    s.files[words.back() + "~"] = "backup";
    s.files[kFolder + "/.data.uns.txt.swp"] = "swap";
    return ProgramRun{};
  };
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(seen, Native("100\n5\n-10\n0\n")) << "the editor sees delvox-text's text";
  EXPECT_EQ(system.runs, (std::vector<std::vector<std::string>>{{"vim", kText}}));
  EXPECT_EQ(system.files[kRecords], kNew);
  EXPECT_EQ(FilesWith(system, "/tmp/"), std::vector<std::string>{});
  EXPECT_FALSE(system.folders.contains(kFolder));
  EXPECT_TRUE(system.held_locks.empty());
  EXPECT_EQ(system.OpenFiles(), 0u);
}

TEST(DelvoxEdit, TheTextIsPrivate) {
  FakeSystem system = WithRecords();
  std::uint32_t mode = 0;
  system.run = [&mode](FakeSystem& s, const std::vector<std::string>& words) {
    mode = s.meta[words.back()].mode;
    return ProgramRun{};
  };
  RunEdit(system, {kRecords});
  EXPECT_EQ(mode, 0600u);
}

TEST(DelvoxEdit, VisualThenEditorThenTheSystemsOwn) {
  FakeSystem system = WithRecords();
  system.environment["EDITOR"] = "nano";
  system.environment["VISUAL"] = "code --wait";
  RunEdit(system, {kRecords});
  ASSERT_EQ(system.runs.size(), 1u);
  const bool posix = platform::NativeCommandStyle() == platform::CommandStyle::kPosix;
  EXPECT_EQ(system.runs[0][posix ? 2 : 0], posix ? "code --wait \"$@\"" : "code --wait");
  FakeSystem plain = WithRecords();
  plain.environment.clear();
  RunEdit(plain, {kRecords});
  EXPECT_EQ(plain.runs, (std::vector<std::vector<std::string>>{{posix ? "vi" : "notepad", kText}}));
}

struct EndCase {
  const char* name;
  Editor editor;
  int status;
  std::string err;
  /// What stays of the private folder: nothing, the text, or the folder.
  enum class Stays { kNothing, kKeptText, kKeptFolder } stays;
  std::string records;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class SessionEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEnd, SaysWhatBecameOfTheRecordsAndTheText) {
  const EndCase& c = GetParam();
  FakeSystem system = WithRecords();
  system.run = c.editor;
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, Native(c.err));
  EXPECT_EQ(system.files.contains(kText), c.stays == EndCase::Stays::kKeptText);
  EXPECT_EQ(system.folders.contains(kFolder), c.stays != EndCase::Stays::kNothing);
  EXPECT_EQ(system.files[kRecords], c.records);
  EXPECT_EQ(FilesWith(system, ".delvox-edit"), std::vector<std::string>{});
  EXPECT_EQ(system.OpenFiles(), 0u);
}

using Stays = EndCase::Stays;

INSTANTIATE_TEST_SUITE_P(Editors, SessionEnd,
                         ::testing::Values(
                             EndCase{"LeftAlone", nullptr, 0, "delvox-edit: no changes made to dir/data.uns\n",
                                     Stays::kNothing, kOld},
                             // An editor that writes the same bytes back changes nothing either.
                             EndCase{"SavedUnchanged", Writes(Native("100\n5\n-10\n0\n")), 0,
                                     "delvox-edit: no changes made to dir/data.uns\n", Stays::kNothing, kOld},
                             EndCase{"ExitsWithOne", Writes("1\n", 1), 1,
                                     "delvox-edit: the editor 'vi' failed (exit status 1); dir/data.uns is unchanged; "
                                     "your text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, kOld},
                             EndCase{"KilledBySignal",
                                     [](FakeSystem&, const std::vector<std::string>&) {
                                       return ProgramRun{{}, ProgramRun::Ending::kSignal, 9};
                                     },
                                     1,
                                     "delvox-edit: the editor 'vi' failed (signal 9); dir/data.uns is unchanged; your "
                                     "text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, kOld},
                             EndCase{
                                 "EndedByAnException",
                                 [](FakeSystem&, const std::vector<std::string>&) {
                                   return ProgramRun{{}, ProgramRun::Ending::kException, static_cast<int>(0xC0000005u)};
                                 },
                                 1,
                                 "delvox-edit: the editor 'vi' failed (ended by exception 0xC0000005); dir/data.uns is "
                                 "unchanged; your "
                                 "text is kept at " +
                                     kText + "\n",
                                 Stays::kKeptText, kOld},
                             EndCase{"CannotStart",
                                     [](FakeSystem&, const std::vector<std::string>&) {
                                       return ProgramRun{{kFileNotFound, kFileNotFound}, ProgramRun::Ending::kExit, 0};
                                     },
                                     1,
                                     "delvox-edit: cannot run the editor 'vi': " + test::ErrorWords(kFileNotFound) +
                                         "; dir/data.uns is unchanged\n",
                                     Stays::kNothing, kOld},
                             // Nothing is said to be kept where nothing is.
                             EndCase{"RemovesTheText",
                                     [](FakeSystem& s, const std::vector<std::string>& words) {
                                       s.files.erase(words.back());
                                       s.files[kFolder + "/.data.uns.txt.swp"] = "swap";
                                       return ProgramRun{};
                                     },
                                     1,
                                     "delvox-edit: the text " + kText +
                                         " cannot be read: " + test::ErrorWords(kFileNotFound) +
                                         "; dir/data.uns is unchanged; its folder " + kFolder + " is kept\n",
                                     Stays::kKeptFolder, kOld},
                             EndCase{"BreaksALineWithoutATerminal", Writes("100\n5\n-1O\n0\n"), 1,
                                     kText + ":3:3: error: '-1O' is not a number: 'O' cannot follow the digits\n" +
                                         kText +
                                         ": delvox stops at line 3 and keeps 2 records; 1 line fails in all\n"
                                         "delvox-edit: dir/data.uns is unchanged; your text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, kOld},
                             // delvox would take these, but not as they were surely meant.
                             EndCase{"CrOnlyLineEndsWithoutATerminal", Writes("100\r105\r"), 1,
                                     kText +
                                         ":1:4: note: the text has CRs but no LF: delvox reads it as one line, without "
                                         "its CRs (classic Mac "
                                         "line ends); save it with LF or CR LF line ends\n"
                                         "delvox-edit: the text converts, but maybe not as meant (see the note); "
                                         "--accept-notes saves such "
                                         "a text; dir/data.uns is unchanged; your text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, kOld},
                             EndCase{"BytesAfterTheEndOfTextMark", Writes("100\n5\n\x1A-10\n0\n"), 1,
                                     kText +
                                         ":3:1: note: the text ends at this end-of-text mark (0x1A); delvox ignores "
                                         "the bytes after it\n"
                                         "delvox-edit: the text converts, but maybe not as meant (see the note); "
                                         "--accept-notes saves such "
                                         "a text; dir/data.uns is unchanged; your text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, kOld},
                             // A text of one line without a note is saved at once.
                             EndCase{"OneLine", Writes("7\n"), 0, "", Stays::kNothing, Records({7})},
                             EndCase{"ChangesTheRecordsUnderneath",
                                     [](FakeSystem& s, const std::vector<std::string>& words) {
                                       s.files[words.back()] = "1\n";
                                       s.files[kRecords] = Records({5});
                                       return ProgramRun{};
                                     },
                                     1,
                                     "delvox-edit: dir/data.uns changed while you edited it; your text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, Records({5})},
                             EndCase{"ChangesItsModeUnderneath",
                                     [](FakeSystem& s, const std::vector<std::string>& words) {
                                       s.files[words.back()] = "1\n";
                                       s.meta[kRecords].mode = 0600;
                                       s.Change(kRecords);
                                       return ProgramRun{};
                                     },
                                     1,
                                     "delvox-edit: dir/data.uns changed while you edited it; your text is kept at " +
                                         kText + "\n",
                                     Stays::kKeptText, kOld}),
                         test::ByName());

TEST(DelvoxEdit, AcceptNotesSavesATextWithANote) {
  FakeSystem system = WithRecords();
  system.run = Writes("100\r105\r");
  const Result result = RunEdit(system, {"--accept-notes", kRecords});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(system.files[kRecords], Records({100105}));
}

// The command that tells every finding names only a text that is still
// there to check: not standard input, which is gone once read.
TEST(DelvoxEdit, ManyFindingsOfStandardInputPointToNoNameThatIsGone) {
  std::string text = "1\n";
  for (int line = 2; line <= 30; ++line) text += "x\n";
  FakeSystem piped = WithRecords();
  piped.in = text;
  const Result from_input = RunEdit(piped, {"--from", "-", kRecords});
  EXPECT_EQ(from_input.status, 1);
  EXPECT_NE(from_input.err.find(Native(
                "delvox-edit: 19 more lines fail after line 11; delvox-check on the same text tells them all\n")),
            std::string::npos)
      << from_input.err;
  FakeSystem named = WithRecords();
  named.files["t.txt"] = text;
  const Result from_file = RunEdit(named, {"--from", "t.txt", kRecords});
  EXPECT_NE(
      from_file.err.find(Native("delvox-edit: 19 more lines fail after line 11; delvox-check t.txt tells them all\n")),
      std::string::npos)
      << from_file.err;
  // A name that a shell would cut or expand is given as it pastes.
  FakeSystem blank = WithRecords();
  blank.files["my text.txt"] = text;
  const Result from_blank = RunEdit(blank, {"--from", "my text.txt", kRecords});
  const std::string quoted = platform::NativeCommandStyle() == platform::CommandStyle::kPosix
                                 ? "delvox-check 'my text.txt' tells them all"
                                 : "delvox-check \"my text.txt\" tells them all";
  EXPECT_NE(from_blank.err.find(quoted), std::string::npos) << from_blank.err;
}

// Findings before the question are capped as delvox-check -m caps them.
TEST(DelvoxEdit, ManyFindingsAreCapped) {
  FakeSystem system = WithRecords();
  std::string text = "1\n";
  for (int line = 2; line <= 30; ++line) text += "x\n";
  system.run = Writes(text);
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 1);
  std::size_t errors = 0;
  for (std::size_t at = result.err.find(": error: "); at != std::string::npos;
       at = result.err.find(": error: ", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 10u);
  EXPECT_TRUE(result.err.ends_with(
      Native(kText +
             ": delvox stops at line 2 and keeps 1 record; 10 lines fail up to line 11, and the lines after it are not "
             "checked\ndelvox-edit: 19 more lines fail after line 11; delvox-check " +
             kText + " tells them all\ndelvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n")))
      << result.err;
}

// --totals: the editor sees each record's value, and a line changed changes
// that record alone. Lines that only a text of totals refuses are found,
// counted and pointed to as delvox-check --totals finds them.
TEST(DelvoxEdit, TotalsAreEditedAndCheckedAsTotals) {
  FakeSystem system = WithRecords();
  std::string seen;
  system.run = [&seen](FakeSystem& s, const std::vector<std::string>& words) {
    seen = s.files[words.back()];
    s.files[words.back()] = "100\n105\n1234\n95\n";
    return ProgramRun{};
  };
  const Result saved = RunEdit(system, {"--totals", kRecords});
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.err, "");
  EXPECT_EQ(seen, Native("100\n105\n95\n95\n"));
  EXPECT_EQ(system.files[kRecords], Records({100, 105, 1234, 95}));

  FakeSystem refused = WithRecords();
  std::string text = "1\n";
  for (int line = 2; line <= 30; ++line) text += line % 2 == 0 ? "-1\n" : "4294967296\n";
  refused.run = Writes(text);
  const Result result = RunEdit(refused, {"--totals", kRecords});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(refused.files[kRecords], kOld);
  EXPECT_TRUE(result.err.ends_with(
      Native(kText +
             ": the totals stop at line 2, after 1 record; 10 lines fail up to line 11, and the lines after it are "
             "not checked\ndelvox-edit: 19 more lines fail after line 11; delvox-check --totals " +
             kText + " tells them all\ndelvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n")))
      << result.err;
}

struct QuestionCase {
  const char* name;
  std::string text;  // of the editor's first run; the second mends it
  std::string typed;
  int status;
  std::size_t editor_runs;
  std::string records;
  bool text_kept;
  std::string last_message;
};

void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.name; }

class Question : public ::testing::TestWithParam<QuestionCase> {};

// On the terminal, whatever standard input and error are: the findings on
// standard error, the question on the terminal.
TEST_P(Question, OnTheTerminalLetsTheUserChoose) {
  const QuestionCase& c = GetParam();
  FakeSystem system = WithRecords();
  system.terminal = true;
  system.typed = c.typed;
  system.environment["TERM"] = "xterm";
  const std::string first = c.text;
  system.run = [first](FakeSystem& s, const std::vector<std::string>& words) {
    s.files[words.back()] = s.runs.size() == 1 ? first : kEdited;
    return ProgramRun{};
  };
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, c.status);
  ASSERT_EQ(system.runs.size(), c.editor_runs);
  if (c.editor_runs == 2 && first.find("-1O") != std::string::npos) {
    EXPECT_EQ(system.runs[1], (std::vector<std::string>{"vi", "+3", kText})) << "again at the first bad line";
  }
  EXPECT_EQ(system.files[kRecords], c.records);
  EXPECT_EQ(system.files.contains(kText), c.text_kept);
  const bool noted = first.find('\n') == std::string::npos;
  const std::string question(noted ? kNotedQuestion : kQuestion);
  EXPECT_EQ(result.err.find(question), std::string::npos) << "the question is not on standard error";
  EXPECT_NE(system.tty.find(question), std::string::npos) << system.tty;
  EXPECT_TRUE(result.err.ends_with(Native(c.last_message))) << result.err;
}

const std::string kBroken = "100\n5\n-1O\n0\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, Question,
    ::testing::Values(QuestionCase{"EditAgainThenFix", kBroken, "e\n", 0, 2, kNew, false, "in all\n"},
                      QuestionCase{"Keep", kBroken, "k\n", 1, 1, kOld, true,
                                   "delvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n"},
                      QuestionCase{"Discard", kBroken, "d\n", 1, 1, kOld, false,
                                   "delvox-edit: changes discarded; dir/data.uns is unchanged\n"},
                      QuestionCase{"AskedAgainAfterAnotherAnswer", kBroken, "yes\r\n  D\r\n", 1, 1, kOld, false,
                                   "delvox-edit: changes discarded; dir/data.uns is unchanged\n"},
                      // Save is offered only for a text that converts.
                      QuestionCase{"SaveIsNoAnswerToARefusal", kBroken, "s\nk\n", 1, 1, kOld, true,
                                   "delvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n"},
                      // The end of the input keeps the text: nothing is lost.
                      QuestionCase{"NoAnswer", kBroken, "", 1, 1, kOld, true,
                                   "delvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n"},
                      QuestionCase{"SaveANotedTextAnyway", "100\r105\r", "s\n", 0, 1, Records({100105}), false,
                                   "line ends\n"},
                      QuestionCase{"EditANotedTextAgain", "100\r105\r", "e\n", 0, 2, kNew, false, "line ends\n"}),
    test::ByName());

// A console ends an answer with CR LF, a raw terminal with CR alone: either
// way one answer is one line, and an answer that is none asks once again.
TEST(DelvoxEdit, AnAnswerIsOneLineWhateverItsEnd) {
  for (const std::string& typed :
       {std::string("yes\r\n  D\r\n"), std::string("yes\r  D\r"), std::string("yes\n  D\n")}) {
    FakeSystem system = WithRecords();
    system.terminal = true;
    system.typed = typed;
    system.run = Writes(kBroken);
    EXPECT_EQ(RunEdit(system, {kRecords}).status, 1);
    std::size_t asked = 0;
    for (std::size_t at = system.tty.find(kQuestion); at != std::string::npos;
         at = system.tty.find(kQuestion, at + 1)) {
      ++asked;
    }
    EXPECT_EQ(asked, 2u) << test::Visible(typed);
    EXPECT_FALSE(system.files.contains(kText)) << "discarded";
  }
}

// As git does it: a hint on the terminal while the editor runs, for an
// editor that opens a window elsewhere; erased when it returns.
TEST(DelvoxEdit, AHintOnTheTerminalWhileTheEditorRuns) {
  for (const char* term : {"xterm", "dumb"}) {
    FakeSystem system = WithRecords();
    system.terminal = true;
    system.environment["TERM"] = term;
    std::string shown;
    system.run = [&shown](FakeSystem& s, const std::vector<std::string>&) {
      shown = s.tty;
      return ProgramRun{};
    };
    RunEdit(system, {kRecords});
    const std::string hint = "hint: Waiting for your editor to close the file...";
    const bool dumb = std::string(term) == "dumb";
    EXPECT_EQ(shown, hint + (dumb ? "\n" : " ")) << term;
    EXPECT_EQ(system.tty, shown + (dumb ? "" : "\r\x1B[K")) << term;
  }
}

TEST(DelvoxEdit, AMissingRecordFileStartsEmptyAndAGoodTextCreatesIt) {
  FakeSystem system;
  system.umask = 022;
  std::string seen = "unset";
  system.run = [&seen](FakeSystem& s, const std::vector<std::string>& words) {
    seen = s.files[words.back()];
    s.files[words.back()] = "7\n";
    return ProgramRun{};
  };
  const Result result = RunEdit(system, {"new.uns"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(system.files["new.uns"], Records({7}));
  EXPECT_EQ(system.meta["new.uns"].mode, 0644u);

  FakeSystem untouched;
  EXPECT_EQ(RunEdit(untouched, {"new.uns"}).err, Native("delvox-edit: no changes made to new.uns\n"));
  EXPECT_FALSE(untouched.files.contains("new.uns"));
  EXPECT_FALSE(untouched.files.contains("new.uns.delvox-edit"));
}

struct RefusalCase {
  const char* name;
  void (*prepare)(FakeSystem&);
  std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedBeforeTheEditor : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedBeforeTheEditor, ChangesNothing) {
  FakeSystem system = WithRecords();
  GetParam().prepare(system);
  const auto files = system.files;
  const FakeSystem::FileMeta lock_meta = system.meta[kLock];
  const auto folders = system.folders;
  const auto links = system.symbolic_links;
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Native(GetParam().err));
  EXPECT_TRUE(system.runs.empty());
  EXPECT_EQ(system.files, files);
  EXPECT_EQ(system.meta[kLock], lock_meta) << "what is at the lock's name stays as it was";
  EXPECT_EQ(system.folders, folders) << "no private folder";
  EXPECT_EQ(system.symbolic_links, links);
}

/// A file at the lock's name, owned by owner (the user's own is 1000).
void LockFile(FakeSystem& system, const std::string& bytes, std::uint32_t owner = 1000) {
  system.files[kLock] = bytes;
  system.meta[kLock].owner = owner;
  system.meta[kLock].number = 77;
}

std::string InTheWay(const std::string& reason) {
  return "delvox-edit: " + kLock + " is in the way: editing dir/data.uns takes its lock under that name, and " +
         reason + ", which no session of delvox-edit leaves; move it elsewhere, then try again; nothing is changed\n";
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedBeforeTheEditor,
    ::testing::Values(
        RefusalCase{"Fifo", [](FakeSystem& s) { s.meta[kRecords].not_regular = true; },
                    "delvox-edit: dir/data.uns: not a regular file; nothing is changed\n"},
        RefusalCase{"OddSize", [](FakeSystem& s) { s.files[kRecords] += "\x07"; },
                    "delvox-edit: dir/data.uns: 1 byte after the last whole record; a record is 4 bytes; nothing is "
                    "changed\n"},
        RefusalCase{"HardLink", [](FakeSystem& s) { s.meta[kRecords].links = 3; },
                    "delvox-edit: dir/data.uns: it has other hard links, which would keep the old records; edit a "
                    "copy; nothing is changed\n"},
        RefusalCase{"ReadOnly", [](FakeSystem& s) { s.meta[kRecords].mode = 0444; },
                    "delvox-edit: dir/data.uns: it is read-only for you; make it writable to edit it; nothing is "
                    "changed\n"},
        // Not the permissions but the system (a read-only mount, an
        // immutable file): its own words, not advice the user cannot follow.
        RefusalCase{
            "NotWritableForAnotherReason", [](FakeSystem& s) { s.unwritable[kRecords] = platform::kErrnoBase + 30; },
            "delvox-edit: dir/data.uns: error " + std::to_string(platform::kErrnoBase + 30) + "; nothing is changed\n"},
        RefusalCase{"MountOfItsOwn", [](FakeSystem& s) { s.mount_points.insert(kRecords); },
                    "delvox-edit: dir/data.uns: it is a mount of its own, which cannot be replaced; edit a copy; "
                    "nothing is changed\n"},
        RefusalCase{"ClosedFolder", [](FakeSystem& s) { s.closed_folders.insert("dir"); },
                    "delvox-edit: cannot take the lock " + kLock + ", which replacing dir/data.uns whole needs: " +
                        test::ErrorWords(kFileAccessDenied) + "; nothing is changed\n"},
        // Whatever is at the lock's name and is not what a session leaves
        // (each kind is in the lock's own table, record_save_test.cpp): the
        // session ends before the editor with the lock's words.
        RefusalCase{"LockIsASymbolicLink", [](FakeSystem& s) { s.symbolic_links[kLock] = "data.uns"; },
                    InTheWay("it is a symbolic link")},
        RefusalCase{"LockHoldsBytes", [](FakeSystem& s) { LockFile(s, Records({1})); },
                    InTheWay("it holds bytes, and a lock holds none")},
        RefusalCase{"AnotherSession",
                    [](FakeSystem& s) {
                      s.files[kLock] = "";
                      s.held_locks.insert(kLock);
                    },
                    "delvox-edit: dir/data.uns is being edited in another session, the one that holds " + kLock +
                        " open; end that one, then try again; nothing is changed\n"},
        RefusalCase{"AnotherOwnersFile",
                    [](FakeSystem& s) {
                      s.meta[kRecords].owner = 12345;
                      s.meta[kRecords].mode = 0666;
                    },
                    "delvox-edit: dir/data.uns: a new file in its place would not keep what it has (owner 12345 would "
                    "become 1000); edit it as its owner, or edit a copy; nothing is changed\n"},
        RefusalCase{"StandardOutputIsTheRecords", [](FakeSystem& s) { s.standard_output_file = kRecords; },
                    "delvox-edit: dir/data.uns: standard output leads to it; dir/data.uns is unchanged\n"},
        // Not a word into the file, not even to say why.
        RefusalCase{"StandardErrorIsTheRecords", [](FakeSystem& s) { s.standard_error_file = kRecords; }, ""}),
    test::ByName());

// Two sessions on one record file: the second, started while the first's
// editor is open, is refused before its own editor opens; the first saves.
TEST(DelvoxEdit, ASecondSessionIsRefusedWhileTheFirstEdits) {
  FakeSystem system = WithRecords();
  Result second{};
  system.run = [&second](FakeSystem& s, const std::vector<std::string>& words) {
    if (s.runs.size() == 1) {
      s.err.clear();
      second = RunEdit(s, {kRecords});
      s.files[words.back()] = kEdited;
    }
    return ProgramRun{};
  };
  const Result first = RunEdit(system, {kRecords});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, Native("delvox-edit: dir/data.uns is being edited in another session, the one that holds " +
                               kLock + " open; end that one, then try again; nothing is changed\n"));
  EXPECT_EQ(system.runs.size(), 1u) << "the second session's editor never opened";
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(system.files[kRecords], kNew);
  EXPECT_FALSE(system.files.contains(kLock));
}

struct FromCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> in;
  int status;
  std::string err;
  std::string records;
};

void PrintTo(const FromCase& c, std::ostream* out) { *out << c.name; }

class From : public ::testing::TestWithParam<FromCase> {};

TEST_P(From, SavesATextWholeOrNothing) {
  const FromCase& c = GetParam();
  FakeSystem system = WithRecords();
  system.files["good.txt"] = "1\n2\n";
  system.files["bad.txt"] = "1\nx\n";
  system.files["noted.txt"] = "1\r2\r";
  system.in = c.in;
  system.terminal = true;  // --from asks nothing, even there
  const Result result = RunEdit(system, c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, Native(c.err));
  EXPECT_EQ(system.files[kRecords], c.records);
  EXPECT_TRUE(system.runs.empty());
  EXPECT_EQ(system.tty, "");
  EXPECT_EQ(system.files["good.txt"], "1\n2\n");
  EXPECT_EQ(FilesWith(system, ".delvox-edit"), std::vector<std::string>{});
  EXPECT_EQ(FilesWith(system, "/tmp/"), std::vector<std::string>{}) << "the caller has the text: no copy stays";
  EXPECT_EQ(system.OpenFiles(), 0u);
}

const std::string kNoted =
    "note: the text has CRs but no LF: delvox reads it as one line, without its CRs (classic Mac line ends); save it "
    "with LF or CR LF line ends\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, From,
    ::testing::Values(
        FromCase{"Good", {"--from", "good.txt", kRecords}, std::nullopt, 0, "", Records({1, 3})},
        FromCase{"GoodWithEquals", {"--from=good.txt", kRecords}, std::nullopt, 0, "", Records({1, 3})},
        FromCase{"Bad",
                 {"--from", "bad.txt", kRecords},
                 std::nullopt,
                 1,
                 "bad.txt:2:2: error: 'x' is not a number: no digit after the hexadecimal prefix\n"
                 "bad.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n"
                 "delvox-edit: dir/data.uns is unchanged\n",
                 kOld},
        FromCase{"Missing",
                 {"--from", "none.txt", kRecords},
                 std::nullopt,
                 1,
                 "delvox-edit: none.txt: " + test::ErrorWords(kFileNotFound) + "; dir/data.uns is unchanged\n",
                 kOld},
        FromCase{"Noted",
                 {"--from", "noted.txt", kRecords},
                 std::nullopt,
                 1,
                 "noted.txt:1:2: " + kNoted +
                     "delvox-edit: the text converts, but maybe not as meant (see the note); "
                     "--accept-notes saves such a text; dir/data.uns is unchanged\n",
                 kOld},
        FromCase{
            "NotedAccepted", {"--accept-notes", "--from", "noted.txt", kRecords}, std::nullopt, 0, "", Records({12})},
        FromCase{"StandardInput", {"--from", "-", kRecords}, "5\n-1\n", 0, "", Records({5, 4})},
        // The caller has standard input's text: it is not kept.
        FromCase{"BadStandardInput",
                 {"--from", "-", kRecords},
                 "5\n\n",
                 1,
                 "standard input:2:1: error: an empty line at the end: delvox needs a number on every "
                 "line, the last included\n"
                 "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n"
                 "delvox-edit: dir/data.uns is unchanged; standard input is not kept\n",
                 kOld},
        FromCase{"NoStandardInput",
                 {"--from", "-", kRecords},
                 std::nullopt,
                 1,
                 "delvox-edit: standard input: not open; dir/data.uns is unchanged\n",
                 kOld}),
    test::ByName());

// Findings for a person at a terminal are told as delvox-check tells them
// there (the excerpt and the caret, colour as the environment allows); into a
// pipe or a file, one plain line each.
TEST(DelvoxEdit, FindingsOnATerminalAreDelvoxChecksTerminalForm) {
  const std::string text = "1\nx\n";
  auto report = [&](const check::ReportStyle& style) {
    FakeSystem reading;
    reading.files["bad.txt"] = text;
    SourceLineReader reader(reading);
    reader.OpenSource("bad.txt");
    std::string lines;
    check::ReportText(
        reader, "bad.txt",
        [&](std::string_view line) {
          lines += line;
          return true;
        },
        style);
    return lines;
  };
  const std::string unchanged = Native("delvox-edit: dir/data.uns is unchanged\n");
  struct Terminal {
    platform::DeviceType type;
    std::map<std::string, std::string> environment;
    check::ReportStyle style;
  };
  for (const Terminal& t :
       {Terminal{platform::DeviceType::kOther, {{"TERM", "xterm"}}, {false, false}},
        Terminal{platform::DeviceType::kCharacter, {{"TERM", "xterm"}}, {true, true}},
        Terminal{platform::DeviceType::kCharacter, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, {true, false}},
        Terminal{platform::DeviceType::kCharacter, {{"TERM", "dumb"}}, {true, false}}}) {
    FakeSystem system = WithRecords();
    system.files["bad.txt"] = text;
    system.standard_error_type = t.type;
    for (const auto& [name, value] : t.environment) system.environment[name] = value;
    const Result result = RunEdit(system, {"--from", "bad.txt", kRecords});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, report(t.style) + unchanged) << t.style.excerpts << t.style.colour;
    EXPECT_EQ(result.err.find('^') != std::string::npos, t.style.excerpts) << "the caret";
    EXPECT_EQ(result.err.find("\x1B[") != std::string::npos, t.style.colour) << "the colour";
  }
}

TEST(DelvoxEdit, WrongCommandLines) {
  const std::string hint = "Usage: delvox-edit [OPTION]... RECORDS\nTry 'delvox-edit --help' for more information.\n";
  for (const auto& [arguments, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "missing operand"},
           {{"a", "b"}, "extra operand 'b'"},
           {{""}, "RECORDS is an empty name"},
           {{"--from", "", "a"}, "TEXT is an empty name"},
           {{"--from"}, "option '--from' requires an argument"}}) {
    FakeSystem system;
    const Result result = RunEdit(system, arguments);
    EXPECT_EQ(result.status, 2) << error;
    EXPECT_EQ(result.err, Native("delvox-edit: " + error + "\n" + hint));
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), Call::kWrite),
              static_cast<std::ptrdiff_t>(system.calls.size()))
        << error << ": nothing is looked at, only said";
  }
}

/// A session on a terminal whose editor breaks a line first, then mends it
/// after the question: every kind of step a session takes.
FakeSystem AskingSession() {
  FakeSystem system = WithRecords();
  system.terminal = true;
  system.typed = "e\n";
  system.environment["TERM"] = "xterm";
  system.read_chunk = 5;
  system.run = [](FakeSystem& s, const std::vector<std::string>& words) {
    s.files[words.back()] = s.runs.size() == 1 ? kBroken : kEdited;
    return ProgramRun{};
  };
  return system;
}

// SIGINT, SIGTERM or SIGHUP during any call of a session: the records are
// their old bytes (or the new ones, when the signal came after the move),
// nothing of the session stays beside them, the text is kept and said once
// an editor has had it, and the status is 128 + the signal, which ends the
// real process by that signal. A call that would wait comes back at once
// when the signal came before it, so --from's reads of a file or of
// standard input end the session as soon as the question's read does.
TEST(DelvoxEditInterrupted, AtEveryCallOfASession) {
  struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
  };
  std::size_t runs = 0;
  for (const Scenario& scenario :
       {Scenario{"question", {kRecords}}, Scenario{"--from a file", {"--from", "edited.txt", kRecords}},
        Scenario{"--from standard input", {"--from", "-", kRecords}}}) {
    const bool from = scenario.arguments.size() == 3;
    auto prepare = [](FakeSystem& system) {
      system = AskingSession();
      system.files["edited.txt"] = kEdited;
      system.in = kEdited;
    };
    FakeSystem clean;
    prepare(clean);
    ASSERT_EQ(RunEdit(clean, scenario.arguments).status, 0) << scenario.name;
    ASSERT_EQ(clean.files[kRecords], kNew);
    for (std::size_t n = 1; n <= clean.calls.size(); ++n) {
      for (int signal_number : {2, 15}) {
        FakeSystem system;
        prepare(system);
        system.Interrupt(n, signal_number);
        const Result result = RunEdit(system, scenario.arguments);
        ++runs;
        const std::string where = std::string(scenario.name) + ", signal " + std::to_string(signal_number) +
                                  " at call " + std::to_string(n) + ": " + result.err;
        const bool saved = system.files[kRecords] == kNew;
        ASSERT_TRUE(saved || system.files[kRecords] == kOld) << where;
        EXPECT_FALSE(system.files.contains(kLock)) << where;
        EXPECT_TRUE(system.held_locks.empty()) << where;
        EXPECT_EQ(system.OpenFiles(), 0u) << where;
        if (saved) {
          // Too late: the records are saved, and the session says so.
          EXPECT_EQ(result.status, 0) << where;
          EXPECT_EQ(result.err.find("interrupted"), std::string::npos) << where;
          EXPECT_FALSE(system.folders.contains(kFolder)) << where;
          continue;
        }
        EXPECT_EQ(result.status, 128 + signal_number) << where;
        const bool edited = !system.runs.empty();
        EXPECT_EQ(system.files.contains(kText), edited) << where;
        const std::string end = edited ? "; your text is kept at " + kText + "\n" : "\n";
        const std::string said = Native("delvox-edit: interrupted; dir/data.uns is unchanged" + end);
        const std::string not_kept =
            Native("delvox-edit: interrupted; dir/data.uns is unchanged; standard input is not kept\n");
        const bool standard_input = from && scenario.arguments[1] == "-";
        EXPECT_TRUE(result.err.ends_with(said) || (standard_input && result.err.ends_with(not_kept))) << where;
        if (!edited) {
          EXPECT_FALSE(system.folders.contains(kFolder)) << where;
        }
        if (from) {
          EXPECT_TRUE(system.runs.empty()) << where;
          EXPECT_EQ(system.tty, "") << where;
          EXPECT_EQ(system.files["edited.txt"], kEdited) << where;
        }
      }
    }
  }
  EXPECT_GT(runs, 150u);
}

// SIGTERM while the editor runs is passed on to it: the editor ends by it,
// and the session after it, keeping the text. (SIGINT is the editor's alone:
// the real system ignores it meanwhile, and the session goes on.)
TEST(DelvoxEditInterrupted, TheEditorEndsBySigtermAndTheTextIsKept) {
  FakeSystem system = WithRecords();
  system.run = Writes(kEdited);
  // Take, look, ..., the editor's run: interrupted while it runs.
  FakeSystem probe = WithRecords();
  probe.run = Writes(kEdited);
  RunEdit(probe, {kRecords});
  const auto editor = std::find(probe.calls.begin(), probe.calls.end(), Call::kRunAndWait);
  system.Interrupt(static_cast<std::size_t>(editor - probe.calls.begin()) + 1, 15);
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 128 + 15);
  EXPECT_EQ(system.files[kRecords], kOld);
  EXPECT_EQ(system.files[kText], kEdited);
  EXPECT_EQ(result.err,
            Native("delvox-edit: interrupted; dir/data.uns is unchanged; your text is kept at " + kText + "\n"));
}

// Every I/O call of a session refused in turn, and every read and write cut
// short: the record file is exactly its old bytes or exactly the new ones,
// the lock beside it never lingers where it could be removed, the status
// says which, and whenever nothing was saved the edited text is kept and
// said.
TEST(DelvoxEditFaults, EveryCallOfASessionFailsInTurn) {
  const std::string fresh = kNew;
  struct Scenario {
    const char* name;
    bool records_exist;
    bool from;
    bool asking;
  };
  std::size_t runs = 0;
  for (const Scenario& scenario :
       {Scenario{"editor", true, false, false}, Scenario{"editor, new file", false, false, false},
        Scenario{"question", true, false, true}, Scenario{"--from", true, true, false}}) {
    auto prepare = [&](FakeSystem& system) {
      system = scenario.asking ? AskingSession() : WithRecords();
      if (!scenario.records_exist) system.files.erase(kRecords);
      system.files["edited.txt"] = kEdited;
      if (!scenario.asking) system.run = Writes(kEdited);
      system.read_chunk = 5;
    };
    const std::vector<std::string> arguments =
        scenario.from ? std::vector<std::string>{"--from", "edited.txt", kRecords} : std::vector<std::string>{kRecords};
    FakeSystem clean;
    prepare(clean);
    ASSERT_EQ(RunEdit(clean, arguments).status, 0) << scenario.name;
    ASSERT_EQ(clean.files[kRecords], fresh);
    for (std::size_t n = 1; n <= clean.calls.size(); ++n) {
      const Call call = clean.calls[n - 1];
      for (int way = 0; way < 2; ++way) {
        if (way == 1 && call != Call::kRead && call != Call::kWrite) continue;
        FakeSystem system;
        prepare(system);
        if (way == 0) system.Fail(n, FakeSystem::kInputOutputError);
        if (way == 1) system.Shorten(n, 1);
        const Result result = RunEdit(system, arguments);
        ++runs;
        const std::string where = std::string(scenario.name) + ", call " + std::to_string(n) +
                                  (way == 0 ? " refused" : " cut short") + ": " + result.err;
        const bool saved = system.files.contains(kRecords) && system.files[kRecords] == fresh;
        const bool old = scenario.records_exist ? system.files.contains(kRecords) && system.files[kRecords] == kOld
                                                : !system.files.contains(kRecords);
        ASSERT_TRUE(saved || old) << where;
        // A status that tells the truth: 0 exactly when the records are new.
        EXPECT_EQ(result.status, saved ? 0 : 1) << where;
        if (call != Call::kRemove) {
          EXPECT_EQ(FilesWith(system, "dir/data.uns."), std::vector<std::string>{}) << where;
        }
        EXPECT_TRUE(system.held_locks.empty() || call == Call::kRemove) << where;
        EXPECT_EQ(system.OpenFiles(), 0u) << where;
        // The edited text survives whenever nothing was saved after the
        // editor had it, and its name is said.
        const bool edited = !system.runs.empty() && !(call == Call::kRunAndWait && way == 0 && system.runs.empty());
        if (old && edited && !scenario.from && system.files.contains(kText)) {
          EXPECT_NE(result.err.find("your text is kept at " + kText), std::string::npos) << where;
        }
        if (!system.files.contains(kText)) {
          EXPECT_EQ(result.err.find("kept at"), std::string::npos) << where << ": never kept where it is not";
        }
        EXPECT_EQ(system.files["edited.txt"], kEdited) << where;
      }
    }
  }
  EXPECT_GT(runs, 200u);
}

/// The number (from 1) of the first call of that kind after call number
/// after, in a session run once without faults.
std::size_t NumberOf(const FakeSystem& clean, Call kind, std::size_t after = 0) {
  for (std::size_t n = after + 1; n <= clean.calls.size(); ++n) {
    if (clean.calls[n - 1] == kind) return n;
  }
  ADD_FAILURE() << "no such call after call " << after;
  return 0;
}

/// An editor session whose editor puts the edited text in place.
FakeSystem EditingSession() {
  FakeSystem system = WithRecords();
  system.run = Writes(kEdited);
  return system;
}

/// --from's arguments for edited.txt, which holds the edited text, or the
/// editor's.
std::vector<std::string> ArgumentsOf(bool from) {
  return from ? std::vector<std::string>{"--from", "edited.txt", kRecords} : std::vector<std::string>{kRecords};
}

// A private folder that cannot be removed at the end (an editor left
// something there that this user may not remove) is said, whether the
// session saved or not: it stays in the folder for temporary files.
TEST(DelvoxEdit, APrivateFolderThatCannotBeRemovedIsSaid) {
  for (const bool saved : {true, false}) {
    FakeSystem probe = EditingSession();
    if (!saved) probe.run = nullptr;
    ASSERT_EQ(RunEdit(probe, {kRecords}).status, 0);
    FakeSystem system = EditingSession();
    if (!saved) system.run = nullptr;
    system.Fail(NumberOf(probe, Call::kRemoveFolder), FakeSystem::kInputOutputError);
    const Result result = RunEdit(system, {kRecords});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(system.files[kRecords], saved ? kNew : kOld);
    EXPECT_EQ(result.err, Native("delvox-edit: " + kFolder +
                                 " could not be removed: " + test::ErrorWords(FakeSystem::kInputOutputError) + "\n" +
                                 (saved ? "" : "delvox-edit: no changes made to dir/data.uns\n")));
  }
}

// What an ended session left at the lock's name is taken over, and said,
// with an editor or without: the session goes on and saves.
TEST(DelvoxEdit, ALeftoverLockIsTakenOverAndSaid) {
  for (const bool from : {false, true}) {
    {
      FakeSystem system = EditingSession();
      system.files["edited.txt"] = kEdited;
      LockFile(system, "");
      const Result result = RunEdit(system, ArgumentsOf(from));
      const std::string where = from ? "--from" : "editor";
      EXPECT_EQ(result.status, 0) << where;
      EXPECT_EQ(result.err, Native("delvox-edit: " + kLock +
                                   " was left by a session that ended without removing it; taken over as a new file\n"))
          << where;
      EXPECT_EQ(system.files[kRecords], kNew) << where;
      EXPECT_FALSE(system.files.contains(kLock)) << where;
      EXPECT_TRUE(system.held_locks.empty()) << where;
      EXPECT_EQ(system.OpenFiles(), 0u) << where;
    }
  }
}

// The leftover is gone once it is taken over: said even when the session
// then stops before its editor for another reason.
TEST(DelvoxEdit, ALeftoverTakenOverIsSaidWhenTheSessionThenRefuses) {
  FakeSystem system = EditingSession();
  LockFile(system, "");
  system.meta[kRecords].owner = 12345;
  system.meta[kRecords].mode = 0666;
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            Native("delvox-edit: " + kLock +
                   " was left by a session that ended without removing it; taken over as a new file\n"
                   "delvox-edit: dir/data.uns: a new file in its place would not keep what it has (owner 12345 would "
                   "become 1000); edit it as its owner, or edit a copy; nothing is changed\n"));
  EXPECT_TRUE(system.runs.empty());
  EXPECT_FALSE(system.files.contains(kLock));
}

struct FromLockCase {
  const char* name;
  void (*prepare)(FakeSystem&);
  std::vector<std::string> arguments;
  std::string err;
};

void PrintTo(const FromLockCase& c, std::ostream* out) { *out << c.name; }

class FromTheLock : public ::testing::TestWithParam<FromLockCase> {};

// --from names the file that the session would take over as its lock (by
// its name, a link or another hard link): refused before the lock is
// touched, and the file is left as it was.
TEST_P(FromTheLock, IsRefusedBeforeTheLockIsTouched) {
  FakeSystem system = WithRecords();
  LockFile(system, Records({1}));
  GetParam().prepare(system);
  const auto files = system.files;
  const FakeSystem::FileMeta lock_meta = system.meta[kLock];
  const auto folders = system.folders;
  const Result result = RunEdit(system, GetParam().arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Native(GetParam().err));
  EXPECT_EQ(system.files, files);
  EXPECT_EQ(system.meta[kLock], lock_meta);
  EXPECT_EQ(system.folders, folders);
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), Call::kTakeLock), 0);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

std::string IsTheLock(const std::string& text, const std::string& records) {
  return "delvox-edit: " + text + ": it is the lock that editing " + records + " takes (" + kLock +
         "); give the text another name; nothing is changed\n";
}

INSTANTIATE_TEST_SUITE_P(Names, FromTheLock,
                         ::testing::Values(FromLockCase{"ItsOwnName",
                                                        [](FakeSystem&) {},
                                                        {"--from", kLock, kRecords},
                                                        IsTheLock(kLock, kRecords)},
                                           FromLockCase{"ALinkToIt",
                                                        [](FakeSystem& s) { s.symbolic_links["lock.txt"] = kLock; },
                                                        {"--from", "lock.txt", kRecords},
                                                        IsTheLock("lock.txt", kRecords)},
                                           FromLockCase{"AnotherHardLink",
                                                        [](FakeSystem& s) {
                                                          s.meta[kLock].links = 2;
                                                          s.files["same.txt"] = s.files[kLock];
                                                          s.meta["same.txt"] = s.meta[kLock];
                                                        },
                                                        {"--from", "same.txt", kRecords},
                                                        IsTheLock("same.txt", kRecords)},
                                           // The lock lies beside the file that the link leads to.
                                           FromLockCase{"ThroughALinkToTheRecords",
                                                        [](FakeSystem& s) { s.symbolic_links["link.uns"] = kRecords; },
                                                        {"--from", kLock, "link.uns"},
                                                        IsTheLock(kLock, "link.uns")}),
                         test::ByName());

// A symbolic link at the lock's name that leads to --from's TEXT: the link
// is what is in the way, not the text's name.
TEST(DelvoxEdit, ALinkAtTheLocksNameToTheTextIsSaidToBeALink) {
  FakeSystem system = WithRecords();
  system.files["dir/t.txt"] = kEdited;
  system.symbolic_links[kLock] = "t.txt";
  const Result result = RunEdit(system, {"--from", "dir/t.txt", kRecords});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Native(InTheWay("it is a symbolic link")));
  EXPECT_EQ(system.files["dir/t.txt"], kEdited);
  EXPECT_EQ(system.symbolic_links[kLock], "t.txt");
}

// Another session saves just as this one takes its lock: this one starts
// from those records (the editor shows them), and its own save is no false
// "changed while you edited it".
TEST(DelvoxEdit, ASaveJustBeforeTheLockIsWhereTheSessionStarts) {
  for (const bool from : {false, true}) {
    FakeSystem probe = EditingSession();
    probe.files["edited.txt"] = "1\n";
    RunEdit(probe, ArgumentsOf(from));
    FakeSystem system = WithRecords();
    system.files["edited.txt"] = "1\n";
    std::string seen;
    system.run = [&seen](FakeSystem& s, const std::vector<std::string>& words) {
      seen = s.files[words.back()];
      s.files[words.back()] = "1\n";
      return ProgramRun{};
    };
    system.Before(NumberOf(probe, Call::kTakeLock), [](FakeSystem& s) {
      s.files[kRecords] = Records({7, 8});
      s.meta[kRecords].number = 55;
      s.Touch(kRecords);
    });
    const Result result = RunEdit(system, ArgumentsOf(from));
    EXPECT_EQ(result.status, 0) << from;
    EXPECT_EQ(result.err, "") << from;
    EXPECT_EQ(system.files[kRecords], Records({1})) << from;
    EXPECT_EQ(seen, from ? "" : Native("7\n1\n")) << "the editor shows the records saved before the lock";
  }
}

struct LockLostCase {
  const char* name;
  bool from;
  /// What someone does to the lock's name while the session holds it.
  void (*take)(FakeSystem&);
};

void PrintTo(const LockLostCase& c, std::ostream* out) { *out << c.name; }

class LockLostInASession : public ::testing::TestWithParam<LockLostCase> {};

// The lock's name is no longer the session's file when it saves: RECORDS is
// not replaced, the edited text is kept, and whatever is at the lock's name
// now is left exactly as it is.
TEST_P(LockLostInASession, SavesNothingAndKeepsTheText) {
  const LockLostCase& c = GetParam();
  FakeSystem probe = EditingSession();
  probe.files["edited.txt"] = kEdited;
  RunEdit(probe, ArgumentsOf(c.from));
  FakeSystem system = EditingSession();
  system.files["edited.txt"] = kEdited;
  std::optional<std::string> at_the_lock;
  FakeSystem::FileMeta lock_meta;
  std::map<std::string, std::string> links;
  std::set<std::string> held;
  system.Before(NumberOf(probe, Call::kNames), [&](FakeSystem& s) {
    c.take(s);
    if (s.files.contains(kLock)) at_the_lock = s.files[kLock];
    lock_meta = s.meta[kLock];
    links = s.symbolic_links;
    held = s.held_locks;
  });
  const Result result = RunEdit(system, ArgumentsOf(c.from));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(system.files[kRecords], kOld);
  EXPECT_EQ(result.err, Native("delvox-edit: the lock " + kLock +
                               " was removed or replaced while this session held it; another session may have saved "
                               "dir/data.uns; dir/data.uns is unchanged" +
                               (c.from ? "\n" : "; your text is kept at " + kText + "\n")));
  if (c.from) {
    EXPECT_EQ(FilesWith(system, "/tmp/"), std::vector<std::string>{});
  } else {
    ASSERT_TRUE(system.files.contains(kText)) << "the edited text is the user's work";
    EXPECT_EQ(system.files[kText], kEdited);
  }
  ASSERT_EQ(system.files.contains(kLock), at_the_lock.has_value());
  if (at_the_lock) {
    EXPECT_EQ(system.files[kLock], *at_the_lock);
    EXPECT_EQ(system.meta[kLock], lock_meta);
  }
  EXPECT_EQ(system.symbolic_links, links);
  EXPECT_EQ(system.held_locks, held) << "another session's lock is still held";
  EXPECT_EQ(system.OpenFiles(), 0u);
}

/// The lock's file removed by hand.
void RemoveTheLock(FakeSystem& system) {
  system.files.erase(kLock);
  system.meta.erase(kLock);
  system.held_locks.erase(kLock);
}

/// ... and another session took it anew, and holds it.
void AnotherSessionsLock(FakeSystem& system) {
  RemoveTheLock(system);
  LockFile(system, "");
  system.held_locks.insert(kLock);
}

void ALinkToTheRecords(FakeSystem& system) {
  RemoveTheLock(system);
  system.symbolic_links[kLock] = "data.uns";
}

INSTANTIATE_TEST_SUITE_P(Takers, LockLostInASession,
                         ::testing::Values(LockLostCase{"RemovedFromTheEditor", false, RemoveTheLock},
                                           LockLostCase{"TakenByAnotherSessionFromTheEditor", false,
                                                        AnotherSessionsLock},
                                           LockLostCase{"ALinkFromTheEditor", false, ALinkToTheRecords},
                                           LockLostCase{"RemovedWithFrom", true, RemoveTheLock},
                                           LockLostCase{"TakenByAnotherSessionWithFrom", true, AnotherSessionsLock},
                                           LockLostCase{"ALinkWithFrom", true, ALinkToTheRecords}),
                         test::ByName());

/// An asking session whose editor cannot start after the user asked to
/// edit again.
FakeSystem SecondEditorCannotStart() {
  FakeSystem system = AskingSession();
  system.run = [](FakeSystem& s, const std::vector<std::string>& words) {
    if (s.runs.size() == 2) return ProgramRun{{kFileNotFound, kFileNotFound}, ProgramRun::Ending::kExit, 0};
    s.files[words.back()] = kBroken;
    return ProgramRun{};
  };
  return system;
}

/// An editor that edits, and whose end the system then cannot tell (ECHILD:
/// reaped by the system under a SIGCHLD ignored).
FakeSystem EditorsEndLost() {
  FakeSystem system = EditingSession();
  system.run = [](FakeSystem& s, const std::vector<std::string>& words) {
    s.files[words.back()] = kEdited;
    constexpr int kNoChild = platform::kErrnoBase + 10;
    return ProgramRun{{kNoChild, kNoChild}, ProgramRun::Ending::kExit, 0, true};
  };
  return system;
}

struct KeptCase {
  const char* name;
  FakeSystem (*session)();
  /// The call that fails: the first of its kind after the first of after's
  /// kind; none for a session that fails by itself.
  std::optional<Call> fault;
  Call after;
  bool takes_nothing;
  std::string message;
  std::string text;
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class TheEditedText : public ::testing::TestWithParam<KeptCase> {};

// Once an editor has had the text it is the user's work: whatever stops the
// save after that keeps it, with what the user wrote in it, and says where.
TEST_P(TheEditedText, IsKeptWhenTheSaveFails) {
  const KeptCase& c = GetParam();
  FakeSystem system = c.session();
  if (c.fault) {
    FakeSystem probe = c.session();
    ASSERT_EQ(RunEdit(probe, {kRecords}).status, 0);
    const std::size_t n = NumberOf(probe, *c.fault, NumberOf(probe, c.after));
    if (c.takes_nothing) {
      system.Shorten(n, 0);
    } else {
      system.Fail(n, FakeSystem::kInputOutputError);
    }
  }
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(system.files[kRecords], kOld);
  EXPECT_TRUE(result.err.ends_with(
      Native("delvox-edit: " + c.message + "; dir/data.uns is unchanged; your text is kept at " + kText + "\n")))
      << result.err;
  ASSERT_TRUE(system.files.contains(kText)) << "the user's work is never lost";
  EXPECT_EQ(system.files[kText], c.text);
  EXPECT_FALSE(system.files.contains(kLock));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

const std::string kRefused = test::ErrorWords(FakeSystem::kInputOutputError);
/// How messages name the new records, which have no name of their own.
const std::string kNewFile = "the new file for dir/data.uns";

INSTANTIATE_TEST_SUITE_P(
    Failures, TheEditedText,
    ::testing::Values(
        KeptCase{"EditorCannotStartAgain", SecondEditorCannotStart, std::nullopt, Call::kRunAndWait, false,
                 "cannot run the editor 'vi': " + test::ErrorWords(kFileNotFound), kBroken},
        // The write of the records after the editor's run: the first block.
        KeptCase{"DiskFullInTheConversion", EditingSession, Call::kWrite, Call::kRunAndWait, true,
                 kNewFile + ": nothing could be written", kEdited},
        KeptCase{"WriteRefusedInTheConversion", EditingSession, Call::kWrite, Call::kRunAndWait, false,
                 kNewFile + ": " + kRefused, kEdited},
        KeptCase{"FlushRefused", EditingSession, Call::kFlushToDisk, Call::kRunAndWait, false,
                 kNewFile + ": " + kRefused, kEdited},
        KeptCase{"RecordsCannotBeOpenedAgain", EditingSession, Call::kOpenForReading, Call::kFlushToDisk, false,
                 "dir/data.uns: cannot be read again to see that nobody changed it: " + kRefused, kEdited},
        KeptCase{"RecordsCannotBeReadAgain", EditingSession, Call::kRead, Call::kFlushToDisk, false,
                 "dir/data.uns: cannot be read again to see that nobody changed it: " + kRefused, kEdited},
        KeptCase{"MoveRefused", EditingSession, Call::kPublish, Call::kRunAndWait, false, "dir/data.uns: " + kRefused,
                 kEdited},
        // Not an editor that never started: it has had the text.
        KeptCase{"TheEditorsEndIsLost", EditorsEndLost, std::nullopt, Call::kRunAndWait, false,
                 "the editor 'vi' started, but its end cannot be known: " + test::ErrorWords(platform::kErrnoBase + 10),
                 kEdited}),
    test::ByName());

// A text whose close is refused may not be whole on the disk: no editor
// opens it, nothing is converted from it, and it goes.
TEST(DelvoxEdit, ATextWhoseCloseIsRefusedIsNeverUsed) {
  for (const bool from : {false, true}) {
    FakeSystem probe = EditingSession();
    probe.files["edited.txt"] = kEdited;
    ASSERT_EQ(RunEdit(probe, ArgumentsOf(from)).status, 0);
    // The text is written (or copied), its source closed, then the text.
    const std::size_t made = NumberOf(probe, Call::kCreateNew);
    const std::size_t close = NumberOf(probe, Call::kClose, NumberOf(probe, Call::kClose, made));
    ASSERT_EQ(probe.calls[close], from ? Call::kOpenForReading : Call::kRunAndWait) << "the text's close is the last";
    FakeSystem system = EditingSession();
    system.files["edited.txt"] = kEdited;
    system.Fail(close, FakeSystem::kInputOutputError);
    const Result result = RunEdit(system, ArgumentsOf(from));
    const std::string text = from ? platform::JoinPath(kFolder, platform::EditableFileName("edited.txt")) : kText;
    EXPECT_EQ(result.status, 1) << from;
    EXPECT_EQ(result.err, Native("delvox-edit: " + text + ": " + kRefused + "; dir/data.uns is unchanged\n"));
    EXPECT_TRUE(system.runs.empty()) << from;
    EXPECT_EQ(system.files[kRecords], kOld) << from;
    EXPECT_EQ(FilesWith(system, "/tmp/"), std::vector<std::string>{}) << from;
    EXPECT_FALSE(system.folders.contains(kFolder)) << from;
  }
}

struct WaitCase {
  const char* name;
  FakeSystem (*session)();
  std::vector<std::string> arguments;
  /// The call during which the signal comes, in a clean run: the last one
  /// before the wait.
  std::size_t (*just_before)(const FakeSystem& clean);
  std::string err;
  std::size_t editor_runs;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class JustBeforeAWait : public ::testing::TestWithParam<WaitCase> {};

// A signal that comes just before the session waits (for the editor, for
// the answer, for --from's text or standard input) ends the session then:
// the wait never begins, nothing is read, and the session ends by it.
TEST_P(JustBeforeAWait, ASignalEndsTheSession) {
  const WaitCase& c = GetParam();
  FakeSystem probe = c.session();
  ASSERT_EQ(RunEdit(probe, c.arguments).status, 0);
  for (int signal_number : {1, 15}) {
    FakeSystem system = c.session();
    system.Interrupt(c.just_before(probe), signal_number);
    const Result result = RunEdit(system, c.arguments);
    EXPECT_EQ(result.status, 128 + signal_number);
    EXPECT_EQ(system.runs.size(), c.editor_runs);
    EXPECT_EQ(system.files[kRecords], kOld);
    EXPECT_TRUE(result.err.ends_with(Native(c.err))) << result.err;
    if (c.editor_runs != 0) {
      ASSERT_TRUE(system.files.contains(kText));
      EXPECT_EQ(system.files[kText], kBroken);
    } else {
      EXPECT_EQ(result.err, Native(c.err)) << "nothing else is said";
      EXPECT_EQ(FilesWith(system, "/tmp/"), std::vector<std::string>{});
    }
    EXPECT_FALSE(system.files.contains(kLock));
    EXPECT_EQ(system.OpenFiles(), 0u);
  }
}

/// --from's text, and standard input, are edited.txt's text.
FakeSystem FromSession() {
  FakeSystem system = WithRecords();
  system.files["edited.txt"] = kEdited;
  system.in = kEdited;
  return system;
}

INSTANTIATE_TEST_SUITE_P(Waits, JustBeforeAWait,
                         ::testing::Values(
                             // The text's close, just before the editor starts.
                             WaitCase{"TheEditor",
                                      EditingSession,
                                      {kRecords},
                                      [](const FakeSystem& clean) { return NumberOf(clean, Call::kRunAndWait) - 1; },
                                      "delvox-edit: interrupted; dir/data.uns is unchanged\n",
                                      0},
                             // The question on the terminal, just before its answer is read.
                             WaitCase{"TheAnswer",
                                      AskingSession,
                                      {kRecords},
                                      [](const FakeSystem& clean) {
                                        // The last write but one before the editor's second run;
                                        // the last is the hint.
                                        std::size_t n =
                                            NumberOf(clean, Call::kRunAndWait, NumberOf(clean, Call::kRunAndWait));
                                        for (int writes = 0; writes < 2;) {
                                          if (clean.calls[--n - 1] == Call::kWrite) ++writes;
                                        }
                                        return n;
                                      },
                                      "delvox-edit: interrupted; dir/data.uns is unchanged; your text is kept at " +
                                          kText + "\n",
                                      1},
                             // The copy's folder and file are made just before the text opens.
                             WaitCase{"TheTextsOpen",
                                      FromSession,
                                      {"--from", "edited.txt", kRecords},
                                      [](const FakeSystem& clean) { return NumberOf(clean, Call::kCreateNew); },
                                      "delvox-edit: interrupted; dir/data.uns is unchanged\n",
                                      0},
                             // Nothing of standard input is read, so nothing of it is lost.
                             WaitCase{"StandardInput",
                                      FromSession,
                                      {"--from", "-", kRecords},
                                      [](const FakeSystem& clean) { return NumberOf(clean, Call::kCreateNew); },
                                      "delvox-edit: interrupted; dir/data.uns is unchanged\n",
                                      0}),
                         test::ByName());

}  // namespace
}  // namespace delvox::edit
