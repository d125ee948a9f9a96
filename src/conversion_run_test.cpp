// Tests of the conversion run, on an in-memory system.
#include "conversion_run.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "error_codes.h"
#include "test_support.h"

namespace delvox {
namespace {

using test::FakeSystem;
using test::ProcessExit;
using test::Records;

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult RunWhole(FakeSystem& system) {
  try {
    RunProgram(system);
  } catch (const ProcessExit& exit) {
    return {exit.status, system.out, system.err};
  }
  return {-1, "", ""};
}

struct ArithmeticCase {
  const char* name;
  std::string source;
  std::string records;
};

void PrintTo(const ArithmeticCase& c, std::ostream* out) { *out << c.name; }

class RunConverts : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(RunConverts, ToRunningTotalsModulo2To32) {
  FakeSystem system;
  system.arguments = {"data.txt"};
  system.files["data.txt"] = GetParam().source;
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(system.files["data.txt.uns"], GetParam().records);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RunConverts,
    ::testing::Values(
        ArithmeticCase{"WorkedExample", "100\r\n5\r\n-10\r\n0\r\n", Records({100, 105, 95, 95})},
        ArithmeticCase{"BelowZeroWraps", "-1\r\n2\r\n-3\r\n250\r\n", Records({0xFFFFFFFF, 1, 0xFFFFFFFE, 248})},
        ArithmeticCase{"NoFinalLineEnd", "1000\n24", Records({1000, 1024})},
        ArithmeticCase{"BackAndForthAcrossZero", "-1\r\n1\r\n-2\r\n", Records({0xFFFFFFFF, 0, 0xFFFFFFFE})},
        // Only the low 32 bits of the first value start the total.
        ArithmeticCase{"StartAbove2To32", "4294967396\r\n-100\r\n", Records({100, 0})},
        ArithmeticCase{"StartBelowMinus2To32", "-4294967296\r\n-1\r\n", Records({0, 0xFFFFFFFF})},
        // Passing the signed 64-bit range is neither detected nor a failure.
        ArithmeticCase{"PastTheSigned64BitRange", "-1\r\n9223372036854775807\r\n9223372036854775807\r\n",
                       Records({0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD})},
        ArithmeticCase{"Hexadecimal", "$FFFFFFFF\r\nx1\r\n-$2\r\n", Records({0xFFFFFFFF, 0, 0xFFFFFFFE})}),
    test::ByName());

TEST(ConversionRun, BannerWithoutArguments) {
  FakeSystem system;
  system.files["x"] = "1";
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.status, 0);
  // The one place that holds the banner's words: scripts and users read
  // them, so they never change; every other test takes them from kBanner.
  EXPECT_EQ(result.out, "\r\nUsage: Delvox source [desten]\r\nDefault: desten=source.uns\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(system.files.size(), 1u) << "no file is created";
}

// Whatever line k fails, the file holds exactly the k - 1 records before it,
// "ERROR!" is the only output, and the status is still 0.
TEST(ConversionRun, FailureAtLineKLeavesKMinus1Records) {
  const std::vector<std::string> lines = {"10", "20", "-5", "7"};
  const std::vector<std::uint32_t> totals = {10, 30, 25, 32};
  for (std::size_t k = 1; k <= lines.size(); ++k) {
    for (const char* bad : {"abc", "", "12 ", "9223372036854775808"}) {
      FakeSystem system;
      system.arguments = {"in", "out"};
      std::string source;
      std::string expected;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        source += (i + 1 == k ? std::string(bad) : lines[i]) + "\r\n";
        if (i + 1 < k) expected += Records({totals[i]});
      }
      system.files["in"] = source;
      RunResult result = RunWhole(system);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, "ERROR!\r\n");
      EXPECT_EQ(system.files["out"], expected) << "line " << k << " = '" << bad << "'";
    }
  }
}

TEST(ConversionRun, LinesAfterAFailureAreNeverRead) {
  FakeSystem system;
  system.arguments = {"in"};
  system.files["in"] = "5\r\n7\r\nx\r\n9\r\n";
  system.read_chunk = 1;
  RunWhole(system);
  EXPECT_EQ(system.files["in.uns"], Records({5, 12}));
  // One byte a read: the 9 bytes up to the line end after "x"; "9" is not read.
  std::size_t reads = 0;
  for (test::Call call : system.calls) reads += call == test::Call::kRead;
  EXPECT_EQ(reads, 9u);
}

struct NamingCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string destination;
};

void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

class RunNames : public ::testing::TestWithParam<NamingCase> {};

TEST_P(RunNames, TheDestination) {
  FakeSystem system;
  system.arguments = GetParam().arguments;
  system.files[GetParam().arguments[0]] = "1\r\n";
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(system.files[GetParam().destination], Records({1}));
  EXPECT_EQ(system.files.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RunNames,
    ::testing::Values(NamingCase{"SourceAndUns", {"data.txt"}, "data.txt.uns"},
                      NamingCase{"UnsAfterUns", {"data.uns"}, "data.uns.uns"},
                      NamingCase{"SecondArgument", {"in.txt", "out.bin"}, "out.bin"},
                      NamingCase{"MoreArgumentsIgnored", {"in.txt", "out.bin", "third", "fourth"}, "out.bin"},
                      NamingCase{"NameWithABlank", {"my data.txt"}, "my data.txt.uns"},
                      NamingCase{"LongName", {std::string(255, 'n')}, std::string(255, 'n') + ".uns"}),
    test::ByName());

TEST(ConversionRun, MissingSourceLeavesTheDestinationAlone) {
  FakeSystem system;
  system.arguments = {"missing", "out"};
  system.files["out"] = "precious";
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.out, "ERROR!\r\n");
  EXPECT_EQ(system.files["out"], "precious");

  FakeSystem no_destination;
  no_destination.arguments = {"missing"};
  RunWhole(no_destination);
  EXPECT_FALSE(no_destination.files.contains("missing.uns"));
}

TEST(ConversionRun, SameFileAsSourceAndDestinationIsRefused) {
  FakeSystem system;
  system.arguments = {"in", "in"};
  system.files["in"] = "1\r\n2\r\n";
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.out, "ERROR!\r\n");
  EXPECT_EQ(system.files["in"], "1\r\n2\r\n");
}

TEST(ConversionRun, EmptySourceEmptiesTheDestination) {
  FakeSystem system;
  system.arguments = {"in", "out"};
  system.files["in"] = "";
  system.files["out"] = std::string(100, 'x');
  EXPECT_EQ(RunWhole(system).out, "ERROR!\r\n");
  EXPECT_EQ(system.files["out"], "");
}

TEST(ConversionRun, ErrorLineThatCannotBeWrittenIsReportedWithStatus1) {
  FakeSystem system;
  system.arguments = {"missing"};
  system.has_standard_output = false;
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Exception EInOutError in module delvox at 1234ABCD.\r\nI/O error 105.\r\n\r\n");

  // A run that succeeds writes nothing, so a missing standard output is fine.
  FakeSystem quiet;
  quiet.arguments = {"in"};
  quiet.files["in"] = "1";
  quiet.has_standard_output = false;
  EXPECT_EQ(RunWhole(quiet).status, 0);
  EXPECT_EQ(quiet.err, "");
}

// On a file or a pipe the console's lines go out at the end of the program;
// a refused or short write there is a console failure like any other, or a
// failed run would end exactly like a successful one.
TEST(RunProgram, FinalConsoleWriteThatFailsIsReported) {
  struct {
    std::vector<std::string> arguments;
    std::size_t console_call;  // the number of the call that writes the lines
    bool refuse;
    std::string out;
    std::string report;
  } const cases[] = {
      {{}, 1, true, "", "I/O error 1032."},
      {{"missing"}, 2, true, "", "I/O error 1032."},
      {{"missing"}, 2, false, "ERRO", "Disk full."},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.arguments = c.arguments;
    if (c.refuse) {
      system.Fail(c.console_call, FakeSystem::kBrokenPipe);
    } else {
      system.Shorten(c.console_call, c.out.size());
    }
    RunResult result = RunWhole(system);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "Exception EInOutError in module delvox at 1234ABCD.\r\n" + c.report + "\r\n\r\n");
  }
}

// Nothing printed ever lands in the source or the record file: a standard
// stream that leads to one gives way to the other, and with neither free the
// failure is not written but still told by the status.
TEST(ConversionRun, ConsoleLinesAndReportsNeverLandInTheProgramsFiles) {
  struct {
    const char* shell;  // the redirection the case stands for
    std::string output_file;
    std::string error_file;
    bool output_refuses;
    bool source_refused;  // held by another program, so it cannot be opened
    int status;
    std::string out;
    std::string err;
  } const cases[] = {
      {"in out", "", "", false, false, 0, "ERROR!\r\n", ""},
      {"in /dev/stdout > out", "out", "", false, false, 0, "", "ERROR!\r\n"},
      {"in out 2> out", "", "out", false, false, 0, "ERROR!\r\n", ""},
      {"in out &> out", "out", "out", false, false, 1, "", ""},
      {"in out > out 2> in", "out", "in", false, false, 1, "", ""},
      {"in out >> in", "in", "", false, false, 0, "", "ERROR!\r\n"},
      {"in out >> in, in held elsewhere", "in", "", false, true, 0, "", "ERROR!\r\n"},
      {"in out > /dev/full 2> out", "", "out", true, false, 1, "", ""},
      // The record file is never reached, yet it is still the program's own.
      {"in out > out, in held elsewhere", "out", "", false, true, 0, "", "ERROR!\r\n"},
      {"in out 2> out, in held elsewhere", "", "out", false, true, 0, "ERROR!\r\n", ""},
      {"in out &> out, in held elsewhere", "out", "out", false, true, 1, "", ""},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.arguments = {"in", "out"};
    system.files["in"] = "1\r\nx\r\n";
    system.standard_output_file = c.output_file;
    system.standard_error_file = c.error_file;
    // Open, create, read, write, the two closes of the failure path; then
    // the console's write at the end and the report's two.
    if (c.output_refuses) {
      for (std::size_t call = 7; call <= 9; ++call) system.Fail(call, 112);
    }
    if (c.source_refused) system.Fail(1, kSharingViolation);
    RunResult result = RunWhole(system);
    EXPECT_EQ(result.status, c.status) << c.shell;
    EXPECT_EQ(result.out, c.out) << c.shell;
    EXPECT_EQ(result.err, c.err) << c.shell;
    EXPECT_EQ(system.files["out"], c.source_refused ? "" : Records({1})) << c.shell;
    EXPECT_EQ(system.files["in"], "1\r\nx\r\n") << c.shell;
  }
}

TEST(ConversionRun, BannerOnARefusingDeviceStopsAtTheFirstLine) {
  FakeSystem system;
  system.standard_output_type = platform::DeviceType::kCharacter;
  system.Fail(1, kDiskFull);
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(system.out_writes.size(), 0u) << "the later banner lines are never attempted";
  EXPECT_EQ(result.err, "Exception EInOutError in module delvox at 1234ABCD.\r\nDisk full.\r\n\r\n");
}

// Memory that runs out while the arguments are counted lies outside the
// catch-all: it is reported, with status 1.
TEST(RunProgram, NoMemoryForTheArgumentsIsReported) {
  struct NoMemory : FakeSystem {
    std::vector<std::string> Arguments() override { throw std::bad_alloc(); }
  } system;
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Exception EOutOfMemory in module delvox at 1234ABCD.\r\nOut of memory.\r\n\r\n");
}

// A failure that is none of the program's own kinds has no report: the
// runtime error line stands in for it.
TEST(RunProgram, FailureWithoutAReportGivesTheRuntimeErrorLine) {
  struct Broken : FakeSystem {
    std::vector<std::string> Arguments() override { throw 42; }
  } system;
  RunResult result = RunWhole(system);
  EXPECT_EQ(result.status, 217);
  EXPECT_EQ(result.out, "Runtime error 217 at 00000000\r\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace delvox
