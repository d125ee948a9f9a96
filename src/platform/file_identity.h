// Whether two open files are one, from what the system tells of each. Kept
// apart from the system calls that gather the facts, so that the decision is
// tested on every system with facts of any kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace delvox::platform {

/// What the system told of an open file; what it would not tell is missing.
struct FileFacts {
  /// The file's number on its volume. Facts are compared only when the same
  /// call gave the numbers of both files.
  std::uint64_t index_high = 0;
  std::uint64_t index_low = 0;
  std::optional<std::uint64_t> volume;  // the volume's serial number
  /// The file system's size in bytes: two files on file systems of different
  /// sizes are on different volumes.
  std::optional<std::uint64_t> volume_size;
  /// The name the system resolves the file to ("\\?\C:\data\in.txt").
  std::optional<std::string> final_path;
};

enum class Sameness { kSame, kDifferent, kCannotTell };

/// The same file exactly when the numbers and the volumes agree; where a
/// volume is unknown, files with the same number are one when they resolve
/// to the same name, and two when their file systems differ in size.
/// Nothing else decides: the rest cannot be told.
Sameness CompareFiles(const FileFacts& a, const FileFacts& b);

}  // namespace delvox::platform
