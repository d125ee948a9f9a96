// Help, version and usage errors for both companions, and their end when
// memory runs out.
#include "tool/run_tool.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "console/program_end.h"

namespace delvox::tool {

namespace {

constexpr std::string_view kVersion = " (Delvox) " DELVOX_VERSION
                                      "\n"
                                      "Copyright (C) 2026 The Delvox developers.\n"
                                      "License MIT: <https://opensource.org/license/mit>.\n"
                                      "This is free software: you are free to change and redistribute it.\n"
                                      "There is NO WARRANTY, to the extent permitted by law.\n";

platform::System* terminating_system = nullptr;
const ProgramInfo* terminating_program = nullptr;

/// Says so and ends the program, without asking for memory on the way.
[[noreturn]] void OutOfMemory() {
  platform::System& system = *terminating_system;
  for (std::string_view words :
       {terminating_program->name, std::string_view(": memory exhausted"), platform::NativeLineEnd()}) {
    WriteUnchecked(system, system.StandardError(), words);
  }
  system.ExitProcess(terminating_program->trouble_status);
}

int Run(platform::System& system, const std::vector<std::string>& arguments, const ProgramInfo& info,
        ProgramBody body) {
  const GnuOptions options = ParseGnuOptions(arguments, info.options);
  Messages messages(system, info.name);
  Output output(system, messages);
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
      output.PutLines(kVersion);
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

int RunTool(platform::System& system, int argc, const char* const* argv, const ProgramInfo& info, ProgramBody body) {
  // The C++ runtime terminates when it cannot even allocate the exception
  // that reports exhausted memory.
  terminating_system = &system;
  terminating_program = &info;
  const TerminateGuard guard(OutOfMemory);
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
