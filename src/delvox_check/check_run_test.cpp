// Tests of delvox-check as a whole, on the in-memory system: what reaches
// standard output and standard error, and the exit status, for one text or
// several, whatever fails.
#include "delvox_check/check_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "error_codes.h"
#include "test_support.h"

namespace delvox::check {
namespace {

using test::Call;
using test::ErrorWords;
using test::FakeSystem;
using test::Native;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunCheck(FakeSystem& system, const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"delvox-check"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int status = RunDelvoxCheck(system, static_cast<int>(argv.size()), argv.data());
  return {status, system.out, system.err};
}

TEST(DelvoxCheck, SilentWithStatus0ForTextsDelvoxConvertsWhole) {
  FakeSystem system;
  system.files = {{"a.txt", "1\r\n2\r\n"}, {"b.txt", "$ff"}};
  system.in = "7\n";
  const Result result = RunCheck(system, {"a.txt", "-", "b.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(system.OpenFiles(), 0u);
}

TEST(DelvoxCheck, EveryRefusedLineThenWhereDelvoxStops) {
  FakeSystem system;
  system.files["data.txt"] = "100\n5\n1.5\ny\n";
  const Result result = RunCheck(system, {"data.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, Native("data.txt:3:2: error: '1.5' is not a number: '.' cannot follow the digits\n"
                               "data.txt:4:1: error: 'y' is not a number: 'y' cannot begin a number\n"
                               "data.txt: delvox stops at line 3 and keeps 2 records; 2 lines fail in all\n"));
  EXPECT_EQ(result.err, "");

  FakeSystem one;
  one.in = "y";
  EXPECT_EQ(RunCheck(one, {}).out,
            Native("standard input:1:1: error: 'y' is not a number: 'y' cannot begin a number\n"
                   "standard input: delvox stops at line 1 and keeps 0 records; 1 line fails in all\n"));
}

TEST(DelvoxCheck, ANoteAloneLeavesTheStatusAt0) {
  FakeSystem system;
  system.files["a.txt"] =
      "1\n\x1A"
      "junk";
  const Result result = RunCheck(system, {"a.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Native("a.txt:2:1: note: the text ends at this end-of-text mark (0x1A); delvox ignores the "
                               "bytes after it\n"));
}

// Trouble with one text is told on standard error with status 2, and the
// texts after it are still checked.
TEST(DelvoxCheck, TroubleWithOneTextAndTheOthersStillChecked) {
  FakeSystem system;
  system.files = {{"bad.txt", "y"}, {"good.txt", "1"}};
  Result result = RunCheck(system, {"missing.txt", "bad.txt", "good.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, Native("delvox-check: missing.txt: " + ErrorWords(kFileNotFound) + "\n"));
  EXPECT_EQ(result.out, Native("bad.txt:1:1: error: 'y' is not a number: 'y' cannot begin a number\n"
                               "bad.txt: delvox stops at line 1 and keeps 0 records; 1 line fails in all\n"));

  // A read that fails part way: the findings before it, then the trouble.
  FakeSystem reading;
  reading.files["a.txt"] = "y\n1\n2\n";
  reading.read_chunk = 2;
  reading.Fail(3, FakeSystem::kInputOutputError);  // the open, a read of "y\n", then this one
  result = RunCheck(reading, {"a.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, Native("a.txt:1:1: error: 'y' is not a number: 'y' cannot begin a number\n"));
  EXPECT_EQ(result.err, Native("delvox-check: a.txt: " + ErrorWords(FakeSystem::kInputOutputError) + "\n"));
  EXPECT_EQ(reading.OpenFiles(), 0u);
}

// A text that delvox cannot open now (another program has it open for
// writing, so the open delvox makes is refused) is trouble, and its bytes are
// still checked; a text that cannot be opened at all is told once.
TEST(DelvoxCheck, TextThatDelvoxCannotOpenNowIsTroubleAndStillChecked) {
  struct {
    const char* what;
    std::vector<std::string> texts;
    int status;
    std::string out;
    std::string err;
  } const cases[] = {
      {"held, with a bad line",
       {"held.txt"},
       2,
       "held.txt:2:1: error: 'y' is not a number: 'y' cannot begin a number\n"
       "held.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n",
       "delvox-check: held.txt: delvox cannot open it now: " + ErrorWords(kSharingViolation) + "\n"},
      {"held, then a good text",
       {"held.txt", "good.txt"},
       2,
       "held.txt:2:1: error: 'y' is not a number: 'y' cannot begin a number\n"
       "held.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n",
       "delvox-check: held.txt: delvox cannot open it now: " + ErrorWords(kSharingViolation) + "\n"},
      {"missing", {"missing.txt", "good.txt"}, 2, "", "delvox-check: missing.txt: " + ErrorWords(kFileNotFound) + "\n"},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.files = {{"held.txt", "1\ny\n"}, {"good.txt", "1\n"}};
    system.Fail(1, kSharingViolation);  // the first open of the first text only
    const Result result = RunCheck(system, c.texts);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.out, Native(c.out)) << c.what;
    EXPECT_EQ(result.err, Native(c.err)) << c.what;
    EXPECT_EQ(system.OpenFiles(), 0u) << c.what;
  }

  // A good text that delvox cannot open now: trouble all the same.
  FakeSystem good;
  good.files["held.txt"] = "1\n";
  good.Fail(1, kSharingViolation);
  const Result result = RunCheck(good, {"held.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Native("delvox-check: held.txt: delvox cannot open it now: " + ErrorWords(kSharingViolation) + "\n"));
}

TEST(DelvoxCheck, StandardOutputThatIsATextOrRefuses) {
  FakeSystem appending;
  appending.files["a.txt"] = "x\n";
  appending.standard_output_file = "a.txt";
  Result result = RunCheck(appending, {"a.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native("delvox-check: a.txt: input file is output file\n"));

  FakeSystem clean;
  clean.files["a.txt"] = "x\n";
  RunCheck(clean, {"a.txt"});
  std::size_t write = 0;
  for (std::size_t n = 0; n < clean.calls.size() && write == 0; ++n) write = clean.calls[n] == Call::kWrite ? n + 1 : 0;
  ASSERT_NE(write, 0u);

  FakeSystem full;
  full.files["a.txt"] = "x\n";
  full.Fail(write, 1028);
  result = RunCheck(full, {"a.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, Native("delvox-check: standard output: error 1028\n"));

  FakeSystem gone;
  gone.files["a.txt"] = "x\n";
  gone.Fail(write, FakeSystem::kBrokenPipe);
  result = RunCheck(gone, {"a.txt"});
  EXPECT_EQ(result.status, 1) << "what was found before the reader left";
  EXPECT_EQ(result.err, "");
}

// Which texts a standard stream leads to is decided before anything is read
// or said: those are never opened, and every other message is still said.
TEST(DelvoxCheck, TextsThatAStandardStreamLeadsToAreRefusedUpFront) {
  FakeSystem system;
  system.files = {{"a.txt", "y\n"}, {"b.txt", "y\n"}, {"c.txt", "y\n"}};
  system.standard_output_file = "b.txt";
  system.standard_error_file = "a.txt";
  const Result result = RunCheck(system, {"a.txt", "missing.txt", "b.txt", "c.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, Native("delvox-check: a.txt: input file is standard error\n"
                               "delvox-check: missing.txt: " +
                               ErrorWords(kFileNotFound) +
                               "\n"
                               "delvox-check: b.txt: input file is output file\n"));
  EXPECT_EQ(result.out, Native("c.txt:1:1: error: 'y' is not a number: 'y' cannot begin a number\n"
                               "c.txt: delvox stops at line 1 and keeps 0 records; 1 line fails in all\n"));
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), Call::kOpenForReading), 2)
      << "missing.txt and c.txt alone";
}

// On a terminal each line appears as soon as it is known; into a file or a
// pipe the lines go out together.
TEST(DelvoxCheck, EachLineAtOnceOnATerminal) {
  const std::string text = "a\n1\nb\n";
  FakeSystem file;
  file.files["t.txt"] = text;
  RunCheck(file, {"t.txt"});
  EXPECT_EQ(file.out_writes.size(), 1u);

  FakeSystem terminal;
  terminal.files["t.txt"] = text;
  terminal.standard_output_type = platform::DeviceType::kCharacter;
  const Result result = RunCheck(terminal, {"--color=never", "t.txt"});
  EXPECT_EQ(result.out, Native("t.txt:1:1: error: 'a' is not a number: 'a' cannot begin a number\n"
                               "    1 | a\n"
                               "      | ^\n"
                               "t.txt:3:1: error: 'b' is not a number: 'b' cannot begin a number\n"
                               "    3 | b\n"
                               "      | ^\n"
                               "t.txt: delvox stops at line 1 and keeps 0 records; 2 lines fail in all\n"));
  EXPECT_EQ(terminal.out_writes.size(), 7u);
}

// -q: the first line that fails ends the run, whatever came before.
TEST(DelvoxCheck, QuietEndsAtTheFirstFailingLine) {
  FakeSystem system;
  system.files = {{"good.txt",
                   "1\n\x1A"
                   "x"},
                  {"bad.txt", "1\ny\n2\n"},
                  {"never.txt", "1\n"}};
  const Result result = RunCheck(system, {"-q", "missing.txt", "good.txt", "bad.txt", "never.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native("delvox-check: missing.txt: " + ErrorWords(kFileNotFound) + "\n"));
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), Call::kOpenForReading), 3)
      << "never.txt is not opened";
}

// -q and -m N on a stream that stays open: the line of the deciding error is
// the last thing read, whatever comes after it, or the stream would hold the
// check until its writer closes it. Only the words of an error that is told
// and is an empty line depend on whether the line is the last: then one read
// more tells, and they are as they are for a file.
TEST(DelvoxCheck, QuietAndMostErrorsReadNothingAfterTheDecidingError) {
  const std::string cut = " and the lines after it are not checked\n";
  const std::string empty_line = "error: an empty line: delvox needs a number on every line\n";
  const struct {
    std::vector<std::string> arguments;
    std::string text;  // every byte of it is read
    std::size_t reads_past_it;
    std::string out;
  } cases[] = {
      {{"-q"}, "1\nx\n", 0, ""},
      {{"-q"}, "1\n\n", 0, ""},
      {{"-q"}, "\n", 0, ""},
      {{"-q"}, "1\r\n\r\n", 0, ""},
      {{"-m", "0"},
       "1\n\n",
       0,
       "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2," + cut},
      {{"-m1"},
       "1\ny\n",
       0,
       "standard input:2:1: error: 'y' is not a number: 'y' cannot begin a number\n"
       "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2," +
           cut},
      {{"-m", "2"},
       "1\n\ny\n",
       0,
       "standard input:2:1: " + empty_line +
           "standard input:3:1: error: 'y' is not a number: 'y' cannot begin a number\n"
           "standard input: delvox stops at line 2 and keeps 1 record; 2 lines fail up to line 3," +
           cut},
      // The empty line told last: the byte after it shows that it is not the
      // text's last line, and nothing after that byte is read.
      {{"-m1"},
       "1\n\n2",
       0,
       "standard input:2:1: " + empty_line +
           "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails up to line 2," + cut},
      // The read that meets the end tells that it is.
      {{"-m1"},
       "1\r\n\r\n",
       1,
       "standard input:2:1: error: an empty line at the end: delvox needs a number on every line, the last "
       "included\n"
       "standard input: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n"},
      {{"-m1"},
       "\n",
       1,
       "standard input:1:1: error: the text is empty: delvox needs a number on every line\n"
       "standard input: delvox stops at line 1 and keeps 0 records; 1 line fails in all\n"},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
      FakeSystem system;
      system.in = c.text;
      system.read_chunk = chunk;
      const Result result = RunCheck(system, c.arguments);
      std::string where = "delvox-check";
      for (const std::string& argument : c.arguments) where += " " + argument;
      where += " on '" + test::Visible(c.text) + (chunk == 1 ? "', a byte a read" : "', whole reads");
      EXPECT_EQ(result.status, 1) << where;
      EXPECT_EQ(result.out, Native(c.out)) << where;
      EXPECT_EQ(result.err, "") << where;
      const std::size_t reads = chunk == 1 ? c.text.size() : 1;
      EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), Call::kRead), reads + c.reads_past_it) << where;
    }
  }

  // The read that would tell fails: the finding, then the trouble, as for a
  // read that fails anywhere else.
  FakeSystem failing;
  failing.in = "1\n\n";
  failing.Fail(2, FakeSystem::kInputOutputError);  // the read after the text's bytes
  const Result result = RunCheck(failing, {"-m1"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, Native("standard input:2:1: " + empty_line));
  EXPECT_EQ(result.err,
            Native("delvox-check: standard input: " + test::ErrorWords(FakeSystem::kInputOutputError) + "\n"));
}

// | head -1: once the reader has gone, nothing more of a long text is read.
TEST(DelvoxCheck, ReaderThatLeavesStopsTheReading) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "x\n";
  FakeSystem clean;
  clean.in = text;
  RunCheck(clean, {});
  std::size_t write = 0;
  for (std::size_t n = 0; n < clean.calls.size() && write == 0; ++n) write = clean.calls[n] == Call::kWrite ? n + 1 : 0;
  ASSERT_NE(write, 0u);

  FakeSystem system;
  system.in = text;
  system.Fail(write, FakeSystem::kBrokenPipe);
  const Result result = RunCheck(system, {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(system.calls.size(), write) << "nothing is read or written after the reader has gone";
}

}  // namespace
}  // namespace delvox::check
