// Replacing a record file whole from a text: what it is before the editor
// opens (and whether it can be replaced whole at all), its text, and the save
// itself, a new file beside it that is written, flushed and moved over it,
// so that at every moment it holds its old bytes or all the new ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace delvox::edit {

/// A 64-bit fingerprint of bytes fed in pieces of any size: the same bytes
/// give the same value however they were cut.
class Fingerprint {
 public:
  void Add(const void* data, std::size_t size);
  std::uint64_t Value() const;
  std::uint64_t Size() const { return size_; }
  bool operator==(const Fingerprint& other) const { return Value() == other.Value() && size_ == other.size_; }

 private:
  void Mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15u;
    hash_ ^= hash_ >> 29;
  }

  std::uint64_t hash_ = 0x243F6A8885A308D3u;
  std::uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
  std::uint64_t size_ = 0;
};

/// The record file as it was before editing.
struct Original {
  /// As the user named it.
  std::string name;
  /// The file that name leads to, symbolic links followed: the one replaced.
  std::string file;
  /// The folder of file, where the new file is made.
  std::string folder;
  /// kMissing for a record file that does not exist yet.
  platform::FileStatus status;
  /// Of its bytes, as they were read for the text.
  Fingerprint bytes;
};

/// The folder of a file's name: "." for a name without one.
std::string FolderOf(const std::string& name);
/// The last component of a name.
std::string BaseNameOf(const std::string& name);

/// Looks at the record file before anything changes. Returns what makes it
/// impossible to replace it whole ("not a regular file", a size that is not
/// a multiple of 4, other hard links, a folder in which no file can be
/// created), as a message that names it, or nothing.
std::string LookAtRecords(platform::System& system, platform::SaveFiles& files, const std::string& records,
                          Original& original);

/// Writes the text of the original's records into text, an open file, in
/// large blocks, and notes the fingerprint of the records read in
/// original.bytes and that of the text in text_print. Returns a message
/// naming the file that failed, or nothing.
std::string WriteText(platform::System& system, Original& original, platform::FileHandle text,
                      const std::string& text_name, std::string_view line_end, Fingerprint& text_print);

/// The fingerprint of a file's bytes; a message naming it when it cannot be
/// read.
std::string FingerprintOf(platform::Files& files, const std::string& name, Fingerprint& print);

struct SaveResult {
  enum class Outcome {
    kSaved,           // the record file now holds the text's records
    kRefused,         // delvox would refuse the text: nothing changed
    kRecordsChanged,  // someone else changed the record file: nothing changed
    kFailed,          // a call failed: nothing changed
    kNotFlushed,      // replaced, but the folder could not be flushed to the disk
  };
  Outcome outcome = Outcome::kFailed;
  /// For kRefused, the first line delvox refuses.
  std::uint64_t refused_line = 0;
  /// For kFailed and kNotFlushed, "NAME: why".
  std::string failure;
};

/// Converts text (a file's name) as delvox would, into a new file beside the
/// original, with its mode (and owner and group when the system allows),
/// flushed to the disk, then, when the original is still what was read,
/// moved over it and the folder flushed. Whenever nothing is saved, the new
/// file is removed (where the system lets it be) and the original is
/// untouched.
SaveResult SaveText(platform::System& system, platform::SaveFiles& files, const Original& original,
                    const std::string& text);

}  // namespace delvox::edit
