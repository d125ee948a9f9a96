// Writes the record file: one 4-byte little-endian unsigned record per
// converted line, with no header and no buffering.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace delvox {

class RecordFileWriter {
 public:
  static constexpr std::size_t kRecordSize = 4;

  /// Binds the destination name; touches nothing on disk.
  RecordFileWriter(platform::System& system, std::string destination_name)
      : system_(system), destination_name_(std::move(destination_name)) {}
  RecordFileWriter(const RecordFileWriter&) = delete;
  RecordFileWriter& operator=(const RecordFileWriter&) = delete;
  /// Releases the file if it is still open (the failure path). Every record is
  /// already in it, so this changes no byte.
  ~RecordFileWriter();

  /// Creates the file, or empties an existing one, open for reading and
  /// writing. Raises EInOutError when refused; nothing is created or emptied.
  void CreateRecordFile();

  /// Writes the record right after the previous one, in one system write, so
  /// that it is visible to other readers when this returns. Raises EInOutError
  /// when refused, or with code 101 when fewer than 4 bytes were written.
  void WriteRecord(std::uint32_t record);

  /// Releases the file. Raises EInOutError when refused; the writer counts as
  /// closed either way.
  void CloseRecordFile();

 private:
  platform::System& system_;
  std::string destination_name_;
  platform::FileHandle file_ = platform::kNoFile;
};

}  // namespace delvox
