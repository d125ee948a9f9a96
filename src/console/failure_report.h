// What the program reports when a failure escapes the conversion run, and the
// runtime error line for failures that no report can describe.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "exception.h"

namespace delvox {

/// "Exception <class> in module <module> at <offset>.\r\n<message><.>\r\n",
/// at most 1024 characters; offset as 8 uppercase hexadecimal digits.
std::string FormatFailureReport(const Exception& failure, std::string_view module, std::uintptr_t offset);

/// Writes out pending standard output (a refusal there replaces the failure
/// with that console failure), writes the report for failure to standard error
/// followed by CR LF, and ends the program with status 1.
[[noreturn]] void ReportUnhandledFailure(ConsoleOutput& console, const Exception& failure);

/// "Runtime error     at 00000000" with number right-aligned to column 17 and
/// address to column 29. A fixed array: it is formed when memory may be gone.
using RuntimeErrorLine = std::array<char, 29>;
RuntimeErrorLine FormatRuntimeErrorLine(int number, std::uintptr_t address);

/// Runtime error numbers.
inline constexpr int kRuntimeErrorOutOfMemory = 203;
inline constexpr int kRuntimeErrorNoReport = 217;

/// Writes out pending standard output, writes the runtime error line directly
/// to standard output, and ends the process with number as its status.
[[noreturn]] void ReportRuntimeError(ConsoleOutput& console, int number, const void* address);

/// While it lives, std::terminate ends the program with the runtime error
/// line instead of an abort: 203 when memory is the cause, 217 otherwise. The
/// C++ runtime terminates when it has no memory left even for the exception
/// object of a failure, so that not even EOutOfMemory can be raised.
class RuntimeErrorOnTerminate {
 public:
  explicit RuntimeErrorOnTerminate(ConsoleOutput& console);
  RuntimeErrorOnTerminate(const RuntimeErrorOnTerminate&) = delete;
  RuntimeErrorOnTerminate& operator=(const RuntimeErrorOnTerminate&) = delete;
  /// Puts the previous handler back.
  ~RuntimeErrorOnTerminate();

 private:
  ConsoleOutput* previous_console_;
  std::terminate_handler previous_handler_;
};

}  // namespace delvox
