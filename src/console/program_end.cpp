// The runtime error line, formed without asking for memory, and the terminate
// handler that writes it.
#include "console/program_end.h"

#include <new>

#include "exception.h"

namespace delvox {

void WriteUnchecked(platform::System& system, platform::FileHandle stream, std::string_view bytes) {
  if (stream != platform::kNoFile) system.Write(stream, bytes.data(), bytes.size());
}

void EndProgram(platform::System& system, ConsoleOutput& console, int status) {
  console.WritePending();
  system.ExitProcess(status);
}

RuntimeErrorLine FormatRuntimeErrorLine(int number) {
  static constexpr std::string_view kTemplate = "Runtime error     at 00000000";
  RuntimeErrorLine line;
  kTemplate.copy(line.data(), line.size());
  // Digits fill from the right: the number ends in column 17 (it may take
  // columns 14 to 17).
  unsigned value = static_cast<unsigned>(number);
  for (std::size_t column = 17; column >= 14; --column) {
    line[column - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
    if (value == 0) break;
  }
  return line;
}

void ReportRuntimeError(platform::System& system, ConsoleOutput& console, int number) {
  console.WritePending();
  const RuntimeErrorLine line = FormatRuntimeErrorLine(number);
  const platform::FileHandle device = console.Device(ConsoleOutput::Stream::kOutput);
  WriteUnchecked(system, device, {line.data(), line.size()});
  WriteUnchecked(system, device, "\r\n");
  system.ExitProcess(number);
}

namespace {

platform::System* terminating_system = nullptr;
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
  ReportRuntimeError(*terminating_system, *terminating_console, number);
}

}  // namespace

RuntimeErrorOnTerminate::RuntimeErrorOnTerminate(platform::System& system, ConsoleOutput& console)
    : guard_(TerminateWithRuntimeError) {
  terminating_system = &system;
  terminating_console = &console;
}

RuntimeErrorOnTerminate::~RuntimeErrorOnTerminate() {
  terminating_system = nullptr;
  terminating_console = nullptr;
}

}  // namespace delvox
