// delvox-check over its texts: opening each, the finding lines, the summaries
// and the exit status.
#include "delvox_check/check_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delvox_check/check_options.h"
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
    "(CRs counted). A quote shows a tab as \\t, a CR as \\r, and \\, \" and every\n"
    "byte outside printable ASCII as \\x{HH}. After the lines of a TEXT that\n"
    "fails, one line tells where delvox stops and how many records it keeps.\n"
    "For a TEXT that delvox converts whole nothing is printed but a note, where\n"
    "delvox reads the TEXT otherwise than its author may have meant. With no\n"
    "TEXT, or when TEXT is -, read standard input.\n"
    "\n"
    "On a terminal, and with --color=always, each finding is followed by its\n"
    "line, cut around the column with its bytes made visible, and a caret under\n"
    "the culprit, as compilers show theirs.\n"
    "\n"
    "  -q, --quiet         print nothing: the exit status tells, and the first\n"
    "                        error ends the check\n"
    "  -m, --max-count=N   tell at most N errors of each TEXT, then its summary;\n"
    "                        the rest of that TEXT is not read\n"
    "      --color[=WHEN]  colour the findings: always (WHEN left out), never, or\n"
    "                        auto: on a terminal unless NO_COLOR is set and not\n"
    "                        empty or TERM is unset or dumb (the default)\n"
    "      --totals        check texts of totals, as delvox-text --totals writes\n"
    "                        them: each line a record, 0 to 4294967295, in any\n"
    "                        form that delvox reads; the summary tells where the\n"
    "                        totals stop\n"
    "      --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "\n"
    "Exit status: 0 when delvox would convert every TEXT whole (with --totals,\n"
    "when every line is a record); 1 when it would stop at some line; 2 on\n"
    "trouble, such as a TEXT that cannot be read, a TEXT that standard output\n"
    "or standard error leads to (never read), or a wrong command line. With\n"
    "-q, 1 as soon as a line fails.\n"
    "\n"
    "On Windows the command line is divided by the C runtime's rules, as other\n"
    "programs' are: double quotes group blanks, and a backslash before a double\n"
    "quote makes it part of the argument (delvox divides its own command line,\n"
    "where a backslash is an ordinary character).\n"
    "\n"
    "Example: jump from one refused line to the next in vim.\n"
    "  vim -q <(delvox-check data.txt)\n";

/// How the findings of every TEXT are told.
struct Telling {
  ReportStyle style;
  /// Standard output is a terminal: each finding is written out at once.
  bool terminal = false;
  /// Nothing is told; the first error ends the run.
  bool quiet = false;
  TextForm form = TextForm::kDifferences;
};

int CheckOne(platform::System& system, const std::string& operand, const Telling& telling, tool::Messages& messages,
             tool::Output& output) {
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
    report = ReportText(
        reader, name,
        [&output, &telling](std::string_view line) {
          if (telling.quiet) return true;
          output.Put(line);
          if (telling.terminal) output.Flush();
          return output.Ok();
        },
        telling.style, telling.form);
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
  const CheckOptions check = ReadCheckOptions(options);
  if (!check.error.empty()) return tool::UsageError(messages, kProgram, check.error);
  std::vector<std::string> texts = options.operands;
  if (texts.empty()) texts.emplace_back("-");
  // Decided before anything is read or said: a TEXT that a standard stream
  // leads to would take in what the program says, so it is never read.
  std::vector<platform::StandardStreams> leading;
  for (const std::string& text : texts) leading.push_back(tool::StandardStreamsLeadingTo(system, text));

  Telling telling;
  telling.terminal = system.DeviceTypeOf(system.StandardOutput()) == platform::DeviceType::kCharacter;
  telling.quiet = check.quiet;
  telling.form = check.form;
  telling.style.colour = UseColour(check.colour, telling.terminal, system);
  telling.style.excerpts = telling.terminal || check.colour == CheckOptions::Colour::kAlways;
  telling.style.max_errors = check.quiet ? 0 : check.max_errors;

  int status = kConvertsWhole;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // A message about a TEXT comes after the findings of the TEXTs before it.
    output.Flush();
    if (!output.Ok()) break;  // a reader that has gone, or a refusal already told
    const std::string& text = texts[i];
    if (leading[i].output || leading[i].error) {
      const std::string name = text == "-" ? "standard input" : text;
      messages.Say(name + (leading[i].output ? ": input file is output file" : ": input file is standard error"));
      status = kTrouble;
      continue;
    }
    const int verdict = CheckOne(system, text, telling, messages, output);
    // As grep -q: the first line that fails answers the question.
    if (check.quiet && verdict == kStops) return kStops;
    status = std::max(status, verdict);
  }
  return status;
}

}  // namespace

const tool::ProgramInfo kProgram = {
    "delvox-check", "Usage: delvox-check [OPTION]... [TEXT]...", kHelp, kCheckOptions, kTrouble,
};

int RunDelvoxCheck(platform::System& system, int argc, const char* const* argv) {
  return tool::RunTool(system, argc, argv, kProgram, Body);
}

}  // namespace delvox::check
