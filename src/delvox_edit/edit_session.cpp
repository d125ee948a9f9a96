// The editing session, as it reads top to bottom: the refusals before
// anything changes and the lock, the text, the editor, the findings and the
// question, the save, and the one place where a session ends.
#include "delvox_edit/edit_session.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "delvox_edit/edit_run.h"
#include "delvox_edit/edit_terminal.h"
#include "delvox_edit/editor_command.h"
#include "delvox_edit/findings_report.h"
#include "delvox_edit/private_text.h"

namespace delvox::edit {

namespace {

/// What the end of a session says of RECORDS.
enum class Records {
  kAsTheyAre,       // nothing: the message says it
  kUnchanged,       // "RECORDS is unchanged"
  kNothingChanged,  // "nothing is changed": refused before anything was made
};

/// What the end of a session does with the text.
enum class TextFate {
  kRemove,      // removed with its folder
  kKeep,        // kept, and its path said
  kKeepFolder,  // the text is gone or unreadable: its folder kept, and said
};

constexpr std::string_view kNotedWords =
    "the text converts, but maybe not as meant (see the note); --accept-notes saves such a text";

class Session {
 public:
  Session(EditSystem& on, tool::Messages& messages, EditOptions options)
      : on_(on),
        messages_(messages),
        options_(std::move(options)),
        text_(on),
        records_(on, blocks_, original_),
        terminal_(on.system, on.session),
        findings_(on.system, messages, blocks_, options_.form) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int Run() {
    // Before anything is made: whatever is made from here on is put right
    // when a signal ends the session.
    on_.session.CatchInterruptions();
    try {
      if (std::string refusal = Prepare(); !refusal.empty()) {
        return End(kNothingSaved, refusal, Records::kNothingChanged, TextFate::kRemove);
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
    const std::string locked = records_.Take();
    // Said whatever comes next: the leftover is gone either way.
    if (records_.Lock().TakenOver()) {
      messages_.Say(records_.Lock().Name() +
                    " was left by a session that ended without removing it; taken over as a new file");
    }
    if (!locked.empty()) return locked;
    if (TextIsTheLock()) return TextIsTheLockWords();
    if (!options_.from) terminal_.Open();
    return {};
  }

  /// Whether --from's TEXT is the file at the lock's name. A symbolic link
  /// there is not: the lock refuses it as what it is.
  bool TextIsTheLock() {
    if (!options_.from || *options_.from == "-") return false;
    const std::string lock_name = LockNameOf(original_);
    if (const platform::NameResult final_name = on_.files.FinalName(lock_name);
        final_name.error || final_name.name != lock_name) {
      return false;
    }
    const platform::StatusResult text = on_.files.StatusOf(*options_.from);
    const platform::StatusResult lock = on_.files.StatusOf(lock_name);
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
    if (std::string why = text_.Make(platform::BaseNameOf(original_.name) + ".txt"); !why.empty()) {
      return End(kNothingSaved, why, Records::kUnchanged, TextFate::kRemove);
    }
    std::string failure = WriteText(on_, blocks_, original_, text_.File(), text_.Name(), platform::NativeLineEnd(),
                                    written, options_.form);
    if (std::string closed = text_.Close(); failure.empty()) failure = closed;
    if (!failure.empty()) return End(kNothingSaved, failure, Records::kUnchanged, TextFate::kRemove);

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
        // An editor that started may have done its work, whatever came of
        // the wait for its end.
        if (run.started) edited_ = true;
        CheckInterruption(on_.session);  // noted as the editor was about to start
        return End(kNothingSaved,
                   run.started ? "the editor '" + editor +
                                     "' started, but its end cannot be known: " + on_.system.ErrorText(run.error)
                               : "cannot run the editor '" + editor + "': " + on_.system.ErrorText(run.error),
                   Records::kUnchanged, edited_ ? TextFate::kKeep : TextFate::kRemove);
      }
      edited_ = true;
      CheckInterruption(on_.session);
      if (run.ending != platform::ProgramRun::Ending::kExit || run.status != 0) {
        return End(kNothingSaved, "the editor '" + editor + "' failed (" + EditorEnding(run) + ")", Records::kUnchanged,
                   TextFate::kKeep);
      }
      Fingerprint edited;
      if (std::string why = FingerprintOf(on_.system, blocks_, text_.Name(), edited); !why.empty()) {
        return End(kNothingSaved, "the text " + text_.Name() + " cannot be read: " + why, Records::kUnchanged,
                   TextFate::kKeep);
      }
      if (edited == written)
        return End(kSavedOrUnchanged, "no changes made to " + original_.name, Records::kAsTheyAre, TextFate::kRemove);

      SaveResult converted = records_.Convert(text_.Name(), text_.Name(), options_.form);
      std::optional<Answer> answer;
      if (converted.outcome == SaveResult::Outcome::kRefused) {
        const std::uint64_t stopping = findings_.TellFindings(text_.Name(), text_.Name(), CheckCommand(text_.Name()));
        if (!terminal_.Present()) return End(kNothingSaved, {}, Records::kUnchanged, TextFate::kKeep);
        answer = terminal_.Ask(false);
        if (answer == Answer::kEditAgain) at_line = stopping != 0 ? stopping : converted.refused_line;
      } else if (converted.outcome == SaveResult::Outcome::kConverted && Noted(text_.Name(), text_.Name())) {
        if (!terminal_.Present())
          return End(kNothingSaved, std::string(kNotedWords), Records::kUnchanged, TextFate::kKeep);
        answer = terminal_.Ask(true);
        at_line = 0;
      }
      if (answer == Answer::kEditAgain) continue;
      if (answer == Answer::kKeep) return End(kNothingSaved, {}, Records::kUnchanged, TextFate::kKeep);
      if (answer == Answer::kDiscard)
        return End(kNothingSaved, "changes discarded", Records::kUnchanged, TextFate::kRemove);
      if (converted.outcome == SaveResult::Outcome::kFailed) {
        return End(kNothingSaved, converted.failure, Records::kUnchanged, TextFate::kKeep);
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
      if (std::string why = FingerprintOf(on_.system, blocks_, original_.file, original_.bytes); !why.empty()) {
        return End(kNothingSaved, original_.name + " cannot be read: " + why, Records::kUnchanged, TextFate::kRemove);
      }
    }
    shown_name_ = standard_input ? "standard input" : operand;
    if (std::string why = text_.Make(standard_input ? "standard-input.txt" : platform::BaseNameOf(operand));
        !why.empty()) {
      return End(kNothingSaved, why, Records::kUnchanged, TextFate::kRemove);
    }
    std::string failure = CopyText(operand, text_.File());
    if (std::string closed = text_.Close(); failure.empty()) failure = closed;
    if (!failure.empty()) return End(kNothingSaved, failure, Records::kUnchanged, TextFate::kRemove);

    const SaveResult converted = records_.Convert(text_.Name(), shown_name_, options_.form);
    if (converted.outcome == SaveResult::Outcome::kRefused) {
      findings_.TellFindings(text_.Name(), shown_name_, CheckCommand(shown_name_));
      return End(kNothingSaved, {}, Records::kUnchanged, TextFate::kRemove);
    }
    if (converted.outcome == SaveResult::Outcome::kFailed) {
      return End(kNothingSaved, converted.failure, Records::kUnchanged, TextFate::kRemove);
    }
    if (Noted(text_.Name(), shown_name_)) {
      return End(kNothingSaved, std::string(kNotedWords), Records::kUnchanged, TextFate::kRemove);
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
      const platform::TransferResult read = on_.session.WaitAndRead(input, blocks_.Text(), Blocks::kTextBytes);
      if (read.error) {
        if (owned) system.Close(input);
        CheckInterruption(on_.session);
        return shown_name_ + ": " + system.ErrorText(read.error);
      }
      if (read.count == 0) break;
      copied_input_ = true;
      if (const platform::Error error = WriteAll(system, file, blocks_.Text(), read.count)) {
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
        return End(kSavedOrUnchanged, {}, Records::kAsTheyAre, TextFate::kRemove);
      case SaveResult::Outcome::kNotFlushed:
        return End(kSavedOrUnchanged,
                   original_.name + " was saved, but " + saved.failure + "; the folder may not be on the disk yet",
                   Records::kAsTheyAre, TextFate::kRemove);
      case SaveResult::Outcome::kRecordsChanged:
        return End(kNothingSaved,
                   original_.name + (options_.from ? " changed during the save" : " changed while you edited it"),
                   Records::kAsTheyAre, unsaved);
      case SaveResult::Outcome::kLockLost:
        return End(kNothingSaved,
                   "the lock " + records_.Lock().Name() + " was removed or replaced while this session held it; " +
                       "another session may have saved " + original_.name,
                   Records::kUnchanged, unsaved);
      default:
        return End(kNothingSaved, saved.failure, Records::kUnchanged, unsaved);
    }
  }

  /// The editor run, with the hint on the terminal meanwhile.
  platform::ProgramRun RunEditor(const std::vector<std::string>& words) {
    terminal_.ShowHint();
    const platform::ProgramRun run = on_.session.RunAndWait(words);
    terminal_.EraseHint();
    return run;
  }

  /// The command that tells every finding: delvox-check on the text's own
  /// name where that is a file that stays (a kept text, --from's file);
  /// standard input and a pipe's /dev/fd name are gone once read.
  std::string CheckCommand(const std::string& shown) {
    const bool lasting = !options_.from || (*options_.from != "-" && on_.files.StatusOf(*options_.from).status.type ==
                                                                         platform::FileType::kRegular);
    const std::string check = options_.form == TextForm::kTotals ? "delvox-check --totals" : "delvox-check";
    return lasting ? check + " " + CommandWord(shown, platform::NativeCommandStyle()) : check + " on the same text";
  }

  /// Whether delvox-check notes something of a text that delvox converts
  /// whole, told on standard error. Only a text of one line, or one with
  /// bytes after its end-of-text mark, can have a note: no other is read
  /// again.
  bool Noted(const std::string& text, const std::string& shown) {
    if (options_.accept_notes || (records_.Records() != 1 && !records_.BytesAfterMark())) return false;
    return findings_.TellNotes(text, shown);
  }

  /// The one end of a session: the last message, which says what happened,
  /// what became of RECORDS and of the text, and the status. what may be
  /// empty.
  int End(int status, std::string what, Records records, TextFate text) {
    // A wait that an interruption ended, or a call after it, fails; the
    // failure is not what ended the session, the interruption is, and it is
    // said as one. A session that saved has saved, whatever came after.
    if (status == kNothingSaved) {
      if (const int signal_number = on_.session.Interruption(); signal_number != 0) return Interrupted(signal_number);
    }
    std::vector<std::string> parts;
    if (!what.empty()) parts.push_back(std::move(what));
    if (records == Records::kUnchanged) parts.push_back(original_.name + " is unchanged");
    if (records == Records::kNothingChanged) parts.push_back("nothing is changed");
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
    return End(128 + signal_number, "interrupted", Records::kUnchanged, edited_ ? TextFate::kKeep : TextFate::kRemove);
  }

  EditSystem& on_;
  tool::Messages& messages_;
  const EditOptions options_;
  Blocks blocks_;
  Original original_;
  PrivateText text_;
  NewRecords records_;
  EditTerminal terminal_;
  FindingsReport findings_;
  /// How the findings name the text: its path, or --from's TEXT.
  std::string shown_name_;
  /// An editor has had the text: from now on it is the user's work.
  bool edited_ = false;
  /// Bytes of --from's TEXT were read: a copy was made, and is not kept.
  bool copied_input_ = false;
};

}  // namespace

int RunSession(EditSystem& on, tool::Messages& messages, EditOptions options) {
  return Session(on, messages, std::move(options)).Run();
}

}  // namespace delvox::edit
