// delvox-check over its texts: opening each, the finding lines, the summaries
// and the exit status.
#include "delvox_check/check_run.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "delvox_check/text_report.h"
#include "exception.h"
#include "input/source_line_reader.h"
#include "tool/tool_input.h"

namespace delvox::check {

namespace {

// Large reads: unlike delvox, nothing here asks for small ones. Reserved with
// the program's image, so that a tight memory limit stops the program before
// it starts, if at all.
char input_buffer[64 * 1024];

constexpr std::string_view kHelp =
    "Tell where and why delvox would refuse each line of every TEXT that it\n"
    "would refuse, in the form that editors jump to:\n"
    "  data.txt:7:3: error: '1.5' is not a number: '.' cannot follow the digits\n"
    "LINE counts from 1, COLUMN is the byte in the line as the file holds it\n"
    "(CRs counted). After the lines of a TEXT that fails, one line tells where\n"
    "delvox stops and how many records it keeps. Nothing is printed for a TEXT\n"
    "that delvox converts whole. With no TEXT, or when TEXT is -, read\n"
    "standard input.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when delvox would convert every TEXT whole; 1 when it\n"
    "would stop at some line; 2 on trouble, such as a TEXT that cannot be\n"
    "read, standard output that is a TEXT, or a wrong command line.\n"
    "\n"
    "On Windows the command line is divided by the C runtime's rules, as other\n"
    "programs' are: double quotes group blanks, and a backslash before a double\n"
    "quote makes it part of the argument (delvox divides its own command line,\n"
    "where a backslash is an ordinary character).\n"
    "\n"
    "Example: jump from one refused line to the next in vim.\n"
    "  vim -q <(delvox-check data.txt)\n";

int CheckOne(platform::System& system, const std::string& operand, tool::Messages& messages, tool::Output& output) {
  // Opened as delvox opens its source, so that a text that another program
  // holds open for writing is trouble here as it is there; its bytes are
  // still checked.
  tool::Input input(system, operand, messages, platform::ReadSharing::kReadersOnly);
  if (input.File() == platform::kNoFile) return kTrouble;
  const std::string& name = input.Name();
  const int least = input.DelvoxRefusal() ? kTrouble : kConvertsWhole;
  if (input.DelvoxRefusal()) {
    output.Flush();  // the findings of the texts before it come first
    if (!output.Ok()) return kTrouble;
    messages.Say(name + ": delvox cannot open it now: " + system.ErrorText(input.DelvoxRefusal()));
  }

  SourceLineReader reader(system, input_buffer, sizeof input_buffer);
  reader.ReadFrom(input.File());
  TextReport report;
  try {
    report = ReportText(reader, name, [&output](std::string_view line) {
      output.Put(line);
      return output.Ok();
    });
  } catch (const EInOutError& failure) {
    input.Release();
    // The findings before the failure come first, as they came first.
    output.Flush();
    if (!output.Ok()) return kTrouble;
    messages.Say(name + ": " + system.ErrorText(failure.SystemError()));
    return kTrouble;
  }
  input.Release();
  return std::max(least, report.verdict.stopping_line == 0 ? kConvertsWhole : kStops);
}

int Body(platform::System& system, const tool::GnuOptions& options, tool::Messages& messages, tool::Output& output) {
  std::vector<std::string> texts = options.operands;
  if (texts.empty()) texts.emplace_back("-");
  int status = kConvertsWhole;
  for (const std::string& text : texts) {
    status = std::max(status, CheckOne(system, text, messages, output));
    if (!output.Ok()) break;  // a reader that has gone, or a refusal already told
  }
  return status;
}

}  // namespace

const tool::ProgramInfo kProgram = {
    "delvox-check", "Usage: delvox-check [OPTION]... [TEXT]...", kHelp, {}, kTrouble,
};

int RunDelvoxCheck(platform::System& system, int argc, const char* const* argv) {
  return tool::RunTool(system, argc, argv, kProgram, Body);
}

}  // namespace delvox::check
