// Pipes and FIFOs while a run goes on: a source fed line by line, each record
// visible the moment its line is complete, a check that ends at its deciding
// error while its input stays open, and record files written to a pipe or a
// FIFO whose reader leaves or comes late.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

// Every wait on a FIFO ends by this long after it began, so that a program
// that never opens its end fails the test instead of hanging it.
constexpr std::chrono::seconds kFifoPatience{20};

std::chrono::steady_clock::time_point FifoDeadline() { return std::chrono::steady_clock::now() + kFifoPatience; }

/// The FIFO opened for writing, once its reader has opened it; -1 when no
/// reader has by the deadline. Opened without waiting, as an open that waits
/// for a reader never ends without one.
int OpenFifoForWriting(const fs::path& fifo, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return writer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

/// Writes all of bytes to a writer that does not wait; false when the reader
/// took them neither all nor by the deadline.
bool WriteAll(int writer, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t written = write(writer, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

/// What a reader that does not wait receives: count bytes, or fewer when no
/// more came by the deadline. Before a writer opens the FIFO and after it has
/// closed it, a read finds nothing, so nothing tells the two apart but time.
std::string ReadFifo(int reader, std::size_t count, std::chrono::steady_clock::time_point deadline) {
  std::string received;
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    const ssize_t got = read(reader, buffer, std::min(sizeof buffer, count - received.size()));
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return received;
}

/// Whatever a FIFO still holds once its writer has gone.
std::string ReadRest(int reader) {
  std::string rest;
  char buffer[4096];
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
    rest.append(buffer, static_cast<std::size_t>(got));
  return rest;
}

TEST(Devices, SourceFromAPipe) {
  SKIP_UNDER_WRAPPER();
  Sandbox sandbox;
  ASSERT_EQ(mkfifo((sandbox / "fifo").c_str(), 0600), 0);
  Child child(sandbox.Options({"fifo", "out"}));
  const auto deadline = FifoDeadline();
  const int writer = OpenFifoForWriting(sandbox / "fifo", deadline);
  ASSERT_GE(writer, 0) << "delvox never opened the FIFO for reading";
  EXPECT_TRUE(WriteAll(writer, "7\r\n8\r\n", deadline));
  close(writer);
  RunResult result = child.Finish();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadFile(sandbox / "out"), Records({7, 15}));
}

// Each record is in the file the moment its line has been converted, before
// the next line arrives.
TEST(Streaming, RecordsAreVisibleWhileTheRunGoesOn) {
  SKIP_UNDER_WRAPPER();
  Sandbox sandbox;
  ASSERT_EQ(mkfifo((sandbox / "fifo").c_str(), 0600), 0);
  Child child(sandbox.Options({"fifo", "out"}));
  const int writer = OpenFifoForWriting(sandbox / "fifo", FifoDeadline());
  ASSERT_GE(writer, 0) << "delvox never opened the FIFO for reading";
  std::string expected;
  std::uint32_t total = 0;
  for (std::uint32_t line = 1; line <= 5; ++line) {
    const auto deadline = FifoDeadline();
    EXPECT_TRUE(WriteAll(writer, std::to_string(line) + "\r\n", deadline)) << "line " << line;
    total += line;
    expected += Records({total});
    // The LF completes the line: its record must appear while delvox waits
    // for the next line.
    const std::size_t want = expected.size();
    auto size_now = [&] {
      std::error_code not_yet_created;
      std::uintmax_t size = fs::file_size(sandbox / "out", not_yet_created);
      return not_yet_created ? 0 : size;
    };
    while (size_now() < want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadFile(sandbox / "out"), expected.substr(0, want)) << "after line " << line;
    EXPECT_TRUE(child.Running());
  }
  close(writer);
  RunResult result = child.Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadFile(sandbox / "out"), expected);
}

// delvox-check -q and -m N end at the line of the deciding error as grep -q
// does, while standard input, a pipe, stays open: its writer closes it only
// after the check has ended, or after the deadline when the check waits for
// more, which fails the test instead of hanging it.
TEST(Streaming, CheckEndsAtTheDecidingErrorWhileStandardInputStaysOpen) {
  SKIP_UNDER_WRAPPER();
  const std::string cut = " and the lines after it are not checked\n";
  const struct {
    std::vector<std::string> arguments;
    std::string text;
    std::string out;
  } cases[] = {
      {{"-q"}, "1\nx\n", ""},
      {{"-m", "1"},
       "1\nx\n",
       "standard input:2:2: error: 'x' is not a number: no digit after the hexadecimal prefix\n"
       "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2," +
           cut},
      // An empty line: whether it is the last would change its words, which
      // -q never says.
      {{"-q"}, "1\n\n", ""},
      {{"-m0"}, "1\n\n", "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2," + cut},
      // Told, its words wait for the next byte, and for nothing after it.
      {{"-m1"},
       "1\n\n2",
       "standard input:2:1: error: an empty line: delvox needs a number on every line\n"
       "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2," +
           cut},
  };
  for (const auto& c : cases) {
    std::string where = "delvox-check";
    for (const std::string& argument : c.arguments) where += " " + argument;
    where += " on '" + test::Visible(c.text) + "'";
    Sandbox sandbox;
    ASSERT_EQ(mkfifo((sandbox / "fifo").c_str(), 0600), 0);
    RunOptions options = sandbox.Options(c.arguments);
    options.program = "delvox-check";
    options.stdin_path = (sandbox / "fifo").string();
    Child child(options);
    const auto deadline = FifoDeadline();
    const int writer = OpenFifoForWriting(sandbox / "fifo", deadline);
    ASSERT_GE(writer, 0) << where << ": standard input was never opened";
    EXPECT_TRUE(WriteAll(writer, c.text, deadline)) << where;
    while (child.Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool ended_while_open = !child.Running();
    close(writer);
    const RunResult result = child.Finish();
    EXPECT_TRUE(ended_while_open) << where << ": the check waited for the rest of the stream";
    EXPECT_EQ(result.exit_status, 1) << where;
    EXPECT_EQ(result.out, c.out) << where;
    EXPECT_EQ(result.err, "") << where;
  }
}

// ---------------------------------------------------------------------------
// Record files on pipes and FIFOs: written only, never read back, so that a
// reader that leaves ends the run and a FIFO waits for its reader.

/// 100,000 lines of 1: more records than a pipe holds, so the run must wait
/// for its reader.
void WriteManyOnes(const fs::path& path) {
  std::string lines;
  for (int i = 0; i < 100'000; ++i) lines += "1\n";
  WriteFile(path, lines);
}

TEST(RecordPipe, StandardOutputAsRecordFileWhoseReaderLeaves) {
  SKIP_UNDER_WRAPPER();
  Sandbox sandbox;
  WriteManyOnes(sandbox / "in");
  // delvox in /dev/stdout | head -c 4
  Child child(sandbox.Options({"in", "/dev/stdout"}));
  EXPECT_EQ(child.ReadStandardOutput(4), Records({1}));
  child.CloseStandardOutput();
  RunResult result = child.Finish();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, kError) << "the console line goes where the records do not";
}

TEST(RecordPipe, FifoWhoseReaderLeavesAfterTwoRecords) {
  SKIP_UNDER_WRAPPER();
  Sandbox sandbox;
  WriteManyOnes(sandbox / "in");
  ASSERT_EQ(mkfifo((sandbox / "fifo").c_str(), 0600), 0);
  Child child(sandbox.Options({"in", "fifo"}));
  // Opened without waiting, so that a run that never opens the FIFO fails
  // the test instead of hanging it.
  const int reader = open((sandbox / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string received = ReadFifo(reader, 8, FifoDeadline());
  close(reader);
  EXPECT_EQ(received, Records({1, 2}));
  RunResult result = child.Finish();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, kError);
  EXPECT_EQ(result.err, "");
}

TEST(RecordPipe, FifoWaitsForItsReader) {
  SKIP_UNDER_WRAPPER();
  Sandbox sandbox;
  WriteFile(sandbox / "in", "1\n2\n3\n");
  ASSERT_EQ(mkfifo((sandbox / "fifo").c_str(), 0600), 0);
  Child child(sandbox.Options({"in", "fifo"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(child.Running()) << "the records must not go into a FIFO that nobody reads";
  // Opened without waiting (an open that waits for a writer never ends
  // without one), and read for as long as the records are due.
  const int reader = open((sandbox / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string received = ReadFifo(reader, 12, FifoDeadline());
  RunResult result = child.Finish();
  received += ReadRest(reader);  // nothing more may follow the three records
  close(reader);
  EXPECT_EQ(received, Records({1, 3, 6}));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace delvox::e2e
