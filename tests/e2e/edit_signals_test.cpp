// delvox-edit end to end with real signals on a real pseudo-terminal: a
// signal at each moment of a session, the Ctrl-C that is the editor's, the
// texts that have a note, and the question that stays on the terminal
// whatever the standard streams are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "delvox_edit/edit_run.h"
#include "edit_support.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBrokenText = "100\n5\n-1O\n0\n";
const std::string kHint = "hint: Waiting for your editor to close the file...";
/// The hint as a terminal that is not dumb shows it: erased once the editor
/// has returned.
const std::string kErasedHint = kHint + " \r\x1B[K";

/// An editor that ignores SIGINT and SIGQUIT itself, so that only
/// delvox-edit's handling of them is under test, tells which signal ended
/// it, and waits at a gate, for a few seconds at most so that it never
/// outlives a failed test, before it mends line 3.
constexpr const char* kGatedEditor =
    "trap '' INT QUIT\n"
    "trap 'echo TERM > editor.ended; exit 143' TERM\n"
    "trap 'echo HUP > editor.ended; exit 129' HUP\n"
    "echo $$ > editor.pid\n"
    "touch editor.ready\n"
    "i=0\n"
    "while [ ! -e gate ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done\n"
    "sed -i '3s/.*/-11/' \"$1\"\n";

/// The editor that breaks line 3, for the question.
constexpr const char* kBreakLine3 = "sed -i '3s/.*/-1O/' \"$1\"\n";

/// delvox-check's findings for the text of kBreakLine3 at path.
std::string Line3Findings(const std::string& path) {
  return path + ":3:3: error: '-1O' is not a number: 'O' cannot follow the digits\n" + path +
         ": delvox stops at line 3 and keeps 2 records; 1 line fails in all\n";
}

std::string Kept(const std::string& path) {
  return "delvox-edit: r.uns is unchanged; your text is kept at " + path + "\n";
}

/// The sandbox of edit_support.h; the runs are on a terminal that is not
/// dumb, with ./ed.sh for their editor.
class SignalSession : public EditSandbox {
 protected:
  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: the editors are shell scripts, the signals POSIX ones";
    EditSandbox::SetUp();
  }

  /// delvox-edit on r.uns with ./ed.sh, and a controlling terminal that is
  /// standard input too, on which typed has been typed.
  RunOptions Options(std::optional<std::string> typed = "", std::vector<std::string> arguments = {"r.uns"}) {
    RunOptions options = EditSandbox::Options("./ed.sh", std::move(arguments));
    options.environment.push_back("TERM=xterm");
    options.terminal_input = std::move(typed);
    return options;
  }

  /// The text of the one private folder, or an empty path.
  fs::path KeptText() {
    const fs::path folder = KeptFolder();
    return folder.empty() ? folder : folder / "r.uns.txt";
  }
};

/// Waits until ready() holds; false when the child ended first, or after
/// WaitFor's deadline.
template <typename Ready>
bool WaitUntil(Child& child, Ready ready) {
  return WaitFor([&] { return ready() || !child.Running(); }) && ready();
}

std::uintmax_t SizeOr0(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

/// A file's bytes in one read: some here are tens of megabytes.
std::string Bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(SizeOr0(path), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// ---------------------------------------------------------------------------
// A signal at each moment of a session.

enum class Moment { kDump, kEditor, kSave, kQuestion };

using SignalAt = std::tuple<int, Moment>;

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
  }
  return std::to_string(signal);
}

std::string MomentName(Moment moment) {
  switch (moment) {
    case Moment::kDump:
      return "WhileTheTextIsWritten";
    case Moment::kEditor:
      return "WhileTheEditorRuns";
    case Moment::kSave:
      return "WhileTheRecordsAreSaved";
    case Moment::kQuestion:
      return "AtTheQuestion";
  }
  return {};
}

void PrintTo(Moment moment, std::ostream* out) { *out << MomentName(moment); }

constexpr std::size_t kManyRecords = 4'000'000;

/// Records of ten-digit steps, whose text is long to write; made once.
const std::string& ManyRecords() {
  static const std::string records = [] {
    std::string bytes(kManyRecords * 4, '\0');
    std::uint32_t value = 1;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
      value = value * 1664525u + 1013904223u;
      for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
  }();
  return records;
}

/// A long text, and the records that it converts to.
struct LongText {
  std::string text;
  std::string records;
};

/// Made once.
const LongText& MakeLongText() {
  static const LongText text = [] {
    LongText made;
    constexpr std::string_view kLine = "123456789\n";
    made.text.reserve(kManyRecords * kLine.size());
    made.records.resize(kManyRecords * 4);
    std::uint32_t total = 0;
    for (std::size_t line = 0; line < kManyRecords; ++line) {
      made.text += kLine;
      total += 123456789u;
      for (std::size_t i = 0; i < 4; ++i) made.records[4 * line + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    }
    return made;
  }();
  return text;
}

std::string MomentCaseName(const ::testing::TestParamInfo<SignalAt>& info) {
  return SignalName(std::get<0>(info.param)) + "_" + MomentName(std::get<1>(info.param));
}

class SignalMoment : public SignalSession, public ::testing::WithParamInterface<SignalAt> {};

// SIGINT (and SIGQUIT) come as a Ctrl-C (Ctrl-\) does, to the terminal's
// foreground group, the editor with it; SIGTERM as kill sends it, and SIGHUP
// as a hang-up sends it, to delvox-edit alone, the session's leader. Only
// SIGINT and SIGQUIT while the editor runs spare the session; any other ends
// it cleanly, by the same signal.
TEST_P(SignalMoment, EndsCleanlyOrIsTheEditors) {
  const auto [sent, moment] = GetParam();
  // Large ones are made once, and not copied.
  const std::string* records = &kOld;
  const std::string* text = &kOldText;  // the text that a kept text must hold
  const std::string* saved = &kFixed;   // r.uns after a save
  std::string findings;
  std::string terminal = kErasedHint;
  bool edited = true;  // an editor has had the text: it is kept
  switch (moment) {
    case Moment::kDump:
      records = &ManyRecords();
      WriteFile(sandbox_ / "r.uns", *records);
      Script("ed.sh", "touch editor.ran\n");
      terminal.clear();
      edited = false;
      break;
    case Moment::kEditor:
      Script("ed.sh", kGatedEditor);
      break;
    case Moment::kSave:
      WriteFile(sandbox_ / "long.txt", MakeLongText().text);
      Script("ed.sh", "cat long.txt > \"$1\"\n");
      text = &MakeLongText().text;
      saved = &MakeLongText().records;
      break;
    case Moment::kQuestion:
      Script("ed.sh", kBreakLine3);
      text = &kBrokenText;
      terminal += edit::kQuestion;
      break;
  }

  Child child(Options());
  switch (moment) {
    case Moment::kDump:
      ASSERT_TRUE(WaitUntil(child, [&] {
        const fs::path folder = KeptFolder();
        return !folder.empty() && SizeOr0(folder / "r.uns.txt") != 0;
      })) << "the text was never written";
      break;
    case Moment::kEditor:
      ASSERT_TRUE(WaitUntil(child, [&] { return fs::exists(sandbox_ / "editor.ready"); }));
      break;
    case Moment::kSave:
      ASSERT_TRUE(WaitUntil(child, [&] { return SizeOr0(sandbox_ / "r.uns.delvox-edit") != 0; }));
      break;
    case Moment::kQuestion:
      ASSERT_EQ(child.WaitForTerminal(edit::kQuestion), terminal);
      break;
  }
  const bool typed = sent == SIGINT || sent == SIGQUIT;
  if (typed) {
    child.SignalForeground(sent);
  } else {
    child.Signal(sent);
  }
  // Sent, and so taken or ignored before the editor can end: it may go on
  // now. An editor that delvox-edit ends stays at the gate.
  if (moment == Moment::kEditor && typed) WriteFile(sandbox_ / "gate", "");
  const RunResult result = child.Finish();

  const fs::path kept = KeptText();
  if (moment == Moment::kQuestion) findings = Line3Findings(kept.string());
  EXPECT_FALSE(LockLeft());
  EXPECT_EQ(result.terminal, terminal);
  const std::string bytes = Bytes(sandbox_ / "r.uns");
  if (typed && moment == Moment::kEditor) {
    // The editor's alone: it went on after the signal, and its text was
    // saved.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(bytes, kFixed);
    EXPECT_TRUE(kept.empty()) << kept;
    EXPECT_FALSE(fs::exists(sandbox_ / "editor.ended"));
    return;
  }
  if (moment == Moment::kSave && bytes == *saved) {
    // A signal after the rename changes nothing: the records are saved.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(kept.empty()) << kept;
    return;
  }
  // Ended by the very signal, as a shell sees it, with RECORDS as it was.
  EXPECT_EQ(result.signal, sent);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_TRUE(bytes == *records) << bytes.size() << " bytes, not the old ones";
  if (edited) {
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(result.err,
              findings + "delvox-edit: interrupted; r.uns is unchanged; your text is kept at " + kept.string() + "\n");
    EXPECT_TRUE(Bytes(kept) == *text) << "the kept text is not the one edited";
  } else {
    EXPECT_EQ(result.err, "delvox-edit: interrupted; r.uns is unchanged\n");
    EXPECT_TRUE(kept.empty()) << kept;
    EXPECT_FALSE(fs::exists(sandbox_ / "editor.ran"));
  }
  if (moment == Moment::kEditor) {
    // Passed on to the editor, which ended before the session did.
    EXPECT_EQ(ReadFile(sandbox_ / "editor.ended"), (sent == SIGTERM ? "TERM" : "HUP") + std::string("\n"));
    const pid_t editor = std::stoi(ReadFile(sandbox_ / "editor.pid"));
    EXPECT_EQ(kill(editor, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalMoment,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP),
                                            ::testing::Values(Moment::kDump, Moment::kEditor, Moment::kSave,
                                                              Moment::kQuestion)),
                         MomentCaseName);
// delvox-edit does not catch SIGQUIT: it matters only while the editor runs.
INSTANTIATE_TEST_SUITE_P(Quit, SignalMoment,
                         ::testing::Combine(::testing::Values(SIGQUIT), ::testing::Values(Moment::kEditor)),
                         MomentCaseName);

// ---------------------------------------------------------------------------
// Texts that delvox converts whole, with a note of delvox-check's.

struct NotedText {
  const char* name;
  std::string text;
  std::string records;  // as delvox converts it
  std::string note;     // delvox-check's note, after the text's path
};

const NotedText kNotedTexts[] = {
    {"CrOnly", "100\r5\r", Records({1005}),
     ":1:4: note: the text has CRs but no LF: delvox reads it as one line, without its CRs (classic Mac line ends); "
     "save it with LF or CR LF line ends\n"},
    {"BytesAfterTheEndMark",
     "1\n2\n\x1A"
     "3\n",
     Records({1, 3}), ":3:1: note: the text ends at this end-of-text mark (0x1A); delvox ignores the bytes after it\n"},
};

struct NoteAnswer {
  const char* name;
  std::optional<std::string> typed;  // nothing: no controlling terminal
  std::vector<std::string> arguments;
  int status;
  enum class Saved { kNothing, kNotedText, kMendedText } saved;
  bool noted;       // the note is shown
  bool asked;       // the noted question is on the terminal
  bool again;       // the editor ran a second time
  std::string end;  // the message after the note; PATH for the kept text
};

void PrintTo(const NotedText& c, std::ostream* out) { *out << c.name; }
void PrintTo(const NoteAnswer& c, std::ostream* out) { *out << c.name; }

const NoteAnswer kNoteAnswers[] = {
    {"SaveAnyway", "s\r", {"r.uns"}, 0, NoteAnswer::Saved::kNotedText, true, true, false, ""},
    {"EditAgain", "e\r", {"r.uns"}, 0, NoteAnswer::Saved::kMendedText, true, true, true, ""},
    {"Keep", "k\r", {"r.uns"}, 1, NoteAnswer::Saved::kNothing, true, true, false, Kept("PATH")},
    {"NoTerminal",
     std::nullopt,
     {"r.uns"},
     1,
     NoteAnswer::Saved::kNothing,
     true,
     false,
     false,
     "delvox-edit: the text converts, but maybe not as meant (see the note); --accept-notes saves such a text; r.uns "
     "is unchanged; your text is kept at PATH\n"},
    // Accepted: nothing asked, and no note, on a terminal or not.
    {"AcceptNotes", "", {"--accept-notes", "r.uns"}, 0, NoteAnswer::Saved::kNotedText, false, false, false, ""},
    {"AcceptNotesNoTerminal",
     std::nullopt,
     {"--accept-notes", "r.uns"},
     0,
     NoteAnswer::Saved::kNotedText,
     false,
     false,
     false,
     ""},
};

std::string NoteCaseName(const ::testing::TestParamInfo<std::tuple<NotedText, NoteAnswer>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

class Notes : public SignalSession, public ::testing::WithParamInterface<std::tuple<NotedText, NoteAnswer>> {};

// The editor writes the noted text; a second run of it writes "7".
TEST_P(Notes, SaveOnlyWhatIsMeant) {
  const auto& [noted, answer] = GetParam();
  WriteFile(sandbox_ / "noted.txt", noted.text);
  Script("ed.sh",
         "echo run >> runs.txt\n"
         "if [ -e once ]; then echo 7 > \"$1\"; else touch once; cat noted.txt > \"$1\"; fi\n");
  const RunResult result = RunDelvox(Options(answer.typed, answer.arguments));
  const fs::path kept = KeptText();
  const bool text_kept = answer.end.find("PATH") != std::string::npos;
  EXPECT_EQ(!kept.empty(), text_kept);
  EXPECT_EQ(result.exit_status, answer.status);
  const std::string path = text_kept ? kept.string() : std::string();
  std::string end = answer.end;
  if (const std::size_t at = end.find("PATH"); at != std::string::npos) end.replace(at, 4, path);
  if (answer.noted) {
    // The note names the text, which a save has removed.
    const std::string shown = result.err.substr(0, result.err.find(noted.note));
    EXPECT_EQ(result.err, shown + noted.note + end);
    if (text_kept) {
      EXPECT_EQ(shown, path);
    } else {
      EXPECT_TRUE(shown.starts_with((sandbox_ / "tmp" / "delvox-edit-").string()) && shown.ends_with("/r.uns.txt"))
          << shown;
    }
  } else {
    EXPECT_EQ(result.err, end);
  }
  switch (answer.saved) {
    case NoteAnswer::Saved::kNothing:
      EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
      break;
    case NoteAnswer::Saved::kNotedText:
      EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), noted.records);
      break;
    case NoteAnswer::Saved::kMendedText:
      EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({7}));
      break;
  }
  if (text_kept) {
    EXPECT_EQ(ReadFile(kept), noted.text);
  }
  EXPECT_EQ(ReadFile(sandbox_ / "runs.txt"), answer.again ? "run\nrun\n" : "run\n");
  // Each run of the editor has its hint, erased when it returns.
  std::string terminal;
  if (answer.typed) terminal = kErasedHint;
  if (answer.asked) terminal += edit::kNotedQuestion;
  if (answer.again) terminal += kErasedHint;
  EXPECT_EQ(result.terminal, terminal);
  EXPECT_FALSE(LockLeft());
}

INSTANTIATE_TEST_SUITE_P(Texts, Notes,
                         ::testing::Combine(::testing::ValuesIn(kNotedTexts), ::testing::ValuesIn(kNoteAnswers)),
                         NoteCaseName);

// ---------------------------------------------------------------------------
// The question is the terminal's, whatever the standard streams are.

TEST_F(SignalSession, TheQuestionStaysOnTheTerminalWhenStandardErrorIsAFile) {
  Script("ed.sh", kBreakLine3);
  RunOptions options = Options("k\r");
  options.standard_error = StandardError::kPath;
  options.stderr_path = (sandbox_ / "err.txt").string();
  const RunResult result = RunDelvox(options);
  const fs::path kept = KeptText();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "err.txt"), Line3Findings(kept.string()) + Kept(kept.string()));
  EXPECT_EQ(result.terminal, kErasedHint + std::string(edit::kQuestion));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
}

TEST_F(SignalSession, WithoutAControllingTerminalNothingIsAskedNotEvenOfStandardInput) {
  Script("ed.sh", "echo run >> runs.txt\n" + std::string(kBreakLine3));
  RunOptions options = Options(std::nullopt);
  options.standard_input = "e\n";
  const RunResult result = RunDelvox(options);
  const fs::path kept = KeptText();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, Line3Findings(kept.string()) + Kept(kept.string()));
  EXPECT_EQ(result.terminal, "");
  EXPECT_EQ(ReadFile(sandbox_ / "runs.txt"), "run\n");
  EXPECT_EQ(ReadFile(kept), kBrokenText);
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
}

// TERM unset is a dumb terminal too: the hint stays, a line of its own.
// (TERM=xterm and TERM=dumb are in delvox-edit.cases.)
TEST_F(SignalSession, WithoutTermTheHintStays) {
  Script("ed.sh", "sed -i '3s/.*/-11/' \"$1\"\n");
  RunOptions options = Options();
  options.environment.pop_back();  // TERM=xterm
  options.command = {"env", "-u", "TERM", ProgramBinary("delvox-edit"), "r.uns"};
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.terminal, kHint + "\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
}

}  // namespace
}  // namespace delvox::e2e
