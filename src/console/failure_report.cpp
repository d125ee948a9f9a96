// The failure report and the runtime error line.
#include "console/failure_report.h"

#include <cstdio>
#include <exception>
#include <new>

namespace delvox {

namespace {

constexpr std::size_t kMaxReportSize = 1024;

void WriteToDevice(platform::System& system, platform::FileHandle device, std::string_view bytes) {
  // Refusals are ignored: there is nowhere left to report them.
  if (device != platform::kNoFile) system.Write(device, bytes.data(), bytes.size());
}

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

void ReportUnhandledFailure(ConsoleOutput& console, const Exception& failure) {
  platform::System& system = console.System();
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
  WriteToDevice(system, console.Device(ConsoleOutput::Stream::kError), report);
  WriteToDevice(system, console.Device(ConsoleOutput::Stream::kError), "\r\n");
  EndProgram(console, 1);
}

RuntimeErrorLine FormatRuntimeErrorLine(int number, std::uintptr_t address) {
  static constexpr std::string_view kTemplate = "Runtime error     at 00000000";
  RuntimeErrorLine line;
  kTemplate.copy(line.data(), line.size());
  // Digits fill from the right: the number ends in column 17 (it may take
  // columns 14 to 17), the address in column 29.
  unsigned value = static_cast<unsigned>(number);
  for (std::size_t column = 17; column >= 14; --column) {
    line[column - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
    if (value == 0) break;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::uintptr_t rest = address & 0xFFFF'FFFFu;
  for (std::size_t column = 29; rest != 0; --column) {
    line[column - 1] = kHex[rest % 16];
    rest /= 16;
  }
  return line;
}

void ReportRuntimeError(ConsoleOutput& console, int number, const void* address) {
  platform::System& system = console.System();
  console.WritePending();
  RuntimeErrorLine line = FormatRuntimeErrorLine(number, system.OffsetInImage(address));
  const platform::FileHandle device = console.Device(ConsoleOutput::Stream::kOutput);
  WriteToDevice(system, device, {line.data(), line.size()});
  WriteToDevice(system, device, "\r\n");
  system.ExitProcess(number);
}

namespace {

ConsoleOutput* terminating_console = nullptr;

[[noreturn]] void TerminateWithRuntimeError() {
  // Without an active exception the runtime itself gave up, which it does
  // only when it cannot allocate the exception being raised.
  int number = kRuntimeErrorOutOfMemory;
  if (std::current_exception()) {
    // Rethrown in place: unlike rethrow_exception, this allocates nothing.
    try {
      throw;
    } catch (const std::bad_alloc&) {
    } catch (const EOutOfMemory&) {
    } catch (...) {
      number = kRuntimeErrorNoReport;
    }
  }
  ReportRuntimeError(*terminating_console, number, nullptr);
}

}  // namespace

RuntimeErrorOnTerminate::RuntimeErrorOnTerminate(ConsoleOutput& console)
    : previous_console_(terminating_console), previous_handler_(std::set_terminate(TerminateWithRuntimeError)) {
  terminating_console = &console;
}

RuntimeErrorOnTerminate::~RuntimeErrorOnTerminate() {
  std::set_terminate(previous_handler_);
  terminating_console = previous_console_;
}

}  // namespace delvox
