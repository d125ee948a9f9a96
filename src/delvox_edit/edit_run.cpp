// delvox-edit: its help, its command line, and the refusals before a
// session starts.
#include "delvox_edit/edit_run.h"

#include <string>

#include "delvox_edit/edit_options.h"
#include "delvox_edit/edit_session.h"
#include "delvox_edit/record_save.h"

namespace delvox::edit {

namespace {

// The help that kProgram carries; the exit statuses it lists are kSavedOrUnchanged, kNothingSaved
// and kWrongCommandLine from edit_run.h, and the text must change when they do.
constexpr std::string_view kHelp =
    "Edit the record file RECORDS as the text that delvox converts into it, in\n"
    "your own editor (VISUAL, else EDITOR, else vi; notepad on Windows). When\n"
    "the editor ends, the text is checked: a text that delvox would convert\n"
    "whole replaces RECORDS whole; otherwise you see where and why, as\n"
    "delvox-check tells it, and on a terminal you may edit again, keep the\n"
    "text, or discard it. RECORDS holds either its old bytes or all the new\n"
    "ones at every moment, and one session at a time edits it. A RECORDS that\n"
    "does not exist starts from an empty text.\n"
    "\n"
    "      --accept-notes  save a text that delvox converts whole although\n"
    "                        delvox-check notes that it may not be what was\n"
    "                        meant (CRs and no LF, bytes after an end-of-text\n"
    "                        mark); without a terminal such a text is not saved\n"
    "      --from=TEXT     no editor: replace RECORDS with the records of TEXT\n"
    "                        (- for standard input) when delvox would convert\n"
    "                        it whole\n"
    "      --totals        edit each record's value, one a line, as\n"
    "                        delvox-text --totals writes them, not the\n"
    "                        differences: to change one record and no other;\n"
    "                        checked as delvox-check --totals checks it\n"
    "      --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "\n"
    "Exit status: 0 when RECORDS was saved or nothing was changed; 1 when\n"
    "nothing was saved; 2 on a wrong command line; 128+N when signal N ended\n"
    "the session before it saved.\n"
    "\n"
    "Example: change a record file in a script, all or nothing.\n"
    "  delvox-text data.uns > data.txt\n"
    "  sed -i 's/^-1O$/-10/' data.txt\n"
    "  delvox-edit --from data.txt data.uns\n"
    "Or set record 3 to 1234, and only record 3:\n"
    "  delvox-text --totals data.uns | sed '3s/.*/1234/' |\n"
    "    delvox-edit --totals --from - data.uns\n";

// Refuses before any session when RECORDS or --from's TEXT is where this process's standard output
// or error already leads; otherwise the session takes the options by move. A wrong command line
// ends through UsageError, with the usage hint and status 2.
int Body(EditSystem& on, const tool::GnuOptions& command_line, tool::Messages& messages) {
  EditOptions options = ReadEditOptions(command_line);
  if (!options.error.empty()) return tool::UsageError(messages, kProgram, options.error);

  // Nothing it prints may land in RECORDS or in the text: not its messages,
  // and not an editor's screen.
  bool refused = false;
  // RECORDS first, then TEXT; without --from, value_or yields an empty name, which the next line
  // skips along with "-", standard input, which has no name to look up.
  for (const std::string& name : {options.records, options.from.value_or(std::string())}) {
    if (name.empty() || name == "-") continue;
    const platform::StandardStreams leading = on.system.StandardStreamsLeadingTo(name);
    // Silence comes before any Say, so that when standard error leads into the file, not a word is
    // written into it, as the refusal's test expects.
    if (leading.error) {
      messages.Silence();
      refused = true;
    }
    // Both checks run for both names, so a name that both streams lead to meets each of them.
    if (leading.output) {
      messages.Say(name + ": standard output leads to it; " + name + " is unchanged");
      refused = true;
    }
  }
  // Refused only after every name is checked, with status 1, the same as a session that saved
  // nothing.
  if (refused) return kNothingSaved;
  return RunSession(on, messages, std::move(options));
}

}  // namespace

// The usage line here is the one a wrong command line repeats before its "Try" hint.
const tool::ProgramInfo kProgram = {
    "delvox-edit", "Usage: delvox-edit [OPTION]... RECORDS", kHelp, kEditOptions, kNothingSaved,
};

int RunDelvoxEdit(platform::System& system, platform::SaveFiles& files, platform::EditSession& session, int argc,
                  const char* const* argv) {
  // One EditSystem bundles the three interfaces for the whole run. The lambda ignores RunTool's
  // System and Output, because Body works through on.system and delvox-edit writes nothing to
  // standard output.
  EditSystem on{system, files, session};
  return tool::RunTool(system, argc, argv, kProgram,
                       [&on](platform::System&, const tool::GnuOptions& options, tool::Messages& messages,
                             tool::Output&) { return Body(on, options, messages); });
}

}  // namespace delvox::edit
