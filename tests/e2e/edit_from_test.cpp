// delvox-edit --from TEXT end to end where TEXT can be read only once: a
// named FIFO whose writer comes and goes, and a process substitution. The
// text is read once into a private copy, which the findings then read: a bad
// line is told by its line and column under the name given, never as an
// empty text read a second time, and a good text saves all its records.
// Standard input and /dev/stdin, whose output is fixed, are rows of
// delvox-edit.cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "edit_support.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::seconds(20);

/// A writer of a FIFO, as another process would be: it opens it once a
/// reader has (or gives up at the deadline), writes the pieces with a pause
/// between them, so that the reader sees the text arrive in parts, and
/// closes it.
class FifoWriter {
 public:
  FifoWriter(const fs::path& fifo, std::vector<std::string> pieces)
      : thread_([this, fifo, pieces = std::move(pieces)] { Write(fifo, pieces); }) {}
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  ~FifoWriter() { thread_.join(); }

  /// Whether a reader came and took every byte.
  bool Done() const { return done_; }

 private:
  void Write(const fs::path& fifo, const std::vector<std::string>& pieces) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    int fd = -1;
    // Not blocking: ENXIO until a reader has it open.
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd == -1) return;
    fcntl(fd, F_SETFL, 0);
    bool written = true;
    for (std::size_t i = 0; i < pieces.size() && written; ++i) {
      if (i != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      written = write(fd, pieces[i].data(), pieces[i].size()) == static_cast<ssize_t>(pieces[i].size());
    }
    close(fd);
    done_ = written;
  }

  std::atomic<bool> done_ = false;
  std::thread thread_;
};

/// The text broken at line 3, and what the findings say of it.
const std::vector<std::string> kBadPieces = {"100\n5\n", "-1O\n0\n"};
std::string BadFindings(const std::string& name) {
  return name + ":3:3: error: '-1O' is not a number: 'O' cannot follow the digits\n" + name +
         ": delvox stops at line 3 and keeps 2 records; 1 line fails in all\ndelvox-edit: r.uns is unchanged\n";
}
const std::vector<std::string> kGoodPieces = {"100\n5\n", "-11\n0\n"};

/// The sandbox of edit_support.h and a FIFO, t.fifo.
class FromOnce : public EditSandbox {
 protected:
  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: a named FIFO and bash's process substitution";
    EditSandbox::SetUp();
    ASSERT_EQ(mkfifo((sandbox_ / "t.fifo").c_str(), 0600), 0);
  }

  /// An editor would make a file: --from runs none.
  RunOptions Options(std::vector<std::string> arguments) {
    return EditSandbox::Options("touch ran", std::move(arguments));
  }

  /// bash runs delvox-edit with TEXT a process substitution that prints text.
  RunOptions ThroughBash(const std::string& text) {
    RunOptions options = Options({});
    options.command = {"bash", "-c", "exec \"$0\" --from <(printf %s \"$1\") r.uns", ProgramBinary("delvox-edit"),
                       text};
    return options;
  }

  /// Nothing left behind: no copy of the text, no lock, no editor's file.
  void ExpectNothingLeft() {
    EXPECT_TRUE(TmpEntries().empty());
    EXPECT_FALSE(LockLeft());
    EXPECT_FALSE(fs::exists(sandbox_ / "ran"));
    EXPECT_TRUE(fs::is_fifo(sandbox_ / "t.fifo"));
  }
};

TEST_F(FromOnce, ABadTextThroughAFifoIsToldByItsLineUnderTheNameGiven) {
  RunResult result;
  {
    FifoWriter writer(sandbox_ / "t.fifo", kBadPieces);
    result = RunWithin(Options({"--from", "./t.fifo", "r.uns"}));
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, BadFindings("./t.fifo"));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  ExpectNothingLeft();
}

TEST_F(FromOnce, AGoodTextThroughAFifoSavesAllItsRecords) {
  RunResult result;
  {
    FifoWriter writer(sandbox_ / "t.fifo", kGoodPieces);
    result = RunWithin(Options({"--from", "t.fifo", "r.uns"}));
    EXPECT_TRUE(writer.Done());
  }
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
  ExpectNothingLeft();
}

// The writer's end closed with nothing written: an empty text, refused as
// delvox refuses it, after one read and no wait for another writer.
TEST_F(FromOnce, AFifoClosedWithoutATextIsAnEmptyText) {
  RunResult result;
  {
    FifoWriter writer(sandbox_ / "t.fifo", {});
    result = RunWithin(Options({"--from", "t.fifo", "r.uns"}));
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "t.fifo:1:1: error: the text is empty: delvox needs a number on every line\nt.fifo: delvox stops at line "
            "1 and keeps 0 records; 1 line fails in all\ndelvox-edit: r.uns is unchanged\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  ExpectNothingLeft();
}

// bash names the substitution /dev/fd/N, N of its choosing: the findings
// name it so.
TEST_F(FromOnce, ABadTextFromAProcessSubstitutionIsToldByItsLine) {
  const RunResult result = RunWithin(ThroughBash(kBadPieces[0] + kBadPieces[1]));
  const std::string name = result.err.substr(0, result.err.find(':'));
  EXPECT_TRUE(name.starts_with("/dev/fd/")) << result.err;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, BadFindings(name));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  ExpectNothingLeft();
}

TEST_F(FromOnce, AGoodTextFromAProcessSubstitutionSavesAllItsRecords) {
  const RunResult result = RunWithin(ThroughBash(kGoodPieces[0] + kGoodPieces[1]));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace delvox::e2e
