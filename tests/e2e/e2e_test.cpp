// End-to-end tests that are procedures rather than cases (those are tables,
// run by cases_test.cpp): FIFOs fed and drained while the run goes on, memory
// limits swept, system calls counted. Each checks every byte that the run
// leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../../fuzz/reference.h"
#include "case_table.h"
#include "conversion_run.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;
const std::string kError = "ERROR!\r\n";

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

#define SKIP_UNDER_WRAPPER() \
  if (HasWrapper()) GTEST_SKIP() << "Linux only: drives Linux pipes, limits or tracing directly"

// LeakSanitizer cannot run under ptrace, and a sanitized binary makes calls
// of its own anyway.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_STRACE() GTEST_SKIP() << "not with sanitizers"
#else
#define SKIP_WITHOUT_STRACE() \
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed"
#endif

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

TEST(Limits, LineTooLongForMemory) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  Sandbox sandbox;
  // A second line of 160 MB of NUL bytes (a sparse file, so it costs no disk)
  // under a 128 MiB address space limit.
  WriteFile(sandbox / "in", "1\r\n");
  fs::resize_file(sandbox / "in", 160'000'000);
  RunOptions options = sandbox.Options({"in", "out"});
  options.address_space_limit = 128L << 20;
  RunResult result = RunDelvox(options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, kError);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox / "out"), Records({1}));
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
// A record file edited as text: dumped by delvox-text, changed, converted back
// by delvox, the real programs on both sides.

RunResult Dump(const Sandbox& sandbox, const std::string& records, const std::string& text) {
  RunOptions dump = sandbox.Options({records});
  dump.program = "delvox-text";
  dump.standard_output = StandardOutput::kPath;
  dump.stdout_path = (sandbox / text).string();
  return RunDelvox(dump);
}

TEST(EditingARecordFile, DumpChangeAndConvertBack) {
  Sandbox sandbox;
  WriteFile(sandbox / "data.txt.uns", Records({100, 105, 95, 95}));
  ASSERT_EQ(Dump(sandbox, "data.txt.uns", "data.txt").exit_status, 0);
  std::string text = ReadFile(sandbox / "data.txt");
  const std::size_t third = text.find("-10");
  ASSERT_NE(third, std::string::npos) << text;
  WriteFile(sandbox / "data.txt", text.replace(third, 3, "-20"));
  const RunResult back = RunDelvox(sandbox.Options({"data.txt"}));
  EXPECT_EQ(back.exit_status, 0);
  EXPECT_EQ(back.out, "");
  EXPECT_EQ(ReadFile(sandbox / "data.txt.uns"), Records({100, 105, 85, 85}));
}

// The canonical text, with the system's line ends, and delvox takes it back.
TEST(EditingARecordFile, AnyRecordFileComesBackByteForByte) {
  Sandbox sandbox;
  std::mt19937 random(20261213);
  std::string records;
  for (int i = 0; i < 200'000; ++i) records += Records({static_cast<std::uint32_t>(random())});
  WriteFile(sandbox / "random.uns", records);
  ASSERT_EQ(Dump(sandbox, "random.uns", "random.txt").exit_status, 0);
  const char* line_end = ProgramBinary("delvox-text").ends_with(".exe") ? "\r\n" : "\n";
  EXPECT_TRUE(ReadFile(sandbox / "random.txt") == reference::RecordText(records, line_end))
      << "not the text that the reference writes";
  const RunResult back = RunDelvox(sandbox.Options({"random.txt", "back.uns"}));
  EXPECT_EQ(back.exit_status, 0);
  EXPECT_EQ(back.out, "");
  EXPECT_TRUE(ReadFile(sandbox / "back.uns") == records);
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

// ---------------------------------------------------------------------------
// Memory so scarce that not even a failure can be raised: whatever the limit,
// once the loader has started the program, the run ends in a documented way
// and never by a signal.

/// Whether result is one of the program's documented endings for a source
/// that converts to full (when good) or fails after full (when not).
::testing::AssertionResult IsDocumentedEnding(const RunResult& result, const std::string& records,
                                              const std::string& full, bool good) {
  const bool prefix = records.size() % 4 == 0 && full.compare(0, records.size(), records) == 0;
  const std::regex runtime_error("Runtime error (203|217) at [0-9A-F]{8}\r\n");
  if (result.signal != 0) return ::testing::AssertionFailure() << "killed by signal " << result.signal;
  if (result.exit_status == 0 && result.err.empty() && prefix) {
    if (result.out.empty() && good && records == full) return ::testing::AssertionSuccess();
    if (result.out == kError) return ::testing::AssertionSuccess();
  }
  Expected out_of_memory;
  out_of_memory.AddReport("EOutOfMemory", "Out of memory.");
  if (result.exit_status == 1 && out_of_memory.Matches(result.err, "delvox", TargetSystem::kLinux)) {
    return ::testing::AssertionSuccess();
  }
  if ((result.exit_status == 203 || result.exit_status == 217) && result.err.empty() &&
      std::regex_match(result.out, runtime_error)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "status " << result.exit_status << ", stdout '" << result.out << "', stderr '"
                                       << result.err << "', " << records.size() << " record bytes";
}

struct MemorySweep {
  const char* name;
  long RunOptions::*limit;
  long coarse;  // to find where the loader starts
  long fine;
};

// Steps small enough to stop in every phase of the start-up and the run: the
// C++ runtime's own reserve, the arguments, the names, the buffers.
const MemorySweep kMemorySweeps[] = {{"RLIMIT_DATA", &RunOptions::data_limit, 64L << 10, 4L << 10},
                                     {"RLIMIT_AS", &RunOptions::address_space_limit, 512L << 10, 32L << 10}};

/// Runs with the dynamic loader keeping a log of its own in a folder apart:
/// the log says "transferring control" when the loader hands the process to
/// the program. Below some limit the loader gives up (status 127 and its own
/// message) or crashes before that; such a run is not the program's to mend,
/// while one that crashes after it is the program's fault. The log costs the
/// program nothing: without the variables the loader keeps none.
class LoaderLog {
 public:
  RunResult Run(RunOptions options) {
    std::filesystem::remove_all(folder_.path() / "log");
    std::filesystem::create_directory(folder_.path() / "log");
    options.environment.push_back("LD_DEBUG=libs");
    options.environment.push_back("LD_DEBUG_OUTPUT=" + (folder_.path() / "log" / "loader").string());
    RunResult result = RunDelvox(options);
    reached_program_ = false;
    // The loader names its log after the process: loader.PID.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "log")) {
      if (ReadFile(entry.path()).find("transferring control: ") != std::string::npos) reached_program_ = true;
    }
    return result;
  }
  /// Whether the last run got as far as the program.
  bool ReachedProgram() const { return reached_program_; }

 private:
  test::TempDir folder_;
  bool reached_program_ = false;
};

/// Runs run(limit) in fine steps from where the loader starts the program up
/// to where it has run through untroubled eight times in a row; every run
/// that reached the program must end as documented says, and none by a
/// signal.
void SweepMemory(const MemorySweep& sweep, const std::function<RunResult(long, LoaderLog&)>& run,
                 const std::function<::testing::AssertionResult(const RunResult&)>& documented,
                 const std::function<bool(const RunResult&)>& untroubled) {
  constexpr long kCeiling = 64L << 20;
  LoaderLog loader;
  // A loader that keeps no log would let every crash pass for its own.
  run(-1, loader);
  ASSERT_TRUE(loader.ReachedProgram()) << "the dynamic loader kept no log (LD_DEBUG), so a crash of the program "
                                          "cannot be told from the loader giving up";
  // From one step up: a limit of 0 is not always taken as one.
  long started = sweep.coarse;
  while (started < kCeiling) {
    const RunResult result = run(started, loader);
    if (loader.ReachedProgram()) break;
    EXPECT_TRUE(result.out.empty()) << sweep.name << " = " << started << " bytes: output before the program began";
    started += sweep.coarse;
  }
  ASSERT_LT(started, kCeiling) << sweep.name << ": the loader never started the program";
  long first = -1;
  long limit = started - sweep.coarse;
  std::size_t runs = 0;
  for (int calm = 0; calm < 8 && limit < kCeiling; limit += sweep.fine) {
    const RunResult result = run(limit, loader);
    if (!loader.ReachedProgram()) {
      EXPECT_TRUE(first < 0) << sweep.name << " = " << limit << " bytes: the loader failed above a limit it passed";
      continue;
    }
    if (first < 0) first = limit;
    ++runs;
    EXPECT_TRUE(documented(result)) << sweep.name << " = " << limit << " bytes";
    calm = untroubled(result) ? calm + 1 : 0;
  }
  std::cout << "[ MEMORY   ] " << sweep.name << ": " << runs << " runs from " << first / 1024 << " KiB to "
            << limit / 1024 << " KiB in steps of " << sweep.fine / 1024 << " KiB\n";
}

TEST(Limits, ScarceMemoryNeverEndsInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  Sandbox sandbox;
  WriteFile(sandbox / "good", "1\r\n2\r\n3\r\n");
  WriteFile(sandbox / "bad", "1\r\n2\r\nx\r\n");
  for (const MemorySweep& sweep : kMemorySweeps) {
    std::size_t turn = 0;
    bool good = true;
    std::string records;
    auto run = [&](long limit, LoaderLog& loader) {
      // The two sources take turns, so that every phase meets both.
      good = turn++ % 2 == 0;
      fs::remove(sandbox / "out");
      RunOptions options = sandbox.Options({good ? "good" : "bad", "out"});
      options.*sweep.limit = limit;
      RunResult result = loader.Run(options);
      records = ReadFile(sandbox / "out");
      return result;
    };
    SweepMemory(
        sweep, run,
        [&](const RunResult& result) {
          return IsDocumentedEnding(result, records, good ? Records({1, 3, 6}) : Records({1, 3}), good);
        },
        [&](const RunResult& result) {
          return result.exit_status == 0 && result.out == (good ? "" : kError) &&
                 records == (good ? Records({1, 3, 6}) : Records({1, 3}));
        });
  }
}

/// Sweeps a companion program on one file: every run ends with its whole
/// output and status, or with "PROGRAM: memory exhausted" and its trouble
/// status after a prefix of that output, and none by a signal.
void SweepCompanion(const std::string& program, const std::string& file, const std::string& bytes,
                    const std::string& out, int status, int trouble_status) {
  Sandbox sandbox;
  WriteFile(sandbox / file, bytes);
  const std::string exhausted = program + ": memory exhausted\n";
  for (const MemorySweep& sweep : kMemorySweeps) {
    auto run = [&](long limit, LoaderLog& loader) {
      RunOptions options = sandbox.Options({file});
      options.program = program;
      options.*sweep.limit = limit;
      return loader.Run(options);
    };
    SweepMemory(
        sweep, run,
        [&](const RunResult& result) -> ::testing::AssertionResult {
          if (result.signal == 0 && result.exit_status == status && result.out == out && result.err.empty()) {
            return ::testing::AssertionSuccess();
          }
          if (result.signal == 0 && result.exit_status == trouble_status && out.starts_with(result.out) &&
              result.err == exhausted) {
            return ::testing::AssertionSuccess();
          }
          return ::testing::AssertionFailure() << "signal " << result.signal << ", status " << result.exit_status
                                               << ", stdout '" << result.out << "', stderr '" << result.err << "'";
        },
        [&](const RunResult& result) { return result.exit_status == status && result.out == out; });
  }
}

TEST(Limits, ScarceMemoryNeverEndsDelvoxTextInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  SweepCompanion("delvox-text", "data.uns", Records({100, 105, 95}), "100\n5\n-10\n", 0, 1);
}

TEST(Limits, ScarceMemoryNeverEndsDelvoxCheckInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  // The findings and status 1, or trouble, status 2, after what it found.
  SweepCompanion("delvox-check", "data.txt", "100\r\n1.5\r\n",
                 "data.txt:2:2: error: '1.5' is not a number: '.' cannot follow the digits\n"
                 "data.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n",
                 1, 2);
}

// The cost model, proven on the real binary: while the record file is open,
// the only system calls are one read request of 128 bytes per 128 bytes of
// source and one 4-byte write per record.
TEST(SystemCalls, OneReadPer128BytesAndOneWritePerRecord) {
  SKIP_UNDER_WRAPPER();
  SKIP_WITHOUT_STRACE();
  Sandbox sandbox;
  std::string source;
  std::string expected;
  std::uint32_t total = 0;
  for (std::uint32_t line = 0; line < 1000; ++line) {
    source += std::to_string(line) + "\r\n";
    total += line;
    expected += Records({total});
  }
  WriteFile(sandbox / "in", source);
  RunOptions options = sandbox.Options({"in", "out"});
  options.tracer = {"strace", "-o", (sandbox / "trace").string(), "-e", "signal=none"};
  RunResult result = RunDelvox(options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadFile(sandbox / "out"), expected);

  // Between creating the record file (descriptor 4; the source is 3) and
  // closing the source, only the creation's one look at the file may appear
  // besides the reads and the record writes: whether a standard stream leads
  // to it is answered from that look.
  const std::regex create(R"(^openat\(AT_FDCWD, "out", O_WRONLY\|O_CREAT\|O_CLOEXEC, 0666\) = 4$)");
  const std::regex create_status(R"(^newfstatat\(4, .*\) = 0$)");
  const std::regex read_request(R"(^read\(3, .*, 128\) += \d+$)");
  const std::regex record_write(R"(^write\(4, .*, 4\) += 4$)");
  std::ifstream trace(sandbox / "trace");
  bool open = false;
  std::size_t status_calls = 0;
  std::size_t read_calls = 0;
  std::size_t write_calls = 0;
  for (std::string line; std::getline(trace, line);) {
    if (!open) {
      open = std::regex_match(line, create);
      continue;
    }
    if (line.rfind("close(3)", 0) == 0) break;
    if (std::regex_match(line, create_status)) {
      ++status_calls;
    } else if (std::regex_match(line, read_request)) {
      ++read_calls;
    } else if (std::regex_match(line, record_write)) {
      ++write_calls;
    } else {
      ADD_FAILURE() << "unexpected system call: " << line;
    }
  }
  ASSERT_TRUE(open) << "the record file was not created as expected";
  EXPECT_EQ(status_calls, 1u);
  const std::size_t reads = (source.size() + 127) / 128 + 1;  // the last one finds the end
  EXPECT_EQ(read_calls, reads);
  EXPECT_EQ(write_calls, 1000u);
}

// A terminal shows each console line the moment it is complete; a pipe gets
// all of them in one write at the end.
TEST(SystemCalls, ConsoleWritesPerLineOnATerminalAndOnceOnAPipe) {
  SKIP_UNDER_WRAPPER();
  SKIP_WITHOUT_STRACE();
  std::string banner;
  std::vector<std::string> line_writes;  // each line as strace quotes it; the banner has nothing to escape
  for (std::string_view line : delvox::kBanner) {
    banner.append(line).append("\r\n");
    line_writes.push_back("\"" + std::string(line) + "\\r\\n\"");
  }
  for (StandardOutput output : {StandardOutput::kTerminal, StandardOutput::kPipe}) {
    Sandbox sandbox;
    RunOptions options = sandbox.Options({});
    options.standard_output = output;
    options.tracer = {"strace", "-o", (sandbox / "trace").string(), "-e", "trace=write", "-e", "signal=none"};
    RunResult result = RunDelvox(options);
    EXPECT_EQ(result.out, banner);
    std::ifstream trace(sandbox / "trace");
    std::vector<std::string> writes;
    for (std::string line; std::getline(trace, line);) {
      // write(1, "Usage: Delvox source [desten]\r\n", 31) = 31 -> the quoted text
      if (line.rfind("write(1, ", 0) == 0) writes.push_back(line.substr(9, line.rfind(", ") - 9));
    }
    if (output == StandardOutput::kTerminal) {
      EXPECT_EQ(writes, line_writes);
    } else {
      EXPECT_EQ(writes.size(), 1u);
    }
  }
}

// ---------------------------------------------------------------------------
// Windows only: files that other programs hold open, through programs of our
// own built for the tests (tests/e2e/windows).

#define SKIP_UNLESS_WINDOWS()                     \
  if (!ProgramBinary("delvox").ends_with(".exe")) \
  GTEST_SKIP() << "Windows only: other programs' sharing of open files is a Windows matter"

/// The test program of that name beside the programs under test.
std::string WindowsTestProgram(const std::string& name) {
  return (fs::path(ProgramBinary("delvox")).parent_path() / (name + ".exe")).string();
}

// delvox opens its source shared with readers only, so a text that another
// program has open for writing cannot be converted now; delvox-check says so
// (trouble) and still gives the findings of its bytes. Once the other program
// has let go, both agree again.
TEST(SharedFiles, TextHeldOpenForWritingByAnotherProgram) {
  SKIP_UNLESS_WINDOWS();
  Sandbox sandbox;
  const std::string text = "1\r\ny\r\n";
  WriteFile(sandbox / "held.txt", text);
  RunOptions hold = sandbox.Options({});
  hold.command = {WindowsTestProgram("delvox_hold_open"), "held.txt"};
  hold.standard_input = "end";  // fed, and its pipe closed, only by Finish()
  Child holder(hold);
  ASSERT_EQ(holder.ReadStandardOutput(8), "holding\n");

  const RunResult converted = RunDelvox(sandbox.Options({"held.txt", "out.uns"}));
  RunOptions check = sandbox.Options({"held.txt"});
  check.program = "delvox-check";
  const RunResult checked = RunDelvox(check);
  const RunResult released = holder.Finish();
  EXPECT_EQ(released.exit_status, 0);
  EXPECT_EQ(released.err, "");

  EXPECT_EQ(converted.exit_status, 0);
  EXPECT_EQ(converted.out, kError);
  EXPECT_EQ(converted.err, "");
  EXPECT_FALSE(fs::exists(sandbox / "out.uns"));
  const std::string findings =
      "held.txt:2:1: error: 'y' is not a number: 'y' cannot begin a number\r\n"
      "held.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\r\n";
  EXPECT_EQ(checked.exit_status, 2);
  EXPECT_EQ(checked.out, findings);
  // The system's words for a sharing violation: Wine's, or Windows' own.
  const std::string trouble = "delvox-check: held.txt: delvox cannot open it now: ";
  EXPECT_TRUE(checked.err == trouble + "Sharing violation.\r\n" ||
              checked.err == trouble +
                                 "The process cannot access the file because it is being used by another "
                                 "process.\r\n")
      << checked.err;

  const RunResult free = RunDelvox(check);
  EXPECT_EQ(free.exit_status, 1);
  EXPECT_EQ(free.out, findings);
  EXPECT_EQ(free.err, "");
  EXPECT_EQ(ReadFile(sandbox / "held.txt"), text);
}

// delvox-edit on Windows, where a table cannot say it: the text kept in a
// folder of a random name in the system's folder for temporary files (in
// Wine's prefix), with the editor of the tests (tests/e2e/windows).

/// The Linux path of a name on Wine's drive C:, which lies in its prefix.
fs::path InWinePrefix(std::string windows) {
  const char* prefix = std::getenv("WINEPREFIX");
  fs::path drive = prefix != nullptr ? fs::path(prefix) : fs::path(std::getenv("HOME")) / ".wine";
  std::replace(windows.begin(), windows.end(), '\\', '/');
  return windows.starts_with("C:/") ? drive / "drive_c" / windows.substr(3) : fs::path();
}

TEST(EditOnWindows, AFailedEditorOrABrokenLineKeepsTheTextAndTheRecords) {
  SKIP_UNLESS_WINDOWS();
  const std::string old_records = Records({100, 105, 95, 95});
  struct {
    const char* editor;
    std::string findings;  // before the last line, with the text's name for NAME
    std::string last_line;
    std::string text;  // the kept text
  } const cases[] = {
      {"delvox_test_editor fail", "",
       "delvox-edit: the editor 'delvox_test_editor fail' failed (exit status 1); r.uns is unchanged; your text is "
       "kept at ",
       "100\r\n5\r\n-10\r\n0\r\n"},
      {"delvox_test_editor set 3 -1O",
       "NAME:3:3: error: '-1O' is not a number: 'O' cannot follow the digits\r\n"
       "NAME: delvox stops at line 3 and keeps 2 records; 1 line fails in all\r\n",
       "delvox-edit: r.uns is unchanged; your text is kept at ", "100\r\n5\r\n-1O\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    WriteFile(sandbox / "r.uns", old_records);
    RunOptions options = sandbox.Options({"r.uns"});
    options.program = "delvox-edit";
    // The editor is found by name: Wine adds WINEPATH to PATH.
    std::string programs = "Z:" + fs::path(ProgramBinary("delvox")).parent_path().string();
    std::replace(programs.begin(), programs.end(), '/', '\\');
    options.environment = {"EDITOR=" + std::string(c.editor), "WINEPATH=" + programs};
    const RunResult result = RunDelvox(options);
    const std::size_t kept = result.err.rfind(" kept at ");
    ASSERT_NE(kept, std::string::npos) << result.err;
    const std::string name = result.err.substr(kept + 9, result.err.size() - kept - 9 - 2);
    std::string expected = c.findings;
    for (std::size_t at; (at = expected.find("NAME")) != std::string::npos;) expected.replace(at, 4, name);
    EXPECT_EQ(result.err, expected + c.last_line + name + "\r\n") << c.editor;
    EXPECT_EQ(result.exit_status, 1) << c.editor;
    EXPECT_EQ(result.out, "") << c.editor;
    EXPECT_EQ(ReadFile(sandbox / "r.uns"), old_records) << c.editor;
    const fs::path text = InWinePrefix(name);
    EXPECT_EQ(text.filename(), "r.uns.txt") << name;
    EXPECT_TRUE(text.parent_path().filename().string().starts_with("delvox-edit-")) << name;
    EXPECT_EQ(ReadFile(text), c.text) << c.editor;
    std::error_code ignored;
    if (!text.empty()) fs::remove_all(text.parent_path(), ignored);
  }
}

// An editor whose path holds a blank, quoted inside EDITOR as Windows users
// quote it; the text's path is added in quotes of its own.
TEST(EditOnWindows, EditorPathWithABlank) {
  SKIP_UNLESS_WINDOWS();
  Sandbox sandbox;
  WriteFile(sandbox / "r.uns", Records({100, 105, 95, 95}));
  fs::create_directory(sandbox / "my editor");
  fs::copy_file(WindowsTestProgram("delvox_test_editor"), sandbox / "my editor" / "ed.exe");
  RunOptions options = sandbox.Options({"r.uns"});
  options.program = "delvox-edit";
  options.environment = {"EDITOR=\"my editor\\ed.exe\" set 1 7"};
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox / "r.uns"), Records({7, 12, 2, 2}));
}

// ---------------------------------------------------------------------------
// Two files with the same number on two file systems are two files: a fresh
// tmpfs numbers its first file alike, and Wine knows the volume of neither
// (nor of a standard stream that leads to one). Their different sizes tell
// them apart.

/// A fresh tmpfs of that size on each folder, taken away at the end.
class Mounts {
 public:
  /// false when the system does not let the test mount.
  bool Add(const fs::path& folder, const std::string& size) {
    fs::create_directory(folder);
    if (mount("delvox-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    folders_.push_back(folder);
    return true;
  }
  ~Mounts() {
    for (const fs::path& folder : folders_) umount2(folder.c_str(), MNT_DETACH);
  }

 private:
  std::vector<fs::path> folders_;
};

ino_t FileNumber(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(FileIdentity, SameNumberOnTwoFileSystemsIsTwoFiles) {
  Sandbox sandbox;
  Mounts mounts;
  if (!mounts.Add(sandbox / "a", "1m") || !mounts.Add(sandbox / "b", "2m")) {
    GTEST_SKIP() << "the system does not let the test mount a tmpfs";
  }
  const std::string line_end = ProgramBinary("delvox").ends_with(".exe") ? "\r\n" : "\n";
  struct {
    const char* shell;
    std::string program;
    std::string input;  // a/input's bytes
    std::vector<std::string> arguments;
    int status;
    std::string output;  // b/output's bytes afterwards
  } const cases[] = {
      {"delvox-text a/input > b/output",
       "delvox-text",
       Records({1, 3}),
       {"a/input"},
       0,
       "1" + line_end + "2" + line_end},
      {"delvox-check a/input > b/output",
       "delvox-check",
       "1\ny\n",
       {"a/input"},
       1,
       "a/input:2:1: error: 'y' is not a number: 'y' cannot begin a number" + line_end +
           "a/input: delvox stops at line 2 and keeps 1 record; 1 line fails in all" + line_end},
      {"delvox a/input out.uns > b/output", "delvox", "1\nx\n", {"a/input", "out.uns"}, 0, kError},
  };
  for (const auto& c : cases) {
    WriteFile(sandbox / "a" / "input", c.input);
    WriteFile(sandbox / "b" / "output", "");
    if (FileNumber(sandbox / "a" / "input") != FileNumber(sandbox / "b" / "output")) {
      GTEST_SKIP() << "this system numbers the files of two fresh tmpfs differently";
    }
    RunOptions options = sandbox.Options(c.arguments);
    options.program = c.program;
    options.standard_output = StandardOutput::kExistingPath;
    options.stdout_path = (sandbox / "b" / "output").string();
    const RunResult result = RunDelvox(options);
    EXPECT_EQ(result.exit_status, c.status) << c.shell;
    EXPECT_EQ(result.err, "") << c.shell;
    EXPECT_EQ(ReadFile(sandbox / "b" / "output"), c.output) << c.shell;
    EXPECT_EQ(ReadFile(sandbox / "a" / "input"), c.input) << c.shell;
    fs::remove(sandbox / "out.uns");
  }
}

}  // namespace
}  // namespace delvox::e2e
