// The controlling terminal of an editing session, as git, ssh and sudo use
// it: the hint while the editor runs, and the question after a text that
// cannot be saved as it is, asked and answered there whatever the standard
// streams are.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace delvox::edit {

enum class Answer { kSave, kEditAgain, kKeep, kDiscard };

class EditTerminal {
 public:
  EditTerminal(platform::System& system, platform::EditSession& session) : system_(system), session_(session) {}
  EditTerminal(const EditTerminal&) = delete;
  EditTerminal& operator=(const EditTerminal&) = delete;
  ~EditTerminal();

  /// Opens the controlling terminal, if the process has one.
  void Open() { terminal_ = session_.OpenTerminal(); }
  bool Present() const { return terminal_.input != platform::kNoFile; }

  /// Before the editor runs: a hint, as git gives one, for an editor that
  /// returns at once or opens a window elsewhere; erased once it has ended
  /// where the terminal can erase a line.
  void ShowHint();
  void EraseHint();

  /// Asks until the answer is one that the question offers (noted: the
  /// question that offers to save anyway); the end of the input keeps the
  /// text, the safe choice. Raises EInterrupted.
  Answer Ask(bool noted);

 private:
  void Show(std::string_view text);
  /// A terminal that names no type, or "dumb", may not take escapes.
  bool Dumb();

  platform::System& system_;
  platform::EditSession& session_;
  platform::Terminal terminal_;
  /// The last byte read was a CR.
  bool after_cr_ = false;
};

}  // namespace delvox::edit
