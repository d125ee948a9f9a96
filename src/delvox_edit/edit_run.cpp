// delvox-edit's session: the refusals before anything changes, the text, the
// editor, the findings and the question, and the messages that end it.
#include "delvox_edit/edit_run.h"

#include <array>
#include <optional>
#include <string>

#include "delvox_check/check_options.h"
#include "delvox_check/text_report.h"
#include "delvox_edit/editor_command.h"
#include "delvox_edit/record_save.h"
#include "exception.h"
#include "input/source_line_reader.h"

namespace delvox::edit {

namespace {

constexpr std::array<tool::OptionRule, 1> kOptions = {{{"from", 0, tool::OptionRule::Value::kRequired}}};

constexpr std::string_view kHelp =
    "Edit the record file RECORDS as the text that delvox converts into it, in\n"
    "your own editor (VISUAL, else EDITOR, else vi). When the editor ends, the\n"
    "text is checked: a text that delvox would convert whole replaces RECORDS\n"
    "whole; otherwise you see where and why, as delvox-check tells it, and on a\n"
    "terminal you may edit again, keep the text, or discard it. RECORDS holds\n"
    "either its old bytes or all the new ones at every moment. A RECORDS that\n"
    "does not exist starts from an empty text.\n"
    "\n"
    "      --from=TEXT  no editor: replace RECORDS with the records of TEXT (- for\n"
    "                   standard input) when delvox would convert it whole\n"
    "      --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "\n"
    "Exit status: 0 when RECORDS was saved or nothing was changed; 1 when\n"
    "nothing was saved; 2 on a wrong command line.\n"
    "\n"
    "Example: change a record file in a script, all or nothing.\n"
    "  delvox-text data.uns > data.txt\n"
    "  sed -i 's/^-1O$/-10/' data.txt\n"
    "  delvox-edit --from data.txt data.uns\n";

constexpr std::string_view kFolderPrefix = "delvox-edit-";

// Read through a buffer of the program's image, for the findings.
char report_buffer[64 * 1024];

struct Context {
  platform::System& system;
  platform::SaveFiles& files;
  platform::EditSession& session;
  tool::Messages& messages;
};

// The save calls and session of the running program, for the body, which
// the frame calls with the system alone.
platform::SaveFiles* running_files = nullptr;
platform::EditSession* running_session = nullptr;

/// The text in a private folder: removed with its folder, or kept and said.
class PrivateText {
 public:
  explicit PrivateText(Context& context) : c_(context) {}

  /// Makes the folder and the text file, which fill writes (returning what
  /// went wrong, if anything), and closes it; what went wrong, with the text
  /// and its folder gone again.
  template <typename FillFn>
  std::string Make(const std::string& base_name, FillFn fill) {
    platform::FileHandle file = platform::kNoFile;
    if (std::string why = Create(base_name, file); !why.empty()) return why;
    std::string failure = fill(file);
    if (const platform::Error closed = c_.system.Close(file); closed && failure.empty()) {
      failure = name_ + ": " + c_.system.ErrorText(closed);
    }
    if (!failure.empty()) Discard();
    return failure;
  }

  const std::string& Name() const { return name_; }

  void Discard() {
    if (!name_.empty()) c_.files.Remove(name_);
    if (!folder_.empty()) c_.session.RemoveFolder(folder_);
    name_.clear();
    folder_.clear();
  }

 private:
  /// Makes the folder and the empty text file, open; a message when refused.
  std::string Create(const std::string& base_name, platform::FileHandle& file) {
    const platform::NameResult folder = c_.session.MakePrivateFolder(std::string(kFolderPrefix));
    if (folder.error) {
      return "cannot make a private folder for the text (TMPDIR): " + c_.system.ErrorText(folder.error);
    }
    folder_ = folder.name;
    name_ = folder_ + "/" + base_name;
    const platform::OpenResult created = c_.files.CreateNew(name_, 0600);
    if (created.error) {
      const std::string why = name_ + ": " + c_.system.ErrorText(created.error);
      name_.clear();
      Discard();
      return why;
    }
    file = created.file;
    return {};
  }

  Context& c_;
  std::string folder_;
  std::string name_;
};

/// What follows a message when nothing was saved.
std::string Unchanged(const Original& original, const std::string& kept) {
  std::string words = original.name + " is unchanged";
  if (!kept.empty()) words += "; your text is kept at " + kept;
  return words;
}

/// The findings of delvox-check for the text, on standard error; the first
/// line that delvox refuses, or 0.
std::uint64_t TellFindings(Context& c, const std::string& text) {
  // For a person on a terminal, as delvox-check tells them there: the line
  // cut around each culprit, a caret under it, and colour unless the
  // environment turns it off.
  check::ReportStyle style;
  const bool terminal = c.system.DeviceTypeOf(c.system.StandardError()) == platform::DeviceType::kCharacter;
  style.excerpts = terminal;
  const std::optional<std::string> no_color = c.session.Environment("NO_COLOR");
  const std::optional<std::string> term = c.session.Environment("TERM");
  style.colour = check::UseColour(check::CheckOptions::Colour::kAuto, terminal, no_color ? no_color->c_str() : nullptr,
                                  term ? term->c_str() : nullptr);
  SourceLineReader reader(c.system, report_buffer, sizeof report_buffer);
  try {
    reader.OpenSource(text);
    const check::TextReport report = check::ReportText(
        reader, text,
        [&](std::string_view line) {
          c.messages.Put(line);
          return true;
        },
        style);
    reader.CloseSource();
    return report.verdict.stopping_line;
  } catch (const EInOutError& failure) {
    c.messages.Say(text + ": " + c.system.ErrorText(failure.SystemError()));
  }
  return 0;
}

enum class Answer { kEditAgain, kKeep, kDiscard };

/// Asks until the answer is one of the three; the end of the input keeps the
/// text, the safe choice.
Answer Ask(Context& c) {
  const platform::FileHandle input = c.system.StandardInput();
  for (;;) {
    c.messages.Put(kQuestion);
    std::string line;
    char byte = 0;
    bool ended = true;
    for (;;) {
      const platform::TransferResult read = c.system.Read(input, &byte, 1);
      if (read.error || read.count == 0) break;
      if (byte == '\n') {
        ended = false;
        break;
      }
      line += byte;
    }
    const std::size_t first = line.find_first_not_of(" \t\r");
    const char choice = first == std::string::npos ? '\0' : line[first];
    if (choice == 'e' || choice == 'E') return Answer::kEditAgain;
    if (choice == 'k' || choice == 'K') return Answer::kKeep;
    if (choice == 'd' || choice == 'D') return Answer::kDiscard;
    if (ended) {
      c.messages.Put(platform::NativeLineEnd());
      return Answer::kKeep;
    }
  }
}

/// Ends a save that did not happen or went wrong, keeping the text (kept: its
/// name, or empty for the user's own).
int AfterSave(Context& c, const Original& original, const SaveResult& saved, const std::string& kept) {
  using Outcome = SaveResult::Outcome;
  switch (saved.outcome) {
    case Outcome::kSaved:
      return kSavedOrUnchanged;
    case Outcome::kRecordsChanged:
      c.messages.Say(original.name + " changed while you edited it" +
                     (kept.empty() ? std::string("; it is unchanged") : "; your text is kept at " + kept));
      return kNothingSaved;
    case Outcome::kNotFlushed:
      c.messages.Say(original.name + " was replaced, but its folder may not be on the disk yet: " + saved.failure +
                     (kept.empty() ? std::string() : "; your text is kept at " + kept));
      return kNothingSaved;
    case Outcome::kFailed:
      c.messages.Say(saved.failure + "; " + Unchanged(original, kept));
      return kNothingSaved;
    case Outcome::kRefused:
      break;
  }
  c.messages.Say(Unchanged(original, kept));
  return kNothingSaved;
}

int EditInEditor(Context& c, Original& original) {
  PrivateText text(c);
  Fingerprint written;
  // The record file's base name, and .txt so that the editor picks a plain
  // text mode.
  const std::string failure = text.Make(BaseNameOf(original.name) + ".txt", [&](platform::FileHandle file) {
    return WriteText(c.system, original, file, text.Name(), platform::NativeLineEnd(), written);
  });
  if (!failure.empty()) {
    c.messages.Say(failure + "; " + Unchanged(original, {}));
    return kNothingSaved;
  }

  const platform::CommandStyle style = platform::NativeCommandStyle();
  const std::string editor = ChooseEditor(c.session.Environment("VISUAL"), c.session.Environment("EDITOR"), style);
  const bool terminal = c.session.IsTerminal(c.system.StandardInput());
  std::uint64_t line = 0;  // where the editor opens the text again
  for (;;) {
    const platform::ProgramRun run = c.session.RunAndWait(EditorWords(editor, text.Name(), line, style));
    if (run.error) {
      // Before the first run nothing was edited; after it, the text is kept.
      const std::string kept = line == 0 ? std::string() : text.Name();
      if (line == 0) text.Discard();
      c.messages.Say("cannot run the editor '" + editor + "': " + c.system.ErrorText(run.error) + "; " +
                     Unchanged(original, kept));
      return kNothingSaved;
    }
    if (!run.exited || run.status != 0) {
      c.messages.Say("the editor '" + editor + "' failed (" + (run.exited ? "exit status " : "signal ") +
                     std::to_string(run.status) + "); " + Unchanged(original, text.Name()));
      return kNothingSaved;
    }
    Fingerprint edited;
    if (std::string why = FingerprintOf(c.system, text.Name(), edited); !why.empty()) {
      c.messages.Say(why + ": cannot be read; " + Unchanged(original, text.Name()));
      return kNothingSaved;
    }
    if (edited == written) {
      text.Discard();
      c.messages.Say("no changes made to " + original.name);
      return kSavedOrUnchanged;
    }
    const SaveResult saved = SaveText(c.system, c.files, original, text.Name());
    if (saved.outcome == SaveResult::Outcome::kSaved) {
      text.Discard();
      return kSavedOrUnchanged;
    }
    if (saved.outcome != SaveResult::Outcome::kRefused) return AfterSave(c, original, saved, text.Name());
    const std::uint64_t stopping = TellFindings(c, text.Name());
    if (!terminal) return AfterSave(c, original, saved, text.Name());
    switch (Ask(c)) {
      case Answer::kEditAgain:
        line = stopping != 0 ? stopping : saved.refused_line;
        continue;
      case Answer::kKeep:
        return AfterSave(c, original, saved, text.Name());
      case Answer::kDiscard:
        text.Discard();
        c.messages.Say("changes discarded; " + Unchanged(original, {}));
        return kNothingSaved;
    }
  }
}

/// Standard input into a private text, so that it can be read twice: for
/// the records, and for the findings.
int SaveFromStandardInput(Context& c, const Original& original) {
  PrivateText text(c);
  const std::string failure = text.Make("standard-input.txt", [&](platform::FileHandle file) -> std::string {
    const platform::FileHandle input = c.system.StandardInput();
    if (input == platform::kNoFile) return "standard input: not open";
    static char buffer[64 * 1024];
    for (;;) {
      const platform::TransferResult read = c.system.Read(input, buffer, sizeof buffer);
      if (read.error) return "standard input: " + c.system.ErrorText(read.error);
      if (read.count == 0) return {};
      for (std::size_t done = 0; done < read.count;) {
        const platform::TransferResult written = c.system.Write(file, buffer + done, read.count - done);
        if (written.error) return text.Name() + ": " + c.system.ErrorText(written.error);
        if (written.count == 0) return text.Name() + ": nothing could be written";
        done += written.count;
      }
    }
  });
  if (!failure.empty()) {
    c.messages.Say(failure + "; " + Unchanged(original, {}));
    return kNothingSaved;
  }
  const SaveResult saved = SaveText(c.system, c.files, original, text.Name());
  if (saved.outcome == SaveResult::Outcome::kSaved) {
    text.Discard();
    return kSavedOrUnchanged;
  }
  if (saved.outcome == SaveResult::Outcome::kRefused) TellFindings(c, text.Name());
  return AfterSave(c, original, saved, text.Name());
}

int SaveFrom(Context& c, Original& original, const std::string& text) {
  // What the records are now, so that a change during the save is seen.
  if (original.status.type == platform::FileType::kRegular) {
    if (std::string why = FingerprintOf(c.system, original.file, original.bytes); !why.empty()) {
      c.messages.Say(why + ": cannot be read; " + Unchanged(original, {}));
      return kNothingSaved;
    }
  }
  if (text == "-") return SaveFromStandardInput(c, original);
  const SaveResult saved = SaveText(c.system, c.files, original, text);
  if (saved.outcome == SaveResult::Outcome::kRefused) TellFindings(c, text);
  return AfterSave(c, original, saved, {});
}

int Body(platform::System& system, const tool::GnuOptions& options, tool::Messages& messages, tool::Output&) {
  std::optional<std::string> from;
  for (const tool::GivenOption& given : options.given) {
    if (given.name == "from") from = given.value;
  }
  if (options.operands.empty()) return tool::UsageError(messages, kProgram, "missing operand");
  if (options.operands.size() > 1) {
    return tool::UsageError(messages, kProgram, "extra operand '" + options.operands[1] + "'");
  }
  Context c{system, *running_files, *running_session, messages};
  const std::string& records = options.operands[0];

  // Nothing it prints may land in RECORDS or in the text: not its messages,
  // and not an editor's screen.
  bool refused = false;
  for (const std::string& name : {records, from.value_or(std::string())}) {
    if (name.empty() || name == "-") continue;
    const platform::StandardStreams leading = system.StandardStreamsLeadingTo(name);
    if (leading.error) {
      messages.Silence();
      refused = true;
    }
    if (leading.output) {
      messages.Say(name + ": standard output leads to it; " + name + " is unchanged");
      refused = true;
    }
  }
  if (refused) return kNothingSaved;

  Original original;
  if (std::string why = LookAtRecords(system, c.files, records, original); !why.empty()) {
    messages.Say(why + "; nothing is changed");
    return kNothingSaved;
  }
  return from ? SaveFrom(c, original, *from) : EditInEditor(c, original);
}

}  // namespace

const tool::ProgramInfo kProgram = {
    "delvox-edit", "Usage: delvox-edit [OPTION]... RECORDS", kHelp, kOptions, kNothingSaved,
};

int RunDelvoxEdit(platform::System& system, platform::SaveFiles& files, platform::EditSession& session, int argc,
                  const char* const* argv) {
  running_files = &files;
  running_session = &session;
  return tool::RunTool(system, argc, argv, kProgram, Body);
}

}  // namespace delvox::edit
