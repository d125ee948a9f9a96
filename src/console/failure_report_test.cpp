// Tests of the failure report.
#include "console/failure_report.h"

#include <gtest/gtest.h>

#include <string>

#include "error_codes.h"
#include "test_support.h"

namespace delvox {
namespace {

using test::FakeSystem;
using test::ProcessExit;

TEST(FailureReport, FillsTheTemplate) {
  EXPECT_EQ(FormatFailureReport(EInOutError(kNoStandardOutput), "delvox", 0x6512),
            "Exception EInOutError in module delvox at 00006512.\r\nI/O error 105.\r\n");
  // The offset is masked to its low 32 bits, so 0xABCDEF012 is shown as BCDEF012.
  EXPECT_EQ(FormatFailureReport(EOutOfMemory(), "delvox.exe", 0xABCDEF012),
            "Exception EOutOfMemory in module delvox.exe at BCDEF012.\r\nOut of memory.\r\n");
  // No second period, and none after an empty message.
  EXPECT_EQ(FormatFailureReport(Exception("Done."), "m", 0),
            "Exception Exception in module m at 00000000.\r\nDone.\r\n");
  // An empty message gets no period, so its line is just CR LF.
  EXPECT_EQ(FormatFailureReport(Exception(""), "m", 0), "Exception Exception in module m at 00000000.\r\n\r\n");
}

TEST(FailureReport, HoldsAtMost1024Characters) {
  // The 5000-character message pushes the report far past the limit, so resize cuts it to exactly
  // 1024 characters.
  std::string report = FormatFailureReport(EConvertError(std::string(5000, '7')), "delvox", 0);
  EXPECT_EQ(report.size(), 1024u);
  // The 55-character header is kept whole, and the first 14 characters of the message follow it.
  EXPECT_EQ(report.substr(0, 69), "Exception EConvertError in module delvox at 00000000.\r\n'7777777777777");
}

TEST(ReportUnhandledFailure, WritesPendingOutputThenTheReportAndEndsWithOne) {
  FakeSystem system;
  ConsoleOutput console(system);
  // This pending CR LF must reach standard output before the report goes to standard error.
  console.WriteLine("");
  try {
    ReportUnhandledFailure(system, console, EInOutError(kFileNotFound));
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(system.out, "\r\n");
  // The trailing CR LF is the extra one that ReportUnhandledFailure writes after the report.
  EXPECT_EQ(system.err, "Exception EInOutError in module delvox at 1234ABCD.\r\nFile not found.\r\n\r\n");
}

TEST(ReportUnhandledFailure, AFailingPendingWriteReplacesTheFailure) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("ERROR!");
  // Call 1 is the pending console write, so its refusal makes the report describe EInOutError
  // instead of EOutOfMemory.
  system.Fail(1, FakeSystem::kBrokenPipe);
  try {
    ReportUnhandledFailure(system, console, EOutOfMemory());
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(system.err, "Exception EInOutError in module delvox at 1234ABCD.\r\nI/O error 1032.\r\n\r\n");
}

}  // namespace
}  // namespace delvox
