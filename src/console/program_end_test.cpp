// Tests of the end of the programs: the runtime error line, and the terminate
// guard.
#include "console/program_end.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "test_support.h"

namespace delvox {
namespace {

using test::FakeSystem;
using test::ProcessExit;

TEST(RuntimeErrorLine, AlignsNumberToColumn17) {
  auto line = [](int number) {
    RuntimeErrorLine text = FormatRuntimeErrorLine(number);
    return std::string(text.begin(), text.end());
  };
  EXPECT_EQ(line(203), "Runtime error 203 at 00000000");
  EXPECT_EQ(line(217), "Runtime error 217 at 00000000");
  EXPECT_EQ(line(5), "Runtime error   5 at 00000000");
  EXPECT_EQ(line(42), "Runtime error  42 at 00000000");
}

TEST(RuntimeErrorLine, GoesToStandardOutputAndEndsWithTheNumber) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("pending");
  try {
    ReportRuntimeError(system, console, 203);
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 203);
  }
  EXPECT_EQ(system.out_writes, (std::vector<std::string>{"pending\r\n", "Runtime error 203 at 00000000", "\r\n"}));
}

// Like every text the program prints, the runtime error line never lands in
// the program's own files: it takes standard error when standard output is
// one of them, and is lost when both are.
TEST(RuntimeErrorLine, NeverGoesIntoTheProgramsFiles) {
  for (const std::string& error_file : {std::string(), std::string("records")}) {
    FakeSystem system;
    system.files["records"] = "";
    system.standard_output_file = "records";
    system.standard_error_file = error_file;
    ConsoleOutput console(system);
    console.KeepOutOf(system.CreateAlways("records").file);
    try {
      ReportRuntimeError(system, console, 203);
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, 203);
    }
    EXPECT_EQ(system.out, "");
    EXPECT_EQ(system.err, error_file.empty() ? "Runtime error 203 at 00000000\r\n" : "");
  }
}

[[noreturn]] void FirstHandler() { std::abort(); }
[[noreturn]] void SecondHandler() { std::abort(); }

// Each program sets its handler for as long as it runs, and leaves the one
// before it in place on every way out.
TEST(TerminateGuard, PutsThePreviousHandlerBack) {
  const std::terminate_handler outside = std::get_terminate();
  {
    const TerminateGuard first(FirstHandler);
    EXPECT_EQ(std::get_terminate(), FirstHandler);
    {
      const TerminateGuard second(SecondHandler);
      EXPECT_EQ(std::get_terminate(), SecondHandler);
    }
    EXPECT_EQ(std::get_terminate(), FirstHandler);
  }
  EXPECT_EQ(std::get_terminate(), outside);
}

}  // namespace
}  // namespace delvox
