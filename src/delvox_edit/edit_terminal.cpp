// The session's terminal: the hint, the question and its answer, read a byte
// at a time through the one wait that an interruption ends.
#include "delvox_edit/edit_terminal.h"

#include <optional>
#include <string>

#include "delvox_edit/edit_run.h"
#include "delvox_edit/record_save.h"
#include "tool/tool_output.h"

namespace delvox::edit {

namespace {
constexpr std::string_view kHint = "hint: Waiting for your editor to close the file...";
/// Back to the start of the line, and the line erased.
constexpr std::string_view kEraseLine = "\r\x1B[K";
}  // namespace

EditTerminal::~EditTerminal() {
  if (terminal_.input != platform::kNoFile) system_.Close(terminal_.input);
  if (terminal_.output != platform::kNoFile && terminal_.output != terminal_.input) system_.Close(terminal_.output);
}

bool EditTerminal::Dumb() {
  const std::optional<std::string> term = system_.Environment("TERM");
  return !term || *term == "dumb";
}

void EditTerminal::Show(std::string_view text) { tool::PutText(system_, terminal_.output, text); }

void EditTerminal::ShowHint() {
  if (Present()) Show(std::string(kHint) + (Dumb() ? "\n" : " "));
}

void EditTerminal::EraseHint() {
  if (Present() && !Dumb()) Show(kEraseLine);
}

Answer EditTerminal::Ask(bool noted) {
  for (;;) {
    Show(noted ? kNotedQuestion : kQuestion);
    std::string line;
    bool ended = true;
    for (char byte = 0;;) {
      const platform::TransferResult read = session_.WaitAndRead(terminal_.input, &byte, 1);
      CheckInterruption(session_);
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

}  // namespace delvox::edit
