// delvox-edit end to end where a table cannot say it: the text kept in a
// folder of a random name, the question on a terminal, an editor that
// changes the record file underneath, a FIFO, the mode and the link kept,
// and the save killed at random moments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "delvox_edit/edit_run.h"
#include "edit_support.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

/// The sandbox of edit_support.h.
class EditSession : public EditSandbox {
 protected:
  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: the editors are shell scripts";
    EditSandbox::SetUp();
  }
};

TEST_F(EditSession, AnEditorThatFailsLeavesTheRecordsAndKeepsTheText) {
  Script("ed.sh", "sed -i '3s/.*/-11/' \"$1\"\nexit 1\n");
  const RunResult result = RunDelvox(Options("./ed.sh"));
  const fs::path folder = KeptFolder();
  ASSERT_FALSE(folder.empty());
  const fs::path text = folder / "r.uns.txt";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "delvox-edit: the editor './ed.sh' failed (exit status 1); r.uns is unchanged; your text is "
            "kept at " +
                text.string() + "\n");
  EXPECT_EQ(ReadFile(text), "100\n5\n-11\n0\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  // Nobody else may read the text or look into its folder.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(text).permissions(), fs::perms(0600));
  EXPECT_TRUE(folder.filename().string().starts_with("delvox-edit-"));
}

TEST_F(EditSession, ABrokenLineWithoutATerminalIsToldAndTheTextKept) {
  Script("ed.sh", "sed -i '3s/.*/-1O/' \"$1\"\n");
  const RunResult result = RunDelvox(Options("./ed.sh"));
  const fs::path text = KeptFolder() / "r.uns.txt";
  EXPECT_EQ(result.exit_status, 1);
  const std::string name = text.string();
  EXPECT_EQ(result.err, name + ":3:3: error: '-1O' is not a number: 'O' cannot follow the digits\n" + name +
                            ": delvox stops at line 3 and keeps 2 records; 1 line fails in all\n"
                            "delvox-edit: r.uns is unchanged; your text is kept at " +
                            name + "\n");
  EXPECT_EQ(ReadFile(text), "100\n5\n-1O\n0\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
}

TEST_F(EditSession, RecordsChangedUnderneathAreNeverOverwritten) {
  // Another program appends a record while the editor is open; the same
  // size and a new time, or only new bytes, are told apart in the unit tests.
  Script("ed.sh", "sed -i '3s/.*/-11/' \"$1\"\nprintf 'abcd' >> r.uns\n");
  const RunResult result = RunDelvox(Options("./ed.sh"));
  const fs::path text = KeptFolder() / "r.uns.txt";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "delvox-edit: r.uns changed while you edited it; your text is kept at " + text.string() + "\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld + "abcd");
  EXPECT_EQ(ReadFile(text), "100\n5\n-11\n0\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(sandbox_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".delvox-edit"), std::string::npos) << entry.path();
  }
}

struct AnswerCase {
  const char* name;
  std::string typed;
  int status;
  std::string records;
  bool text_kept;
  std::string runs;  // the editor's arguments, a line a run, the text's path as PATH
  std::string end;   // standard error after the question
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class Question : public EditSession, public ::testing::WithParamInterface<AnswerCase> {};

// The editor is named vi, which takes +LINE: its first run breaks line 3, a
// second run mends it.
TEST_P(Question, OnATerminal) {
  const AnswerCase& c = GetParam();
  Script("vi",
         "for last; do :; done\n"
         "echo \"$@\" >> runs.txt\n"
         "if [ -e once ]; then sed -i '3s/.*/-11/' \"$last\"; else touch once; sed -i '3s/.*/-1O/' \"$last\"; fi\n");
  RunOptions options = Options("./vi");
  options.environment.push_back("TERM=dumb");  // the hint then stays, a line of its own
  options.terminal_input = c.typed;
  const RunResult result = RunDelvox(options);
  const fs::path folder = KeptFolder();
  const std::string name = c.text_kept ? (folder / "r.uns.txt").string() : std::string();
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), c.records);
  EXPECT_EQ(!folder.empty(), c.text_kept);
  // The path is the same in every run: find it in the first.
  std::string runs = ReadFile(sandbox_ / "runs.txt");
  const std::string first = runs.substr(0, runs.find('\n'));
  for (std::size_t at = runs.find(first); at != std::string::npos; at = runs.find(first, at + 4)) {
    runs.replace(at, first.size(), "PATH");
  }
  EXPECT_EQ(runs, c.runs);
  const std::string findings = first + ":3:3: error: '-1O' is not a number: 'O' cannot follow the digits\n" + first +
                               ": delvox stops at line 3 and keeps 2 records; 1 line fails in all\n";
  std::string end = c.end;
  if (const std::size_t at = end.find("PATH"); at != std::string::npos) end.replace(at, 4, name);
  // The findings and the ending go to standard error; the hint and the
  // question go to the terminal, where the person is.
  EXPECT_EQ(result.err, findings + end);
  const std::string hint = "hint: Waiting for your editor to close the file...\n";
  std::string terminal = hint + std::string(edit::kQuestion);
  if (c.runs.find("+3") != std::string::npos) terminal += hint;
  EXPECT_EQ(result.terminal, terminal);
}

INSTANTIATE_TEST_SUITE_P(Answers, Question,
                         ::testing::Values(AnswerCase{"EditAgainThenFix", "e\n", 0, kFixed, false, "PATH\n+3 PATH\n",
                                                      ""},
                                           AnswerCase{"Keep", "k\n", 1, kOld, true, "PATH\n",
                                                      "delvox-edit: r.uns is unchanged; your text is kept at PATH\n"},
                                           AnswerCase{"Discard", "d\n", 1, kOld, false, "PATH\n",
                                                      "delvox-edit: changes discarded; r.uns is unchanged\n"}),
                         test::ByName());

TEST_F(EditSession, AFifoIsRefusedBeforeTheEditorOpens) {
  ASSERT_EQ(mkfifo((sandbox_ / "pipe.uns").c_str(), 0644), 0);
  const RunResult result = RunDelvox(Options("false", {"pipe.uns"}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "delvox-edit: pipe.uns: not a regular file; nothing is changed\n");
  EXPECT_TRUE(fs::is_fifo(sandbox_ / "pipe.uns"));
}

TEST_F(EditSession, TheModeAndTheLinkStay) {
  fs::permissions(sandbox_ / "r.uns", fs::perms(0604));
  fs::create_symlink("r.uns", sandbox_ / "link.uns");
  const RunResult result = RunDelvox(Options("sed -i 3s/.*/-11/", {"link.uns"}));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::is_symlink(sandbox_ / "link.uns"));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
  EXPECT_EQ(fs::status(sandbox_ / "r.uns").permissions(), fs::perms(0604));
  EXPECT_TRUE(KeptFolder().empty());
}

// The save killed at random moments: RECORDS is always exactly its old bytes
// or exactly all the new ones. A killed session may leave its lock, empty and
// held by no live process: the next session takes it over, so that one such
// file at most, of exactly that name, ever stands beside RECORDS.
TEST(EditCrash, KilledAtRandomMomentsLeavesTheOldRecordsOrAllTheNew) {
  if (HasWrapper()) GTEST_SKIP() << "Linux only: kills the program with SIGKILL";
  // Long enough that a save takes many writes and a kill mostly lands inside
  // one; the kills are spread over the save's whole time, however long.
  constexpr std::size_t kLines = 1'000'000;
  constexpr int kKills = 20;
  Sandbox scratch;
  std::string text(kLines * 6, '\0');  // at most "-1000\n" a line
  char* end = text.data();
  std::string fresh(kLines * 4, '\0');
  std::uint32_t total = 0;
  std::mt19937 lines(20261213);
  for (std::size_t line = 0; line < kLines; ++line) {
    const int value = static_cast<int>(lines() % 2001) - 1000;
    end = std::to_chars(end, text.data() + text.size(), value).ptr;
    *end++ = '\n';
    total += static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) fresh[4 * line + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  }
  text.resize(static_cast<std::size_t>(end - text.data()));
  WriteFile(scratch / "long.txt", text);
  const std::string old = Records({1, 2, 3});
  // The private copies of the text that killed sessions leave go here, not
  // into the machine's /tmp.
  fs::create_directory(scratch / "tmp");
  RunOptions options = scratch.Options({"--from", "long.txt", "r.uns"});
  options.program = "delvox-edit";
  options.environment = {"TMPDIR=" + (scratch / "tmp").string()};

  // One save to the end first: the kills then fall within the time that a
  // save takes on this machine, however fast or loaded it is.
  WriteFile(scratch / "r.uns", old);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunDelvox(options).exit_status, 0);
  const auto save_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(ReadFile(scratch / "r.uns"), fresh);

  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  // Kills land before the new file exists, while it is written and flushed,
  // and around the rename.
  std::uniform_int_distribution<long long> delay_us(0, save_us);
  int killed = 0;
  int leftovers = 0;
  int taken_over = 0;
  for (int attempt = 0; attempt < kKills; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt) + ", seed " + std::to_string(seed));
    WriteFile(scratch / "r.uns", old);
    const bool leftover_before = fs::exists(scratch / "r.uns.delvox-edit");
    Child child(options);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    child.Signal(SIGKILL);
    const RunResult result = child.Finish();
    const std::string bytes = ReadFile(scratch / "r.uns");
    EXPECT_TRUE(bytes == old || bytes == fresh) << bytes.size() << " bytes, neither old nor new";
    if (result.signal == SIGKILL) {
      ++killed;
    } else {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_TRUE(bytes == fresh);
      if (leftover_before) ++taken_over;
    }
    // What a kill leaves is at most the empty lock, which the next save
    // takes over; and only when the kill lands between the naming of the
    // new records and their rename, those records, whole, under their fresh
    // name.
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "long.txt" || name == "r.uns" || name == "tmp") continue;
      if (name == "r.uns.delvox-edit") {
        EXPECT_EQ(ReadFile(entry.path()), "") << "the lock holds nothing";
        ++leftovers;
      } else if (name.starts_with(".delvox-edit-") && name.size() == 19) {
        EXPECT_TRUE(ReadFile(entry.path()) == fresh) << name << ": not the whole new records";
        fs::remove(entry.path());
      } else {
        ADD_FAILURE() << "left beside r.uns: " << name;
      }
    }
    fs::remove_all(scratch / "tmp");
    fs::create_directory(scratch / "tmp");
  }
  // A whole save after a kill takes over the lock that it left: one more
  // kill, halfway through a save, when the last one left none.
  const fs::path lock = scratch / "r.uns.delvox-edit";
  for (int more = 0; more < 5 && !fs::exists(lock); ++more) {
    Child child(options);
    std::this_thread::sleep_for(std::chrono::microseconds(save_us / 2));
    child.Signal(SIGKILL);
    child.Finish();
  }
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(lock))) << "no kill left its lock";
  WriteFile(scratch / "r.uns", old);
  const RunResult last = RunDelvox(options);
  EXPECT_EQ(last.exit_status, 0) << last.err;
  EXPECT_EQ(last.err,
            "delvox-edit: r.uns.delvox-edit was left by a session that ended without removing it; taken over as a "
            "new file\n");
  EXPECT_TRUE(ReadFile(scratch / "r.uns") == fresh);
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
  std::cout << "[ CRASH    ] " << kKills << " saves, " << killed << " killed, a lock left after " << leftovers
            << " runs, taken over by " << taken_over << " saves that ran to their end (seed " << seed << ")\n";
  EXPECT_GT(killed, kKills / 3) << "the saves ended before they could be killed";
}

}  // namespace
}  // namespace delvox::e2e
