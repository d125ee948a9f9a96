// The frame of a companion program (delvox-text, delvox-check, delvox-edit): its command
// line, --help and --version, a wrong command line, its streams, and its end
// when memory runs out, the same for each.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "tool/gnu_options.h"
#include "tool/tool_output.h"

namespace delvox::tool {

/// The exit status of a wrong command line, as GNU tools have it.
inline constexpr int kWrongCommandLine = 2;

/// What --version prints after the program's name: the project's version and
/// the licence, LF line ends.
extern const std::string_view kVersionLines;

struct ProgramInfo {
  std::string_view name;   // "delvox-check"
  std::string_view usage;  // "Usage: delvox-check [OPTION]... [TEXT]..."
  /// What --help prints after the usage line; LF line ends.
  std::string_view help;
  /// Its own options, besides --help and --version.
  std::span<const OptionRule> options;
  /// The status of trouble that the program cannot go on from: memory
  /// exhausted, or standard output refused.
  int trouble_status;
};

/// What the program does once its command line has been read; returns the
/// exit status. Output is written out after it returns.
using ProgramBody =
    std::function<int(platform::System& system, const GnuOptions& options, Messages& messages, Output& output)>;

/// The whole program on a started system, given main's arguments; returns
/// the exit status. Memory that runs out anywhere ends it with "NAME: memory
/// exhausted" and the trouble status; any other failure that reaches
/// std::terminate, with "NAME: internal error: ..." and the same status.
int RunTool(platform::System& system, int argc, const char* const* argv, const ProgramInfo& info,
            const ProgramBody& body);

/// A wrong command line that the program itself finds (an extra operand):
/// the message, the usage line and a hint on standard error; returns
/// kWrongCommandLine.
int UsageError(Messages& messages, const ProgramInfo& info, std::string_view what);

}  // namespace delvox::tool
