// Tests of delvox-edit's session through the in-memory system: scripted
// editors, the question on the terminal, the refusals before the editor
// opens, --from, a second session, interruptions at every step, and every
// I/O call of a session failed or cut short in turn.
#include "delvox_edit/edit_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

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
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Native(GetParam().err));
  EXPECT_TRUE(system.runs.empty());
  EXPECT_EQ(system.files, files);
  EXPECT_TRUE(system.folders.size() == 1 || system.folders.contains(kLock)) << "no private folder";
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
        RefusalCase{"MountOfItsOwn", [](FakeSystem& s) { s.mount_points.insert(kRecords); },
                    "delvox-edit: dir/data.uns: it is a mount of its own, which cannot be replaced; edit a copy; "
                    "nothing is changed\n"},
        RefusalCase{"ClosedFolder", [](FakeSystem& s) { s.closed_folders.insert("dir"); },
                    "delvox-edit: cannot create " + kLock + ", which replacing dir/data.uns whole needs: " +
                        test::ErrorWords(kFileAccessDenied) + "; nothing is changed\n"},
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
// real process by that signal.
TEST(DelvoxEditInterrupted, AtEveryCallOfASession) {
  FakeSystem clean = AskingSession();
  ASSERT_EQ(RunEdit(clean, {kRecords}).status, 0);
  ASSERT_EQ(clean.files[kRecords], kNew);
  std::size_t runs = 0;
  for (std::size_t n = 1; n <= clean.calls.size(); ++n) {
    for (int signal_number : {2, 15}) {
      FakeSystem system = AskingSession();
      system.Interrupt(n, signal_number);
      const Result result = RunEdit(system, {kRecords});
      ++runs;
      const std::string where =
          "signal " + std::to_string(signal_number) + " at call " + std::to_string(n) + ": " + result.err;
      const bool saved = system.files[kRecords] == kNew;
      ASSERT_TRUE(saved || system.files[kRecords] == kOld) << where;
      EXPECT_FALSE(system.files.contains(kLock)) << where;
      EXPECT_TRUE(system.held_locks.empty()) << where;
      EXPECT_EQ(system.OpenFiles(), 0u) << where;
      if (saved) {
        EXPECT_EQ(result.status, 0) << where;
        continue;
      }
      EXPECT_EQ(result.status, 128 + signal_number) << where;
      const bool edited = !system.runs.empty();
      EXPECT_EQ(system.files.contains(kText), edited) << where;
      const std::string end = edited ? "; your text is kept at " + kText + "\n" : "\n";
      EXPECT_TRUE(result.err.ends_with(Native("delvox-edit: interrupted; dir/data.uns is unchanged" + end))) << where;
      if (!edited) {
        EXPECT_FALSE(system.folders.contains(kFolder)) << where;
      }
    }
  }
  EXPECT_GT(runs, 50u);
}

// SIGINT while the editor runs is the editor's: the session goes on. (The
// real system ignores it meanwhile; SIGTERM and SIGHUP are passed on.)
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

}  // namespace
}  // namespace delvox::edit
