// How the programs end: the end of delvox (pending console output written
// out, then the process ended), its runtime error line for a failure that no
// report can describe, and what every program uses at its end: a scoped
// terminate handler and a writer that ignores refusals.
#pragma once

#include <array>
#include <exception>
#include <string_view>

#include "console/console_output.h"
#include "platform/platform.h"

namespace delvox {

/// While it lives, std::terminate calls handler instead of aborting; the
/// handler before it comes back when it goes. The C++ runtime terminates
/// when it cannot even allocate the exception that reports exhausted memory.
class TerminateGuard {
 public:
  explicit TerminateGuard(std::terminate_handler handler) : previous_(std::set_terminate(handler)) {}
  TerminateGuard(const TerminateGuard&) = delete;
  TerminateGuard& operator=(const TerminateGuard&) = delete;
  ~TerminateGuard() { std::set_terminate(previous_); }

 private:
  std::terminate_handler previous_;
};

/// Writes bytes to stream as they are, nothing for kNoFile, and ignores a
/// refusal: for messages on standard error and a program's last words, whose
/// refusal has nowhere to be told.
void WriteUnchecked(platform::System& system, platform::FileHandle stream, std::string_view bytes);

/// Writes out pending standard output, ignoring a refusal, and ends the
/// process with status. The only way delvox ends.
[[noreturn]] void EndProgram(platform::System& system, ConsoleOutput& console, int status);

/// "Runtime error     at 00000000" with number right-aligned to column 17. No
/// failure it stands for has an address to show. A fixed array: it is formed
/// when memory may be gone.
using RuntimeErrorLine = std::array<char, 29>;
RuntimeErrorLine FormatRuntimeErrorLine(int number);

/// Runtime error numbers.
inline constexpr int kRuntimeErrorOutOfMemory = 203;
inline constexpr int kRuntimeErrorNoReport = 217;

/// Writes out pending standard output, writes the runtime error line directly
/// to standard output (never into the program's own files), and ends the
/// process with number as its status.
[[noreturn]] void ReportRuntimeError(platform::System& system, ConsoleOutput& console, int number);

/// While it lives, std::terminate ends delvox with the runtime error line
/// instead of an abort: 203 when memory is the cause, 217 otherwise.
class RuntimeErrorOnTerminate {
 public:
  RuntimeErrorOnTerminate(platform::System& system, ConsoleOutput& console);
  RuntimeErrorOnTerminate(const RuntimeErrorOnTerminate&) = delete;
  RuntimeErrorOnTerminate& operator=(const RuntimeErrorOnTerminate&) = delete;
  ~RuntimeErrorOnTerminate();

 private:
  TerminateGuard guard_;
};

}  // namespace delvox
