// The text that the user's editor opens: a file in a new folder that only
// this user may enter, removed with everything in it (an editor's backups
// and swap files too) unless it is kept for the user.
#pragma once

#include <string>

#include "delvox_edit/record_save.h"
#include "platform/platform.h"

namespace delvox::edit {

class PrivateText {
 public:
  explicit PrivateText(EditSystem& on) : on_(on) {}
  PrivateText(const PrivateText&) = delete;
  PrivateText& operator=(const PrivateText&) = delete;
  ~PrivateText() { Remove(); }

  /// Makes the folder and the text file, empty and open for writing (File());
  /// what went wrong, with nothing left behind, or nothing.
  std::string Make(const std::string& file_name);

  platform::FileHandle File() const { return file_; }
  /// Closes the file once it is written; what went wrong, or nothing.
  std::string Close();

  bool Made() const { return !folder_.empty(); }
  const std::string& Name() const { return name_; }
  const std::string& Folder() const { return folder_; }

  /// The folder and everything in it; what went wrong, or nothing.
  std::string Remove();
  /// Stays, for the user.
  void Keep() { folder_.clear(); }

 private:
  EditSystem& on_;
  std::string folder_;
  std::string name_;
  platform::FileHandle file_ = platform::kNoFile;
};

}  // namespace delvox::edit
