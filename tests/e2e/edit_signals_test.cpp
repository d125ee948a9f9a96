// delvox-edit end to end with real signals on a real pseudo-terminal: a
// signal at each moment of a session and just before each of its waits, the
// Ctrl-C that is the editor's, the signals ignored at the start (nohup, a
// background job), the texts that have a note, and the question that stays
// on the terminal whatever the standard streams are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "delvox_edit/edit_run.h"
#include "e2e_support.h"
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
/// it (after what term_trap does first), and waits at a gate before it mends
/// line 3: a gate that only the test opens, well after its deadline at the
/// latest (a minute), so that the editor never ends the session's wait by
/// itself and never outlives a failed test for long.
std::string GatedEditor(const std::string& term_trap = "") {
  return "trap '' INT QUIT\n"
         "trap '" +
         term_trap +
         "echo TERM > editor.ended; exit 143' TERM\n"
         "trap 'echo HUP > editor.ended; exit 129' HUP\n"
         "echo $$ > editor.pid\n"
         "touch editor.ready\n"
         "i=0\n"
         "while [ ! -e gate ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i + 1)); done\n"
         "sed -i '3s/.*/-11/' \"$1\"\n";
}
const std::string kGatedEditor = GatedEditor();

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
      ASSERT_TRUE(WaitUntil(child, [&, pid = SessionIn(sandbox_.path())] {
        return NewRecordsSize(pid, sandbox_.path()) != 0;
      })) << "the new records were never written";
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

// Ctrl-\ (SIGQUIT) is one more key that ends a session, as Ctrl-C does.
INSTANTIATE_TEST_SUITE_P(Signals, SignalMoment,
                         ::testing::Combine(::testing::Values(SIGINT, SIGQUIT, SIGTERM, SIGHUP),
                                            ::testing::Values(Moment::kDump, Moment::kEditor, Moment::kSave,
                                                              Moment::kQuestion)),
                         MomentCaseName);

// ---------------------------------------------------------------------------
// A signal at the last moment before each wait, or during it.

// The editors wait at a gate that only the test opens; one takes two
// seconds to end after SIGTERM, one hangs up on the session as it ends; one
// is waited for without pidfd_open (an old kernel, a sandbox).
enum class Wait {
  kQuestion,
  kEditor,
  kSlowEditor,
  kEditorThatHangsUp,
  kEditorWithoutPidfd,
  kTextWithoutWriter,
  kTextHalfWritten
};
// The signal sent once the session can wait, or once it is in poll; or
// raised by the session itself just before the poll of that wait (the
// tests' preloaded library), after its last look: a wait that does not
// watch the interruptions then blocks for good.
enum class Placed { kAsSoonAsItCanWait, kWhileItWaits, kJustBeforeThePoll };

using SignalBefore = std::tuple<int, Wait, Placed>;

std::string WaitName(Wait wait) {
  switch (wait) {
    case Wait::kQuestion:
      return "TheQuestion";
    case Wait::kEditor:
      return "TheEditor";
    case Wait::kSlowEditor:
      return "AnEditorThatTakesItsTime";
    case Wait::kEditorThatHangsUp:
      return "AnEditorThatHangsUpAsItEnds";
    case Wait::kEditorWithoutPidfd:
      return "TheEditorWithoutPidfd";
    case Wait::kTextWithoutWriter:
      return "AFifoWithoutWriter";
    case Wait::kTextHalfWritten:
      return "AFifoHalfWritten";
  }
  return {};
}

std::string PlacedName(Placed placed) {
  switch (placed) {
    case Placed::kAsSoonAsItCanWait:
      return "AsSoonAsItCanWait";
    case Placed::kWhileItWaits:
      return "WhileItWaits";
    case Placed::kJustBeforeThePoll:
      return "JustBeforeThePoll";
  }
  return {};
}

std::string BeforeCaseName(const ::testing::TestParamInfo<SignalBefore>& info) {
  return SignalName(std::get<0>(info.param)) + "_" + WaitName(std::get<1>(info.param)) + "_" +
         PlacedName(std::get<2>(info.param));
}

/// Which call of poll is the session's wait: the editor's wait is the first;
/// the question comes after it; a FIFO that has sent its first lines is
/// polled a second time.
int PollOf(Wait wait) { return wait == Wait::kQuestion || wait == Wait::kTextHalfWritten ? 2 : 1; }

/// A session waits in a handful of polls; one that polls on and on spins.
constexpr const char* kPollLimit = "DELVOX_PRELOAD_POLL_LIMIT=50";

/// Whether the process has started a child: the session its editor.
bool HasChild(int pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = 0;
  return static_cast<bool>(children >> child);
}

/// Whether the process holds the file open.
bool HoldsOpen(int pid, const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(entry.path(), error) == file) return true;
  }
  return false;
}

/// Whether the tests' library can be preloaded: not under a sanitizer,
/// which must be the first library of a process.
constexpr bool kCanPreload =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

class SignalBeforeAWait : public SignalSession, public ::testing::WithParamInterface<SignalBefore> {};

// Each wait of a session (the answer to the question, the editor, --from's
// text from a FIFO that has no writer yet or has stopped writing) ends at
// once for a signal that comes just as the session is about to wait, or
// while it waits: the session ends by that signal, well before the deadline,
// with r.uns as it was and nothing left but a text that an editor had. No
// wait ends by itself (the editor's gate opens only after the test), so only
// the signal can have ended it; nor does a wait spin (the poll limit).
TEST_P(SignalBeforeAWait, EndsTheSessionAtOnce) {
  const auto [sent, wait, placed] = GetParam();
  const bool editor = wait == Wait::kEditor || wait == Wait::kSlowEditor || wait == Wait::kEditorThatHangsUp ||
                      wait == Wait::kEditorWithoutPidfd;
  if ((placed == Placed::kJustBeforeThePoll || wait == Wait::kEditorWithoutPidfd) && !kCanPreload) {
    GTEST_SKIP() << "not with sanitizers";
  }
  const fs::path fifo = sandbox_ / "t.fifo";
  RunOptions options;
  switch (wait) {
    case Wait::kQuestion:
      Script("ed.sh", kBreakLine3);
      options = Options();
      break;
    case Wait::kEditor:
    case Wait::kEditorWithoutPidfd:
      Script("ed.sh", kGatedEditor);
      options = Options();
      break;
    case Wait::kSlowEditor:
      Script("ed.sh", GatedEditor("sleep 2; "));
      options = Options();
      break;
    case Wait::kEditorThatHangsUp:
      // The session is the editor's parent.
      Script("ed.sh", GatedEditor("kill -HUP $PPID; "));
      options = Options();
      break;
    case Wait::kTextWithoutWriter:
    case Wait::kTextHalfWritten:
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      options = Options(std::nullopt, {"--from", "t.fifo", "r.uns"});
      break;
  }
  if (kCanPreload) {
    std::vector<std::string> switches = {kPollLimit};
    if (wait == Wait::kEditorWithoutPidfd) switches.push_back("DELVOX_PRELOAD_NO_PIDFD=1");
    if (placed == Placed::kJustBeforeThePoll) {
      switches.push_back("DELVOX_PRELOAD_RAISE_AT_POLL=" + std::to_string(sent) + ":" + std::to_string(PollOf(wait)));
    }
    options = WithPreload(options, switches);
  }
  std::optional<Child> child;
  child.emplace(options);
  // The session that signals itself may have ended before it is found.
  const int pid = placed == Placed::kJustBeforeThePoll ? -1 : SessionIn(sandbox_.path());
  if (placed != Placed::kJustBeforeThePoll) {
    ASSERT_NE(pid, -1);
  }
  int writer = -1;
  const auto waiting = [&](const std::function<bool()>& ready) {
    if (placed == Placed::kJustBeforeThePoll) return true;  // the session signals itself
    return WaitUntil(*child, [&] { return ready() && (placed == Placed::kAsSoonAsItCanWait || WaitsInPoll(pid)); });
  };
  switch (wait) {
    case Wait::kQuestion:
      // Shown right before the read.
      ASSERT_EQ(child->WaitForTerminal(edit::kQuestion), kErasedHint + std::string(edit::kQuestion));
      ASSERT_TRUE(waiting([] { return true; }));
      break;
    case Wait::kEditor:
    case Wait::kEditorWithoutPidfd:
      ASSERT_TRUE(waiting([&] { return HasChild(pid); }));
      // Which wait it is: a pidfd among the session's descriptors or none.
      if (placed == Placed::kWhileItWaits) {
        EXPECT_EQ(HoldsOpen(pid, "anon_inode:[pidfd]"), wait == Wait::kEditor);
      }
      break;
    case Wait::kSlowEditor:
    case Wait::kEditorThatHangsUp:
      // Its traps set.
      ASSERT_TRUE(waiting([&] { return fs::exists(sandbox_ / "editor.ready"); }));
      break;
    case Wait::kTextWithoutWriter:
      ASSERT_TRUE(waiting([&] { return HoldsOpen(pid, fifo); }));
      break;
    case Wait::kTextHalfWritten:
      writer = OpenFifoForWriting(fifo);
      ASSERT_NE(writer, -1);
      ASSERT_EQ(write(writer, "100\n5\n", 6), 6);
      ASSERT_TRUE(waiting([] { return true; }));
      break;
  }
  if (placed != Placed::kJustBeforeThePoll) child->Signal(sent);
  if (!WaitFor([&] { return !child->Running(); })) {
    ADD_FAILURE() << "still waiting long after the signal: killed";
    child->Signal(SIGKILL);
  }
  const RunResult result = child->Finish();
  if (writer != -1) close(writer);
  // An editor that the session left waiting goes.
  if (editor) WriteFile(sandbox_ / "gate", "");

  // The first signal ends the session, whatever comes after it.
  EXPECT_EQ(result.signal, sent);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  EXPECT_FALSE(LockLeft());
  const fs::path kept = KeptText();
  if (editor || wait == Wait::kQuestion) {
    ASSERT_FALSE(kept.empty());
    const bool asked = wait == Wait::kQuestion;
    EXPECT_EQ(result.err, (asked ? Line3Findings(kept.string()) : std::string()) +
                              "delvox-edit: interrupted; r.uns is unchanged; your text is kept at " + kept.string() +
                              "\n");
    EXPECT_EQ(ReadFile(kept), asked ? kBrokenText : kOldText);
    EXPECT_EQ(result.terminal, kErasedHint + (asked ? std::string(edit::kQuestion) : std::string()));
  } else {
    EXPECT_EQ(result.err, "delvox-edit: interrupted; r.uns is unchanged\n");
    EXPECT_TRUE(kept.empty()) << kept;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  // Passed on to the editor, which ended by it before the session did (the
  // plain editor may get it before its traps are set, and end at once).
  if (wait == Wait::kSlowEditor || wait == Wait::kEditorThatHangsUp) {
    EXPECT_EQ(ReadFile(sandbox_ / "editor.ended"), "TERM\n");
  }
  if (editor && fs::exists(sandbox_ / "editor.pid")) {
    const pid_t editor_pid = std::stoi(ReadFile(sandbox_ / "editor.pid"));
    EXPECT_EQ(kill(editor_pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// SIGINT and SIGQUIT while the editor runs are the editor's (SignalMoment).
INSTANTIATE_TEST_SUITE_P(Waits, SignalBeforeAWait,
                         ::testing::Combine(::testing::Values(SIGINT, SIGQUIT, SIGTERM, SIGHUP),
                                            ::testing::Values(Wait::kQuestion, Wait::kTextWithoutWriter,
                                                              Wait::kTextHalfWritten),
                                            ::testing::Values(Placed::kAsSoonAsItCanWait, Placed::kWhileItWaits,
                                                              Placed::kJustBeforeThePoll)),
                         BeforeCaseName);
INSTANTIATE_TEST_SUITE_P(Editor, SignalBeforeAWait,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGHUP),
                                            ::testing::Values(Wait::kEditor, Wait::kEditorWithoutPidfd),
                                            ::testing::Values(Placed::kAsSoonAsItCanWait, Placed::kWhileItWaits,
                                                              Placed::kJustBeforeThePoll)),
                         BeforeCaseName);
// SIGTERM passed on to an editor that takes its time, or that hangs up on
// the session as it ends: the session waits for it without spinning (the
// poll limit), and ends by the first signal. Sent once the editor has set
// its traps: raised just before the first poll, it would come before them.
INSTANTIATE_TEST_SUITE_P(EditorEnding, SignalBeforeAWait,
                         ::testing::Combine(::testing::Values(SIGTERM),
                                            ::testing::Values(Wait::kSlowEditor, Wait::kEditorThatHangsUp),
                                            ::testing::Values(Placed::kAsSoonAsItCanWait, Placed::kWhileItWaits)),
                         BeforeCaseName);

// ---------------------------------------------------------------------------
// The editor's wait whatever the system lacks or the session starts with.

/// The names in the sandbox: what a session left beside r.uns.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Without pidfd_open (an old kernel, a sandbox that refuses it) the session
// waits for its editor another way: a save is whole and leaves nothing,
// also when the editor ends just before the session's poll (after its last
// look, so that only the wait can see the end). (A signal during that wait:
// SignalBeforeAWait's TheEditorWithoutPidfd.)
TEST_F(SignalSession, WithoutPidfdASaveIsWhole) {
  SKIP_WITHOUT_PRELOAD();
  Script("ed.sh", "sed -i '3s/.*/-11/' \"$1\"\n");
  for (const bool ends_before_the_poll : {false, true}) {
    SCOPED_TRACE(ends_before_the_poll ? "the editor ends just before the poll" : "the editor ends when it does");
    WriteFile(sandbox_ / "r.uns", kOld);
    std::vector<std::string> switches = {"DELVOX_PRELOAD_NO_PIDFD=1"};
    if (ends_before_the_poll) switches.push_back("DELVOX_PRELOAD_CHILD_END_AT_POLL=1");
    const RunResult result = RunWithin(WithPreload(Options(std::nullopt), switches));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
    EXPECT_EQ(Names(sandbox_.path()), (std::set<std::string>{"ed.sh", "r.uns", "tmp"}));
    EXPECT_TRUE(TmpEntries().empty());
  }
}

// Started with SIGCHLD ignored (bash's trap '' CHLD), the session still
// learns how its editor ended, and saves the edit.
TEST_F(SignalSession, StartedWithSigchldIgnoredTheEditIsSaved) {
  // The editor outlives the moment in which the system could reap it.
  Script("ed.sh",
         "sleep 0.2\n"
         "sed -i '3s/.*/-11/' \"$1\"\n");
  RunOptions options = Options(std::nullopt);
  options.command = {"env",  "--default-signal",           "bash", "-c", "trap '' CHLD; exec \"$@\"",
                     "bash", ProgramBinary("delvox-edit"), "r.uns"};
  const RunResult result = RunWithin(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
  EXPECT_TRUE(TmpEntries().empty());
  EXPECT_FALSE(LockLeft());
}

// Started without standard input, the session keeps every descriptor of its
// own above the standard streams, the editor's wait among them: a program
// that opens a file meanwhile, or reads descriptor 0, never meets it.
TEST_F(SignalSession, TheEditorsWaitIsNotAStandardStream) {
  Script("ed.sh", kGatedEditor);
  RunOptions options = Options(std::nullopt);
  options.stdin_closed = true;
  Child child(options);
  const int pid = SessionIn(sandbox_.path());
  ASSERT_NE(pid, -1);
  ASSERT_TRUE(WaitUntil(child, [&] { return fs::exists(sandbox_ / "editor.ready") && WaitsInPoll(pid); }));
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code error;
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    EXPECT_EQ(target.string().find("pidfd"), std::string::npos) << "descriptor " << fd << " is " << target;
  }
  WriteFile(sandbox_ / "gate", "");
  const RunResult result = child.Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
}

// ---------------------------------------------------------------------------
// A signal at the save's last moments, placed with strace: the session is
// stopped right after a call, signalled, and let go on.

class SignalAtTheSave : public SignalSession {
 protected:
  void SetUp() override {
    SignalSession::SetUp();
    if (IsSkipped()) return;
    SKIP_WITHOUT_STRACE();
    WriteFile(sandbox_ / "t.txt", "100\n5\n-11\n0\n");
  }

  /// delvox-edit --from t.txt r.uns under strace, stopped by SIGSTOP right
  /// after the first of calls that filter lets through.
  Child StoppedAfter(const std::string& calls, const std::vector<std::string>& filter = {}) {
    RunOptions options = Options(std::nullopt, {"--from", "t.txt", "r.uns"});
    options.tracer = {
        "strace",        "-f", "-y", "-o", (sandbox_ / "trace").string(), "--quiet=attach,exit,path-resolution", "-e",
        "trace=" + calls};
    options.tracer.insert(options.tracer.end(), filter.begin(), filter.end());
    options.tracer.push_back("-e");
    options.tracer.push_back("inject=" + calls + ":signal=SIGSTOP:when=1");
    return Child(options);
  }

  /// The stopped session once strace has seen it stop, or -1.
  int Stopped(Child& traced) {
    int stopped = -1;
    WaitFor([&] {
      std::ifstream trace(sandbox_ / "trace");
      for (std::string line; std::getline(trace, line);) {
        if (line.ends_with(" --- stopped by SIGSTOP ---")) stopped = std::stoi(line);
      }
      return stopped != -1 || !traced.Running();
    });
    return stopped;
  }

  /// The lines of the trace.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    std::ifstream trace(sandbox_ / "trace");
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    return lines;
  }
};

// Once the new records have been renamed over r.uns, a signal (sent as the
// folder is flushed, the last call of the save) changes nothing: they stay,
// and the status is 0.
TEST_F(SignalAtTheSave, AfterTheRenameChangesNothing) {
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(SignalName(signal));
    WriteFile(sandbox_ / "r.uns", kOld);
    fs::remove(sandbox_ / "trace");
    // The folder's flush: the one call on a descriptor of the folder.
    Child child = StoppedAfter("fsync,fdatasync", {"-P", fs::canonical(sandbox_.path()).string()});
    const int pid = Stopped(child);
    ASSERT_NE(pid, -1) << "never stopped at the folder's flush";
    ASSERT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed) << "stopped after the rename";
    kill(pid, signal);
    kill(pid, SIGCONT);
    const RunResult result = child.Finish();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
    EXPECT_EQ(Names(sandbox_.path()), (std::set<std::string>{"r.uns", "t.txt", "tmp", "trace"}));
    EXPECT_TRUE(TmpEntries().empty());
  }
}

// SIGTERM while the new records are flushed, before the rename: the session
// ends by it, r.uns keeps its bytes (or stays absent: a new record file is
// not read again before the rename), and nothing of the save is left.
TEST_F(SignalAtTheSave, DuringTheFlushOfTheNewRecordsEndsTheSession) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "r.uns exists" : "a new r.uns");
    fs::remove(sandbox_ / "trace");
    if (exists) {
      WriteFile(sandbox_ / "r.uns", kOld);
    } else {
      fs::remove(sandbox_ / "r.uns");
    }
    Child child = StoppedAfter("fsync,fdatasync");
    const int pid = Stopped(child);
    ASSERT_NE(pid, -1) << "never stopped at a flush";
    // The first flush is the new records', not the folder's after the rename.
    std::string flush;
    for (const std::string& line : Trace()) {
      if (line.find("fsync(") != std::string::npos) flush = line;
    }
    EXPECT_EQ(flush.find("<" + fs::canonical(sandbox_.path()).string() + ">"), std::string::npos) << flush;
    ASSERT_EQ(fs::exists(sandbox_ / "r.uns"), exists) << "stopped before the rename";
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    const RunResult result = child.Finish();
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.err, "delvox-edit: interrupted; r.uns is unchanged\n");
    if (exists) {
      EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
      EXPECT_EQ(Names(sandbox_.path()), (std::set<std::string>{"r.uns", "t.txt", "tmp", "trace"}));
    } else {
      EXPECT_EQ(Names(sandbox_.path()), (std::set<std::string>{"t.txt", "tmp", "trace"}));
    }
    EXPECT_TRUE(TmpEntries().empty());
  }
}

// ---------------------------------------------------------------------------
// Signals ignored when the session starts stay ignored; the others are the
// editor's at their default.

/// The signals that a program started from a shell expects at their
/// default, unless the shell ignored them.
constexpr int kStartSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

std::uint64_t StartMask() {
  std::uint64_t mask = 0;
  for (int signal : kStartSignals) mask |= SignalBit(signal);
  return mask;
}

struct StartCase {
  const char* name;
  /// The command before delvox-edit's binary, which follows with its
  /// arguments: every signal at its default first, then what ignores some.
  std::vector<std::string> before;
  std::vector<int> ignored;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class IgnoredAtStart : public SignalSession, public ::testing::WithParamInterface<StartCase> {
 protected:
  RunOptions StartedAs(RunOptions options) {
    options.command = GetParam().before;
    options.command.push_back(ProgramBinary("delvox-edit"));
    options.command.insert(options.command.end(), options.arguments.begin(), options.arguments.end());
    return options;
  }

  std::uint64_t Ignored() {
    std::uint64_t mask = 0;
    for (int signal : GetParam().ignored) mask |= SignalBit(signal);
    return mask;
  }
};

// The editor reads its own signals, and the session's while it waits for
// it. Every signal not ignored at the start is at its default in the
// editor, neither ignored nor caught, though the session ignores SIGINT and
// SIGQUIT meanwhile; those ignored at the start stay ignored.
TEST_P(IgnoredAtStart, StayIgnoredInTheEditorAndTheOthersAreAtTheirDefault) {
  // The status of the session, the editor's parent, then of the program
  // that the editor runs as itself.
  Script("ed.sh",
         "cat /proc/$PPID/status > session.txt\n"
         "exec cat /proc/self/status > editor.txt\n");
  const RunResult result = RunDelvox(StartedAs(Options(std::nullopt)));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "delvox-edit: no changes made to r.uns\n");
  const std::string editor = ReadFile(sandbox_ / "editor.txt");
  EXPECT_EQ(SignalMask(editor, "SigIgn") & StartMask(), Ignored()) << editor;
  EXPECT_EQ(SignalMask(editor, "SigCgt") & StartMask(), 0u) << editor;
  // SIGTERM and SIGHUP end the session and its editor with it, unless
  // ignored at the start.
  const std::string session = ReadFile(sandbox_ / "session.txt");
  const std::uint64_t ends = SignalBit(SIGTERM) | SignalBit(SIGHUP);
  EXPECT_EQ(SignalMask(session, "SigIgn") & ends, Ignored() & ends) << session;
  EXPECT_EQ(SignalMask(session, "SigCgt") & ends, ends & ~Ignored()) << session;
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
}

// While it waits for --from's text, the session catches SIGINT, SIGQUIT,
// SIGTERM and SIGHUP unless they were ignored at the start: those, sent, change
// nothing, and the text is saved when it comes.
TEST_P(IgnoredAtStart, NeverEndAWait) {
  ASSERT_EQ(mkfifo((sandbox_ / "t.fifo").c_str(), 0600), 0);
  Child child(StartedAs(Options(std::nullopt, {"--from", "t.fifo", "r.uns"})));
  const int pid = SessionIn(sandbox_.path());
  ASSERT_NE(pid, -1);
  ASSERT_TRUE(WaitUntil(child, [&] { return WaitsInPoll(pid); }));
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::uint64_t interruptions = SignalBit(SIGINT) | SignalBit(SIGQUIT) | SignalBit(SIGTERM) | SignalBit(SIGHUP);
  EXPECT_EQ(SignalMask(status, "SigIgn") & interruptions, Ignored() & interruptions) << status;
  EXPECT_EQ(SignalMask(status, "SigCgt") & interruptions, interruptions & ~Ignored()) << status;
  for (int signal : GetParam().ignored) kill(pid, signal);
  const int writer = OpenFifoForWriting(sandbox_ / "t.fifo");
  ASSERT_NE(writer, -1);
  const std::string text = "100\n5\n-11\n0\n";
  EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(writer);
  const RunResult result = child.Finish();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
  EXPECT_FALSE(LockLeft());
}

INSTANTIATE_TEST_SUITE_P(Starts, IgnoredAtStart,
                         ::testing::Values(StartCase{"FromAShell", {"env", "--default-signal"}, {}},
                                           StartCase{"UnderNohup", {"env", "--default-signal", "nohup"}, {SIGHUP}},
                                           // A shell without job control ignores them for a command
                                           // that it runs in the background.
                                           StartCase{"InTheBackgroundOfAScript",
                                                     {"env", "--default-signal", "sh", "-c", "\"$@\" & wait $!", "sh"},
                                                     {SIGINT, SIGQUIT}}),
                         test::ByName());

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
