// The conversion run: from the command line's arguments to the record file.
#pragma once

#include <string>
#include <vector>

#include "console/console_output.h"
#include "platform/platform.h"

namespace delvox {

/// Without arguments, writes the banner. Otherwise converts the source text
/// named by arguments[0] into the record file named by arguments[1] (default:
/// the source name followed by ".uns"); any failure of the conversion ends it
/// with the console line "ERROR!", which never goes into the source or the
/// record file (ConsoleOutput::KeepOutOf). Returns the exit status, 0. A
/// failure of the console itself escapes.
int ConversionRun(platform::System& system, ConsoleOutput& console, const std::vector<std::string>& arguments);

/// The whole program on a started system: counts the arguments, runs the
/// conversion, writes out the console's pending lines, reports a failure that
/// escapes (a refused console write among them), and ends the process.
[[noreturn]] void RunProgram(platform::System& system);

}  // namespace delvox
