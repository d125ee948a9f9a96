// Forming the failure report, and writing it where none of the program's own
// files is.
#include "console/failure_report.h"

#include <cstdio>

#include "console/program_end.h"

namespace delvox {

namespace {
constexpr std::size_t kMaxReportSize = 1024;
}  // namespace

std::string FormatFailureReport(const Exception& failure, std::string_view module, std::uintptr_t offset) {
  const std::string& message = failure.Message();
  const bool add_period = !message.empty() && message.back() != '.';
  char address[9];
  std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(offset & 0xFFFF'FFFFu));
  std::string report;
  report.append("Exception ").append(failure.ClassName());
  report.append(" in module ").append(module);
  report.append(" at ").append(address).append(".\r\n");
  report.append(message).append(add_period ? "." : "").append("\r\n");
  if (report.size() > kMaxReportSize) report.resize(kMaxReportSize);
  return report;
}

void ReportUnhandledFailure(platform::System& system, ConsoleOutput& console, const Exception& failure) {
  std::string module = system.ProgramFileName();
  std::string report = FormatFailureReport(failure, module, system.OffsetInImage(failure.RaiseAddress()));
  if (int code = console.WritePending(); code != 0) {
    // Standard output failed at the last moment: that failure is the one to
    // report, and the escaped one goes unreported.
    EInOutError console_failure(code);
    report = FormatFailureReport(console_failure, module, system.OffsetInImage(console_failure.RaiseAddress()));
  }
  system.ToConsoleCharset(report);
  // Asked for afresh for each write, as standard error is; never into the
  // program's own files.
  WriteUnchecked(system, console.Device(ConsoleOutput::Stream::kError), report);
  WriteUnchecked(system, console.Device(ConsoleOutput::Stream::kError), "\r\n");
  EndProgram(system, console, 1);
}

}  // namespace delvox
