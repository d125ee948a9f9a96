// Tests of the failure report and the runtime error line.
#include "console/failure_report.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace delvox {
namespace {

using testing::FakeSystem;
using testing::ProcessExit;

TEST(FailureReport, FillsTheTemplate) {
  EXPECT_EQ(FormatFailureReport(EInOutError(105), "delvox", 0x6512),
            "Exception EInOutError in module delvox at 00006512.\r\nI/O error 105.\r\n");
  EXPECT_EQ(FormatFailureReport(EOutOfMemory(), "delvox.exe", 0xABCDEF012),
            "Exception EOutOfMemory in module delvox.exe at BCDEF012.\r\nOut of memory.\r\n");
  // No second period, and none after an empty message.
  EXPECT_EQ(FormatFailureReport(Exception("Done."), "m", 0), "Exception Exception in module m at 00000000.\r\nDone.\r\n");
  EXPECT_EQ(FormatFailureReport(Exception(""), "m", 0), "Exception Exception in module m at 00000000.\r\n\r\n");
}

TEST(FailureReport, HoldsAtMost1024Characters) {
  std::string report = FormatFailureReport(EConvertError(std::string(5000, '7')), "delvox", 0);
  EXPECT_EQ(report.size(), 1024u);
  EXPECT_EQ(report.substr(0, 69), "Exception EConvertError in module delvox at 00000000.\r\n'7777777777777");
}


TEST(ReportUnhandledFailure, WritesPendingOutputThenTheReportAndEndsWithOne) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("");
  try {
    ReportUnhandledFailure(console, EInOutError(2));
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(system.out, "\r\n");
  EXPECT_EQ(system.err, "Exception EInOutError in module delvox at 1234ABCD.\r\nFile not found.\r\n\r\n");
}

TEST(ReportUnhandledFailure, AFailingPendingWriteReplacesTheFailure) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("ERROR!");
  system.Fail(1, 1032);
  try {
    ReportUnhandledFailure(console, EOutOfMemory());
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(system.err, "Exception EInOutError in module delvox at 1234ABCD.\r\nI/O error 1032.\r\n\r\n");
}

TEST(RuntimeErrorLine, AlignsNumberToColumn17AndAddressToColumn29) {
  auto line = [](int number, std::uintptr_t address) {
    RuntimeErrorLine text = FormatRuntimeErrorLine(number, address);
    return std::string(text.begin(), text.end());
  };
  EXPECT_EQ(line(203, 0x1234), "Runtime error 203 at 00001234");
  EXPECT_EQ(line(217, 0), "Runtime error 217 at 00000000");
  EXPECT_EQ(line(5, 0xABCDEF01), "Runtime error   5 at ABCDEF01");
  EXPECT_EQ(line(42, 0x1F), "Runtime error  42 at 0000001F");
}

TEST(RuntimeErrorLine, GoesToStandardOutputAndEndsWithTheNumber) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("pending");
  try {
    ReportRuntimeError(console, 203, nullptr);
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 203);
  }
  EXPECT_EQ(system.out_writes,
            (std::vector<std::string>{"pending\r\n", "Runtime error 203 at 1234ABCD", "\r\n"}));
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
      ReportRuntimeError(console, 203, nullptr);
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, 203);
    }
    EXPECT_EQ(system.out, "");
    EXPECT_EQ(system.err, error_file.empty() ? "Runtime error 203 at 1234ABCD\r\n" : "");
  }
}

}  // namespace
}  // namespace delvox
