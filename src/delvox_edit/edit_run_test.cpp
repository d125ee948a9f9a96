// Tests of delvox-edit's session through the in-memory system: scripted
// editors, the question, the refusals before the editor opens, --from, and
// every I/O call of a session failed or cut short in turn.
#include "delvox_edit/edit_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "test_support.h"

namespace delvox::edit {
namespace {

using platform::ProgramRun;
using test::Call;
using test::FakeSystem;
using test::Records;

const std::string kRecords = "dir/data.uns";
const std::string kText = "/tmp/delvox-edit-1/data.uns.txt";
const std::string kOld = Records({100, 105, 95, 95});  // "100\n5\n-10\n0\n"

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

/// Each LF as the system's line end.
std::string Native(const std::string& text) {
  std::string native;
  for (char c : text) native += c == '\n' ? std::string(platform::NativeLineEnd()) : std::string(1, c);
  return native;
}

/// dir/data.uns, and vi as the editor on every system.
FakeSystem WithRecords() {
  FakeSystem system;
  system.folders.insert("dir");
  system.files[kRecords] = kOld;
  system.environment["EDITOR"] = "vi";
  return system;
}

/// An editor that puts these bytes in the text (the last word), ending with
/// status.
std::function<ProgramRun(FakeSystem&, const std::vector<std::string>&)> Writes(std::string text, int status = 0) {
  return [text, status](FakeSystem& system, const std::vector<std::string>& words) {
    system.files[words.back()] = text;
    system.Touch(words.back());
    return ProgramRun{{}, true, status};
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
    s.files[words.back()] = "100\n5\n-11\n0\n";
    return ProgramRun{{}, true, 0};
  };
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(seen, Native("100\n5\n-10\n0\n")) << "the editor sees delvox-text's text";
  EXPECT_EQ(system.runs, (std::vector<std::vector<std::string>>{{"vim", kText}}));
  EXPECT_EQ(system.files[kRecords], Records({100, 105, 94, 94}));
  EXPECT_EQ(FilesWith(system, "/tmp/"), std::vector<std::string>{});
  EXPECT_FALSE(system.folders.contains("/tmp/delvox-edit-1"));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

TEST(DelvoxEdit, TheTextIsPrivate) {
  FakeSystem system = WithRecords();
  std::uint32_t mode = 0;
  system.run = [&mode](FakeSystem& s, const std::vector<std::string>& words) {
    mode = s.meta[words.back()].mode;
    return ProgramRun{{}, true, 0};
  };
  RunEdit(system, {kRecords});
  EXPECT_EQ(mode, 0600u);
}

TEST(DelvoxEdit, VisualThenEditorThenVi) {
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
  std::function<ProgramRun(FakeSystem&, const std::vector<std::string>&)> editor;
  int status;
  std::string err;
  bool text_kept;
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
  EXPECT_EQ(system.files.contains(kText), c.text_kept);
  EXPECT_EQ(system.folders.contains("/tmp/delvox-edit-1"), c.text_kept);
  EXPECT_EQ(system.files[kRecords], c.records);
  EXPECT_EQ(FilesWith(system, ".delvox-edit"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Editors, SessionEnd,
    ::testing::Values(
        EndCase{"LeftAlone", nullptr, 0, "delvox-edit: no changes made to dir/data.uns\n", false, kOld},
        // An editor that writes the same bytes back changes nothing either.
        EndCase{"SavedUnchanged", Writes(Native("100\n5\n-10\n0\n")), 0,
                "delvox-edit: no changes made to dir/data.uns\n", false, kOld},
        EndCase{"ExitsWithOne", Writes("1\n", 1), 1,
                "delvox-edit: the editor 'vi' failed (exit status 1); dir/data.uns is unchanged; your text is kept "
                "at " +
                    kText + "\n",
                true, kOld},
        EndCase{"KilledBySignal",
                [](FakeSystem&, const std::vector<std::string>&) {
                  return ProgramRun{{}, false, 9};
                },
                1,
                "delvox-edit: the editor 'vi' failed (signal 9); dir/data.uns is unchanged; your text is kept at " +
                    kText + "\n",
                true, kOld},
        EndCase{"CannotStart",
                [](FakeSystem&, const std::vector<std::string>&) {
                  return ProgramRun{{2, 2}, false, 0};
                },
                1, "delvox-edit: cannot run the editor 'vi': error 2; dir/data.uns is unchanged\n", false, kOld},
        EndCase{"BreaksALineWithoutATerminal", Writes("100\n5\n-1O\n0\n"), 1,
                kText + ":3:3: error: '-1O' is not a number: 'O' cannot follow the digits\n" + kText +
                    ": delvox stops at line 3 and keeps 2 records; 1 line fails in all\n"
                    "delvox-edit: dir/data.uns is unchanged; your text is kept at " +
                    kText + "\n",
                true, kOld},
        EndCase{"ChangesTheRecordsUnderneath",
                [](FakeSystem& s, const std::vector<std::string>& words) {
                  s.files[words.back()] = "1\n";
                  s.files[kRecords] = Records({5});
                  return ProgramRun{{}, true, 0};
                },
                1, "delvox-edit: dir/data.uns changed while you edited it; your text is kept at " + kText + "\n", true,
                Records({5})}),
    test::ByName());

struct QuestionCase {
  const char* name;
  std::string answers;
  int status;
  std::size_t editor_runs;
  std::string records;
  bool text_kept;
  std::string last_message;
};

void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.name; }

class Question : public ::testing::TestWithParam<QuestionCase> {};

// The first run breaks line 3, the second fixes it.
TEST_P(Question, OnATerminalLetsTheUserChoose) {
  const QuestionCase& c = GetParam();
  FakeSystem system = WithRecords();
  system.in = c.answers;
  system.terminal = true;
  system.run = [](FakeSystem& s, const std::vector<std::string>& words) {
    s.files[words.back()] = s.runs.size() == 1 ? "100\n5\n-1O\n0\n" : "100\n5\n-11\n0\n";
    return ProgramRun{{}, true, 0};
  };
  const Result result = RunEdit(system, {kRecords});
  EXPECT_EQ(result.status, c.status);
  ASSERT_EQ(system.runs.size(), c.editor_runs);
  if (c.editor_runs == 2) {
    EXPECT_EQ(system.runs[1], (std::vector<std::string>{"vi", "+3", kText})) << "again at the first bad line";
  }
  EXPECT_EQ(system.files[kRecords], c.records);
  EXPECT_EQ(system.files.contains(kText), c.text_kept);
  EXPECT_NE(result.err.find(std::string(kQuestion)), std::string::npos);
  EXPECT_TRUE(result.err.ends_with(Native(c.last_message))) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Question,
    ::testing::Values(QuestionCase{"EditAgainThenFix", "e\n", 0, 2, Records({100, 105, 94, 94}), false,
                                   kQuestion.data()},
                      QuestionCase{"Keep", "k\n", 1, 1, kOld, true,
                                   "delvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n"},
                      QuestionCase{"Discard", "d\n", 1, 1, kOld, false,
                                   "delvox-edit: changes discarded; dir/data.uns is unchanged\n"},
                      QuestionCase{"AskedAgainAfterAnotherAnswer", "yes\n  D\n", 1, 1, kOld, false,
                                   "delvox-edit: changes discarded; dir/data.uns is unchanged\n"},
                      // The end of the input keeps the text: nothing is lost.
                      QuestionCase{"NoAnswer", "", 1, 1, kOld, true,
                                   "delvox-edit: dir/data.uns is unchanged; your text is kept at " + kText + "\n"}),
    test::ByName());

TEST(DelvoxEdit, AMissingRecordFileStartsEmptyAndAGoodTextCreatesIt) {
  FakeSystem system;
  system.umask = 022;
  std::string seen = "unset";
  system.run = [&seen](FakeSystem& s, const std::vector<std::string>& words) {
    seen = s.files[words.back()];
    s.files[words.back()] = "7\n";
    return ProgramRun{{}, true, 0};
  };
  const Result result = RunEdit(system, {"new.uns"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(system.files["new.uns"], Records({7}));
  EXPECT_EQ(system.meta["new.uns"].mode, 0644u);

  FakeSystem untouched;
  EXPECT_EQ(RunEdit(untouched, {"new.uns"}).err, Native("delvox-edit: no changes made to new.uns\n"));
  EXPECT_FALSE(untouched.files.contains("new.uns"));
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
        RefusalCase{"ClosedFolder", [](FakeSystem& s) { s.closed_folders.insert("dir"); },
                    "delvox-edit: dir/data.uns: cannot create a file in dir, which replacing it whole needs; nothing "
                    "is changed\n"},
        RefusalCase{"StandardOutputIsTheRecords", [](FakeSystem& s) { s.standard_output_file = kRecords; },
                    "delvox-edit: dir/data.uns: standard output leads to it; dir/data.uns is unchanged\n"},
        // Not a word into the file, not even to say why.
        RefusalCase{"StandardErrorIsTheRecords", [](FakeSystem& s) { s.standard_error_file = kRecords; }, ""}),
    test::ByName());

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
  system.in = c.in;
  const Result result = RunEdit(system, c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, Native(c.err));
  EXPECT_EQ(system.files[kRecords], c.records);
  EXPECT_TRUE(system.runs.empty());
  EXPECT_EQ(system.files["good.txt"], "1\n2\n");
  EXPECT_EQ(FilesWith(system, ".delvox-edit"), std::vector<std::string>{});
}

const std::string kStandardInputText = "/tmp/delvox-edit-1/standard-input.txt";

INSTANTIATE_TEST_SUITE_P(
    Texts, From,
    ::testing::Values(FromCase{"Good", {"--from", "good.txt", kRecords}, std::nullopt, 0, "", Records({1, 3})},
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
                               "delvox-edit: none.txt: error 2; dir/data.uns is unchanged\n",
                               kOld},
                      FromCase{"StandardInput", {"--from", "-", kRecords}, "5\n-1\n", 0, "", Records({5, 4})},
                      FromCase{"BadStandardInputIsKept",
                               {"--from", "-", kRecords},
                               "5\n\n",
                               1,
                               kStandardInputText +
                                   ":2:1: error: an empty line at the end: delvox needs a number on every line, "
                                   "the last included\n" +
                                   kStandardInputText +
                                   ": delvox stops at line 2 and keeps 1 record; 1 line fails in all\n"
                                   "delvox-edit: dir/data.uns is unchanged; your text is kept at " +
                                   kStandardInputText + "\n",
                               kOld}),
    test::ByName());

TEST(DelvoxEdit, WrongCommandLines) {
  const std::string hint = "Usage: delvox-edit [OPTION]... RECORDS\nTry 'delvox-edit --help' for more information.\n";
  for (const auto& [arguments, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "missing operand"},
           {{"a", "b"}, "extra operand 'b'"},
           {{"--from"}, "option '--from' requires an argument"},
           {{"--bogus", "a"}, "unrecognized option '--bogus'"}}) {
    FakeSystem system;
    const Result result = RunEdit(system, arguments);
    EXPECT_EQ(result.status, 2) << error;
    EXPECT_EQ(result.err, Native("delvox-edit: " + error + "\n" + hint));
  }
}

// Every I/O call of a session refused in turn, and every read and write cut
// short: the record file is exactly its old bytes or exactly the new ones,
// the new file beside it never lingers where it could be removed, the status
// says which, and whenever nothing was saved the edited text is kept and
// said.
TEST(DelvoxEditFaults, EveryCallOfASessionFailsInTurn) {
  const std::string edited = "100\n5\n-11\n0\n";
  const std::string fresh = Records({100, 105, 94, 94});
  struct Scenario {
    const char* name;
    bool records_exist;
    bool from;
  };
  std::size_t runs = 0;
  for (const Scenario& scenario :
       {Scenario{"editor", true, false}, Scenario{"editor, new file", false, false}, Scenario{"--from", true, true}}) {
    auto prepare = [&](FakeSystem& system) {
      system.folders.insert("dir");
      if (scenario.records_exist) system.files[kRecords] = kOld;
      system.files["edited.txt"] = edited;
      system.run = Writes(edited);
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
        if (way == 0) system.Fail(n, 1005);
        if (way == 1) system.Shorten(n, 1);
        const Result result = RunEdit(system, arguments);
        ++runs;
        const std::string where = std::string(scenario.name) + ", call " + std::to_string(n) +
                                  (way == 0 ? " refused" : " cut short") + ": " + result.err;
        const bool saved = system.files.contains(kRecords) && system.files[kRecords] == fresh;
        const bool old = scenario.records_exist ? system.files.contains(kRecords) && system.files[kRecords] == kOld
                                                : !system.files.contains(kRecords);
        ASSERT_TRUE(saved || old) << where;
        if (result.status == 0) {
          EXPECT_TRUE(saved) << where;
        }
        if (saved && result.status != 0) {
          EXPECT_NE(result.err.find("was replaced"), std::string::npos) << where;
        }
        if (old) {
          EXPECT_EQ(result.status, 1) << where;
        }
        if (call != Call::kRemove) {
          EXPECT_EQ(FilesWith(system, "dir/data.uns."), std::vector<std::string>{}) << where;
        }
        EXPECT_EQ(system.OpenFiles(), 0u) << where;
        // The edited text survives whenever nothing was saved, and its
        // name is said.
        if (old && !system.runs.empty() && !scenario.from) {
          ASSERT_TRUE(system.files.contains(kText)) << where;
          EXPECT_EQ(system.files[kText], edited) << where;
          EXPECT_NE(result.err.find("your text is kept at " + kText), std::string::npos) << where;
        }
        EXPECT_EQ(system.files["edited.txt"], edited) << where;
      }
    }
  }
  EXPECT_GT(runs, 100u);
}

}  // namespace
}  // namespace delvox::edit
