// Help, version and usage errors for every companion, and their end when
// memory runs out.
#include "tool/run_tool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "console/program_end.h"

namespace delvox::tool {

const std::string_view kVersionLines = " (Delvox) " DELVOX_VERSION
                                       "\n"
                                       "Copyright (C) 2026 The Delvox developers.\n"
                                       "License MIT: <https://opensource.org/license/mit>.\n"
                                       "This is free software: you are free to change and redistribute it.\n"
                                       "There is NO WARRANTY, to the extent permitted by law.\n";

namespace {

// The program's one output buffer, reserved with its image rather than at run
// time, so that a tight memory limit stops the program before it starts, if
// at all, and never halfway through its output.
char output_buffer[Output::kBufferSize];

platform::System* terminating_system = nullptr;
const ProgramInfo* terminating_program = nullptr;

/// Says why, "PROGRAM: why", and ends the program with the trouble status,
/// without asking for memory on the way.
[[noreturn]] void EndInTrouble(std::string_view why) {
  platform::System& system = *terminating_system;
  for (std::string_view words : {terminating_program->name, std::string_view(": "), why, platform::NativeLineEnd()}) {
    WriteUnchecked(system, system.StandardError(), words);
  }
  system.ExitProcess(terminating_program->trouble_status);
}

[[noreturn]] void OutOfMemory() { EndInTrouble("memory exhausted"); }

/// std::terminate: without an active exception the runtime itself gave up,
/// which it does only when it cannot allocate the exception being raised;
/// with one, it is memory only when that exception says so.
[[noreturn]] void Terminate() {
  if (std::current_exception()) {
    // Rethrown in place: unlike rethrow_exception, this allocates nothing.
    try {
      throw;
    } catch (const std::bad_alloc&) {
    } catch (...) {
      EndInTrouble("internal error: an unexpected failure ended the program");
    }
  }
  OutOfMemory();
}

int Run(platform::System& system, const std::vector<std::string>& arguments, const ProgramInfo& info,
        const ProgramBody& body) {
  const GnuOptions options = ParseGnuOptions(arguments, info.options);
  Messages messages(system, info.name);
  Output output(system, messages, output_buffer);
  int status = 0;
  switch (options.action) {
    case GnuOptions::Action::kUsageError:
      return UsageError(messages, info, options.error);
    case GnuOptions::Action::kHelp:
      output.PutLines(info.usage);
      output.PutLines("\n");
      output.PutLines(info.help);
      break;
    case GnuOptions::Action::kVersion:
      output.PutLines(info.name);
      output.PutLines(kVersionLines);
      break;
    case GnuOptions::Action::kRun:
      status = body(system, options, messages, output);
      break;
  }
  output.Flush();
  if (!output.Ok() && !output.ReaderGone()) return std::max(status, info.trouble_status);
  return status;
}

}  // namespace

int UsageError(Messages& messages, const ProgramInfo& info, std::string_view what) {
  messages.Say(what);
  std::string hint(info.usage);
  hint.append(platform::NativeLineEnd()).append("Try '").append(info.name).append(" --help' for more information.");
  hint.append(platform::NativeLineEnd());
  messages.Put(hint);
  return kWrongCommandLine;
}

int RunTool(platform::System& system, int argc, const char* const* argv, const ProgramInfo& info,
            const ProgramBody& body) {
  // The C++ runtime terminates when it cannot even allocate the exception
  // that reports exhausted memory.
  terminating_system = &system;
  terminating_program = &info;
  const TerminateGuard guard(Terminate);
  int status = info.trouble_status;
  try {
    // The arguments as the C runtime divides them, empty ones included: these
    // programs follow the conventions of every other tool.
    status = Run(system, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), info, body);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  return status;
}

}  // namespace delvox::tool
