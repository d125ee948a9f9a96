// What delvox reports when a failure escapes the conversion run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "exception.h"
#include "platform/platform.h"

namespace delvox {

/// "Exception <class> in module <module> at <offset>.\r\n<message><.>\r\n",
/// at most 1024 characters; offset as 8 uppercase hexadecimal digits.
std::string FormatFailureReport(const Exception& failure, std::string_view module, std::uintptr_t offset);

/// Writes out pending standard output (a refusal there replaces the failure
/// with that console failure), writes the report for failure to standard
/// error followed by CR LF (never into the program's own files), and ends the
/// program with status 1.
[[noreturn]] void ReportUnhandledFailure(platform::System& system, ConsoleOutput& console, const Exception& failure);

}  // namespace delvox
