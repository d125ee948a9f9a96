// The private text: a folder of mkdtemp's kind in the folder for temporary
// files, and the text in it under the record file's own name.
#include "delvox_edit/private_text.h"

#include <string_view>

namespace delvox::edit {

namespace {
constexpr std::string_view kFolderPrefix = "delvox-edit-";
}  // namespace

std::string PrivateText::Make(const std::string& file_name) {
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

std::string PrivateText::Close() {
  const platform::Error error = on_.system.Close(file_);
  file_ = platform::kNoFile;
  return error ? name_ + ": " + on_.system.ErrorText(error) : std::string();
}

std::string PrivateText::Remove() {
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

}  // namespace delvox::edit
