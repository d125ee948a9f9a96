// delvox-edit's session: the refusals before anything changes, the lock, the
// text, the editor, the findings and the question, the save, and the one
// place where a session ends.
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

constexpr std::array<tool::OptionRule, 2> kOptions = {{
    {"accept-notes"},
    {"from", 0, tool::OptionRule::Value::kRequired},
}};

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
    "  delvox-edit --from data.txt data.uns\n";

constexpr std::string_view kFolderPrefix = "delvox-edit-";
/// Failing lines told before the question, as delvox-check -m tells them.
constexpr std::uint64_t kShownErrors = 10;
constexpr std::string_view kHint = "hint: Waiting for your editor to close the file...";
/// Back to the start of the line, and the line erased.
constexpr std::string_view kEraseLine = "\r\x1B[K";

// For standard input's copy and the findings' reading, never both at once;
// reserved with the program's image.
char io_buffer[64 * 1024];

struct Options {
  std::string records;
  /// --from's TEXT: no editor.
  std::optional<std::string> from;
  bool accept_notes = false;
};

/// The text in a new folder that only this user may enter, removed with
/// everything in it (an editor's backups and swap files too) unless kept.
class PrivateText {
 public:
  explicit PrivateText(EditSystem& on) : on_(on) {}
  PrivateText(const PrivateText&) = delete;
  PrivateText& operator=(const PrivateText&) = delete;
  ~PrivateText() { Remove(); }

  /// Makes the folder and the text file, empty and open for writing (File());
  /// what went wrong, with nothing left behind, or nothing.
  std::string Make(const std::string& file_name) {
    const platform::NameResult folder = on_.session.MakePrivateFolder(std::string(kFolderPrefix));
    if (folder.error) {
      return "cannot make a private folder for the text (" + std::string(platform::TemporaryFolderSetting()) +
             "): " + on_.system.ErrorText(folder.error);
    }
    folder_ = folder.name;
    name_ = platform::JoinPath(folder_, platform::EditableFileName(file_name));
    const platform::OpenResult created = on_.files.CreateNew(name_, 0600);
    if (created.error) {
      const std::string why = name_ + ": " + on_.system.ErrorText(created.error);
      Remove();
      return why;
    }
    file_ = created.file;
    return {};
  }

  platform::FileHandle File() const { return file_; }
  /// Closes the file once it is written; what went wrong, or nothing.
  std::string Close() {
    const platform::Error error = on_.system.Close(file_);
    file_ = platform::kNoFile;
    return error ? name_ + ": " + on_.system.ErrorText(error) : std::string();
  }

  bool Made() const { return !folder_.empty(); }
  const std::string& Name() const { return name_; }
  const std::string& Folder() const { return folder_; }

  /// The folder and everything in it; what went wrong, or nothing.
  std::string Remove() {
    // Closed first: Windows removes no file that is open without sharing.
    if (file_ != platform::kNoFile) on_.system.Close(file_);
    file_ = platform::kNoFile;
    if (folder_.empty()) return {};
    const platform::Error error = on_.session.RemoveFolder(folder_);
    const std::string why = error ? folder_ + " could not be removed: " + on_.system.ErrorText(error) : std::string();
    folder_.clear();
    name_.clear();
    return why;
  }
  /// Stays, for the user.
  void Keep() { folder_.clear(); }

 private:
  EditSystem& on_;
  std::string folder_;
  std::string name_;
  platform::FileHandle file_ = platform::kNoFile;
};

enum class Answer { kSave, kEditAgain, kKeep, kDiscard };

/// What the end of a session does with the text.
enum class TextFate {
  kRemove,      // removed with its folder
  kKeep,        // kept, and its path said
  kKeepFolder,  // the text is gone or unreadable: its folder kept, and said
};

class Session {
 public:
  Session(EditSystem& on, tool::Messages& messages, Options options)
      : on_(on), messages_(messages), options_(std::move(options)), text_(on), records_(on, original_) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (terminal_.input != platform::kNoFile) on_.system.Close(terminal_.input);
    if (terminal_.output != platform::kNoFile && terminal_.output != terminal_.input) {
      on_.system.Close(terminal_.output);
    }
  }

  int Run() {
    // Before anything is made: whatever is made from here on is put right
    // when a signal ends the session.
    on_.session.CatchInterruptions();
    try {
      if (std::string refusal = Prepare(); !refusal.empty()) {
        CheckInterruption(on_.session);
        messages_.Say(refusal + "; nothing is changed");
        return kNothingSaved;
      }
      CheckInterruption(on_.session);
      return options_.from ? SaveFrom(*options_.from) : EditInEditor();
    } catch (const EInterrupted& interrupted) {
      return Interrupted(interrupted.Signal());
    }
  }

 private:
  /// The looks and the lock before the text is made: a refusal, or nothing.
  std::string Prepare() {
    if (std::string why = LookAtRecords(on_, options_.records, original_); !why.empty()) return why;
    // The lock's name is made anew or taken over: never the text to read,
    // whether something is there before the lock (it would be taken over)
    // or only after it (the text would be the lock's empty file).
    if (TextIsTheLock()) return TextIsTheLockWords();
    if (std::string why = records_.Take(); !why.empty()) return why;
    if (TextIsTheLock()) return TextIsTheLockWords();
    if (records_.TakenOver()) {
      messages_.Say(records_.Name() +
                    " was left by a session that ended without removing it; taken over as a new file");
    }
    if (!options_.from) terminal_ = on_.session.OpenTerminal();
    return {};
  }

  /// Whether --from's TEXT is the file at the lock's name.
  bool TextIsTheLock() {
    if (!options_.from || *options_.from == "-") return false;
    const platform::StatusResult text = on_.files.StatusOf(*options_.from);
    const platform::StatusResult lock = on_.files.StatusOf(LockNameOf(original_));
    return text.status.type != platform::FileType::kMissing && lock.status.type != platform::FileType::kMissing &&
           text.status.device == lock.status.device && text.status.file_number == lock.status.file_number;
  }

  std::string TextIsTheLockWords() const {
    return *options_.from + ": it is the lock that editing " + original_.name + " takes (" + LockNameOf(original_) +
           "); give the text another name";
  }

  int EditInEditor() {
    Fingerprint written;
    // The record file's base name, and .txt so that the editor picks a plain
    // text mode.
    if (std::string why = text_.Make(BaseNameOf(original_.name) + ".txt"); !why.empty()) {
      return End(kNothingSaved, why, true, TextFate::kRemove);
    }
    std::string failure = WriteText(on_, original_, text_.File(), text_.Name(), platform::NativeLineEnd(), written);
    if (std::string closed = text_.Close(); failure.empty()) failure = closed;
    if (!failure.empty()) return End(kNothingSaved, failure, true, TextFate::kRemove);

    const platform::CommandStyle style = platform::NativeCommandStyle();
    const std::string editor = ChooseEditor(on_.system.Environment("VISUAL"), on_.system.Environment("EDITOR"), style);
    std::uint64_t at_line = 0;  // where the editor opens the text; 0: at its start
    for (;;) {
      // A signal while the text was written, checked or asked about ends
      // the session before another editor starts.
      CheckInterruption(on_.session);
      const platform::ProgramRun run = RunEditor(EditorWords(editor, text_.Name(), at_line, style));
      // Nothing was edited before the first run; from then on the text is
      // the user's work.
      if (run.error) {
        CheckInterruption(on_.session);  // noted as the editor was about to start
        return End(kNothingSaved, "cannot run the editor '" + editor + "': " + on_.system.ErrorText(run.error), true,
                   edited_ ? TextFate::kKeep : TextFate::kRemove);
      }
      edited_ = true;
      CheckInterruption(on_.session);
      if (run.ending != platform::ProgramRun::Ending::kExit || run.status != 0) {
        return End(kNothingSaved, "the editor '" + editor + "' failed (" + Ending(run) + ")", true, TextFate::kKeep);
      }
      Fingerprint edited;
      if (std::string why = FingerprintOf(on_.system, text_.Name(), edited); !why.empty()) {
        return End(kNothingSaved, "the text " + text_.Name() + " cannot be read: " + why, true, TextFate::kKeep);
      }
      if (edited == written)
        return End(kSavedOrUnchanged, "no changes made to " + original_.name, false, TextFate::kRemove);

      SaveResult converted = records_.Convert(text_.Name());
      std::optional<Answer> answer;
      if (converted.outcome == SaveResult::Outcome::kRefused) {
        const std::uint64_t stopping = TellFindings(text_.Name(), text_.Name());
        if (!HasTerminal()) return End(kNothingSaved, {}, true, TextFate::kKeep);
        answer = Ask(false);
        if (answer == Answer::kEditAgain) at_line = stopping != 0 ? stopping : converted.refused_line;
      } else if (converted.outcome == SaveResult::Outcome::kConverted && Noted(text_.Name(), text_.Name())) {
        if (!HasTerminal()) return End(kNothingSaved, std::string(kNotedWords), true, TextFate::kKeep);
        answer = Ask(true);
        at_line = 0;
      }
      if (answer == Answer::kEditAgain) continue;
      if (answer == Answer::kKeep) return End(kNothingSaved, {}, true, TextFate::kKeep);
      if (answer == Answer::kDiscard) return End(kNothingSaved, "changes discarded", true, TextFate::kRemove);
      if (converted.outcome == SaveResult::Outcome::kFailed) {
        return End(kNothingSaved, converted.failure, true, TextFate::kKeep);
      }
      return Commit(TextFate::kKeep);
    }
  }

  /// --from TEXT: the text copied once into a private file (a pipe or a FIFO
  /// can be read only once, and the findings read it again), checked and
  /// saved; never kept, since the caller has it.
  int SaveFrom(const std::string& operand) {
    const bool standard_input = operand == "-";
    // What the records are now, so that a change during the save is seen.
    if (original_.Exists()) {
      if (std::string why = FingerprintOf(on_.system, original_.file, original_.bytes); !why.empty()) {
        return End(kNothingSaved, original_.name + " cannot be read: " + why, true, TextFate::kRemove);
      }
    }
    shown_name_ = standard_input ? "standard input" : operand;
    if (std::string why = text_.Make(standard_input ? "standard-input.txt" : BaseNameOf(operand)); !why.empty()) {
      return End(kNothingSaved, why, true, TextFate::kRemove);
    }
    std::string failure = CopyText(operand, text_.File());
    if (std::string closed = text_.Close(); failure.empty()) failure = closed;
    if (!failure.empty()) return End(kNothingSaved, failure, true, TextFate::kRemove);

    const SaveResult converted = records_.Convert(text_.Name());
    if (converted.outcome == SaveResult::Outcome::kRefused) {
      TellFindings(text_.Name(), shown_name_);
      return End(kNothingSaved, {}, true, TextFate::kRemove);
    }
    if (converted.outcome == SaveResult::Outcome::kFailed) {
      return End(kNothingSaved, converted.failure, true, TextFate::kRemove);
    }
    if (Noted(text_.Name(), shown_name_)) {
      return End(kNothingSaved, std::string(kNotedWords), true, TextFate::kRemove);
    }
    return Commit(TextFate::kRemove);
  }

  /// The text of operand into file, read exactly once, whatever it is.
  std::string CopyText(const std::string& operand, platform::FileHandle file) {
    platform::System& system = on_.system;
    platform::FileHandle input = system.StandardInput();
    bool owned = false;
    if (operand != "-") {
      // A FIFO opens at once; the wait for its writer is the reads'.
      const platform::OpenResult opened = on_.session.OpenText(operand);
      if (opened.error) {
        CheckInterruption(on_.session);
        return operand + ": " + system.ErrorText(opened.error);
      }
      input = opened.file;
      owned = true;
    } else if (input == platform::kNoFile) {
      return shown_name_ + ": not open";
    }
    std::string failure;
    for (;;) {
      const platform::TransferResult read = on_.session.WaitAndRead(input, io_buffer, sizeof io_buffer);
      if (read.error) {
        if (owned) system.Close(input);
        CheckInterruption(on_.session);
        return shown_name_ + ": " + system.ErrorText(read.error);
      }
      if (read.count == 0) break;
      copied_input_ = true;
      if (const platform::Error error = WriteAll(system, file, io_buffer, read.count)) {
        failure = Said(system, text_.Name(), error);
        break;
      }
      if (on_.session.Interruption() != 0) break;
    }
    if (owned) system.Close(input);
    CheckInterruption(on_.session);
    return failure;
  }

  /// Flushes, looks a last time, and moves the new records over RECORDS.
  int Commit(TextFate unsaved) {
    const SaveResult saved = records_.Commit();
    switch (saved.outcome) {
      case SaveResult::Outcome::kSaved:
        return End(kSavedOrUnchanged, {}, false, TextFate::kRemove);
      case SaveResult::Outcome::kNotFlushed:
        return End(kSavedOrUnchanged,
                   original_.name + " was saved, but " + saved.failure + "; the folder may not be on the disk yet",
                   false, TextFate::kRemove);
      case SaveResult::Outcome::kRecordsChanged:
        return End(kNothingSaved,
                   original_.name + (options_.from ? " changed during the save" : " changed while you edited it"),
                   false, unsaved);
      case SaveResult::Outcome::kLockLost:
        return End(kNothingSaved,
                   "the lock " + records_.Name() + " was removed or replaced while this session held it; " +
                       "another session may have saved " + original_.name,
                   true, unsaved);
      default:
        return End(kNothingSaved, saved.failure, true, unsaved);
    }
  }

  /// The editor run, with a hint on the terminal meanwhile, as git gives
  /// one, for an editor that returns at once or opens a window elsewhere.
  platform::ProgramRun RunEditor(const std::vector<std::string>& words) {
    const std::optional<std::string> term = on_.system.Environment("TERM");
    const bool dumb = !term || *term == "dumb";
    if (HasTerminal()) Show(std::string(kHint) + (dumb ? "\n" : " "));
    const platform::ProgramRun run = on_.session.RunAndWait(words);
    if (HasTerminal() && !dumb) Show(kEraseLine);
    return run;
  }

  static std::string Ending(const platform::ProgramRun& run) {
    switch (run.ending) {
      case platform::ProgramRun::Ending::kExit:
        return "exit status " + std::to_string(run.status);
      case platform::ProgramRun::Ending::kSignal:
        return "signal " + std::to_string(run.status);
      case platform::ProgramRun::Ending::kException: {
        char code[16];
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const auto value = static_cast<std::uint32_t>(run.status);
        for (int i = 0; i < 8; ++i) code[i] = kDigits[(value >> (28 - 4 * i)) & 15];
        return "ended by exception 0x" + std::string(code, 8);
      }
    }
    return {};
  }

  bool HasTerminal() const { return terminal_.input != platform::kNoFile; }

  void Show(std::string_view text) { tool::PutText(on_.system, terminal_.output, text); }

  /// Asks on the terminal until the answer is one that the question offers;
  /// the end of the input keeps the text, the safe choice.
  Answer Ask(bool noted) {
    for (;;) {
      Show(noted ? kNotedQuestion : kQuestion);
      std::string line;
      bool ended = true;
      for (char byte = 0;;) {
        const platform::TransferResult read = on_.session.WaitAndRead(terminal_.input, &byte, 1);
        CheckInterruption(on_.session);
        if (read.error || read.count == 0) break;
        // A console ends a line with CR LF, a raw terminal with CR: the LF
        // after a CR ends nothing more.
        if (byte == '\n' && after_cr_) {
          after_cr_ = false;
          continue;
        }
        after_cr_ = byte == '\r';
        if (byte == '\n' || byte == '\r') {
          ended = false;
          break;
        }
        line += byte;
      }
      const std::size_t first = line.find_first_not_of(" \t");
      const char choice = first == std::string::npos ? '\0' : static_cast<char>(line[first] | 0x20);
      if (noted && choice == 's') return Answer::kSave;
      if (choice == 'e') return Answer::kEditAgain;
      if (choice == 'k') return Answer::kKeep;
      if (choice == 'd') return Answer::kDiscard;
      if (ended) {
        Show(platform::NativeLineEnd());
        return Answer::kKeep;
      }
    }
  }

  /// The findings of delvox-check for the text (its file), named as shown,
  /// on standard error, at most kShownErrors failing lines of them, and how
  /// many more fail; the first line that delvox refuses, or 0.
  std::uint64_t TellFindings(const std::string& text, const std::string& shown) {
    const check::TextVerdict verdict = Report(text, shown, kShownErrors);
    if (verdict.cut_short) {
      // The text is a file of this session's own: read to its end, it can
      // neither change nor keep the session waiting.
      std::uint64_t failing = 0;
      SourceLineReader reader(on_.system, io_buffer, sizeof io_buffer);
      try {
        reader.OpenSource(text);
        check::CheckText(reader, [&failing](const check::Finding& finding) {
          if (finding.kind == check::Finding::Kind::kError) ++failing;
        });
        messages_.Say(std::to_string(failing - verdict.failing_lines) + " more lines fail after line " +
                      std::to_string(verdict.last_failing_line) + "; " + CheckAdvice(shown) + " tells them all");
      } catch (const EInOutError& failure) {
        messages_.Say(shown + ": " + on_.system.ErrorText(failure.SystemError()));
      }
    }
    return verdict.stopping_line;
  }

  /// The command that tells every finding: delvox-check on the text's own
  /// name where that is a file that stays (a kept text, --from's file);
  /// standard input and a pipe's /dev/fd name are gone once read.
  std::string CheckAdvice(const std::string& shown) {
    const bool lasting = !options_.from || (*options_.from != "-" && on_.files.StatusOf(*options_.from).status.type ==
                                                                         platform::FileType::kRegular);
    return lasting ? "delvox-check " + shown : "delvox-check on the same text";
  }

  /// Whether delvox-check notes something of a text that delvox converts
  /// whole, told on standard error. Only a text of one line, or one with
  /// bytes after its end-of-text mark, can have a note: no other is read
  /// again.
  bool Noted(const std::string& text, const std::string& shown) {
    if (options_.accept_notes || (records_.Records() != 1 && !records_.BytesAfterMark())) return false;
    told_ = 0;
    Report(text, shown, 0);
    return told_ != 0;
  }

  check::TextVerdict Report(const std::string& text, const std::string& shown, std::uint64_t max_errors) {
    // For a person on a terminal, as delvox-check tells them there: the line
    // cut around each culprit, a caret under it, and colour unless the
    // environment turns it off.
    platform::System& system = on_.system;
    check::ReportStyle style;
    const bool terminal = system.DeviceTypeOf(system.StandardError()) == platform::DeviceType::kCharacter;
    style.excerpts = terminal;
    const std::optional<std::string> no_color = system.Environment("NO_COLOR");
    const std::optional<std::string> term = system.Environment("TERM");
    style.colour = check::UseColour(check::CheckOptions::Colour::kAuto, terminal,
                                    no_color ? no_color->c_str() : nullptr, term ? term->c_str() : nullptr);
    style.max_errors = max_errors == 0 ? UINT64_MAX : max_errors;
    SourceLineReader reader(system, io_buffer, sizeof io_buffer);
    try {
      reader.OpenSource(text);
      const check::TextReport report = check::ReportText(
          reader, shown,
          [this](std::string_view line) {
            ++told_;
            messages_.Put(line);
            return true;
          },
          style);
      reader.CloseSource();
      return report.verdict;
    } catch (const EInOutError& failure) {
      messages_.Say(shown + ": " + system.ErrorText(failure.SystemError()));
    }
    return {};
  }

  /// The one end of a session: the last message, which says what happened,
  /// what became of RECORDS and of the text, and the status. what may be
  /// empty; unchanged adds that RECORDS is unchanged.
  int End(int status, std::string what, bool unchanged, TextFate text) {
    // A call that an interruption cut short fails: the interruption is what
    // happened.
    if (status == kNothingSaved) {
      if (const int signal_number = on_.session.Interruption(); signal_number != 0) return Interrupted(signal_number);
    }
    std::vector<std::string> parts;
    if (!what.empty()) parts.push_back(std::move(what));
    if (unchanged) parts.push_back(original_.name + " is unchanged");
    // Never "kept at" a name where nothing is: an editor may have removed
    // it, or left it as something else.
    if (text == TextFate::kKeep && text_.Made() &&
        on_.files.StatusOf(text_.Name()).status.type != platform::FileType::kRegular) {
      text = TextFate::kKeepFolder;
    }
    switch (text) {
      case TextFate::kKeep:
        if (text_.Made()) parts.push_back("your text is kept at " + text_.Name());
        text_.Keep();
        break;
      case TextFate::kKeepFolder:
        if (text_.Made()) parts.push_back("its folder " + text_.Folder() + " is kept");
        text_.Keep();
        break;
      case TextFate::kRemove:
        if (copied_input_ && options_.from == "-" && status != kSavedOrUnchanged) {
          parts.push_back("standard input is not kept");
        }
        if (std::string why = text_.Remove(); !why.empty()) messages_.Say(why);
        break;
    }
    std::string message;
    for (const std::string& part : parts) message += (message.empty() ? "" : "; ") + part;
    if (!message.empty()) messages_.Say(message);
    return status;
  }

  /// The text is the user's work once an editor has had it.
  int Interrupted(int signal_number) {
    return End(128 + signal_number, "interrupted", true, edited_ ? TextFate::kKeep : TextFate::kRemove);
  }

  static constexpr std::string_view kNotedWords =
      "the text converts, but maybe not as meant (see the note); --accept-notes saves such a text";

  EditSystem& on_;
  tool::Messages& messages_;
  const Options options_;
  Original original_;
  PrivateText text_;
  NewRecords records_;
  platform::Terminal terminal_;
  /// How the findings name the text: its path, or --from's TEXT.
  std::string shown_name_;
  /// An editor has had the text: from now on it is the user's work.
  bool edited_ = false;
  /// Lines of findings told by the last report.
  std::uint64_t told_ = 0;
  /// The last byte read from the terminal was a CR.
  bool after_cr_ = false;
  /// Bytes of --from's TEXT were read: a copy was made, and is not kept.
  bool copied_input_ = false;
};

int Body(EditSystem& on, const tool::GnuOptions& command_line, tool::Messages& messages) {
  Options options;
  for (const tool::GivenOption& given : command_line.given) {
    if (given.name == "from") options.from = given.value;
    if (given.name == "accept-notes") options.accept_notes = true;
  }
  if (command_line.operands.empty()) return tool::UsageError(messages, kProgram, "missing operand");
  if (command_line.operands.size() > 1) {
    return tool::UsageError(messages, kProgram, "extra operand '" + command_line.operands[1] + "'");
  }
  options.records = command_line.operands[0];
  if (options.records.empty()) return tool::UsageError(messages, kProgram, "RECORDS is an empty name");
  if (options.from && options.from->empty()) return tool::UsageError(messages, kProgram, "TEXT is an empty name");

  // Nothing it prints may land in RECORDS or in the text: not its messages,
  // and not an editor's screen.
  bool refused = false;
  for (const std::string& name : {options.records, options.from.value_or(std::string())}) {
    if (name.empty() || name == "-") continue;
    const platform::StandardStreams leading = on.system.StandardStreamsLeadingTo(name);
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
  return Session(on, messages, std::move(options)).Run();
}

}  // namespace

const tool::ProgramInfo kProgram = {
    "delvox-edit", "Usage: delvox-edit [OPTION]... RECORDS", kHelp, kOptions, kNothingSaved,
};

int RunDelvoxEdit(platform::System& system, platform::SaveFiles& files, platform::EditSession& session, int argc,
                  const char* const* argv) {
  EditSystem on{system, files, session};
  return tool::RunTool(system, argc, argv, kProgram,
                       [&on](platform::System&, const tool::GnuOptions& options, tool::Messages& messages,
                             tool::Output&) { return Body(on, options, messages); });
}

}  // namespace delvox::edit
