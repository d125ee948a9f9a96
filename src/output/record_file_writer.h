// Writes the record file: one 4-byte little-endian unsigned record per
// converted line, with no header and no buffering.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "record_format.h"

namespace delvox {

class RecordFileWriter {
 public:
  /// Binds the destination name; touches nothing on disk.
  RecordFileWriter(platform::Files& files, std::string destination_name)
      : files_(files), destination_name_(std::move(destination_name)) {}
  RecordFileWriter(const RecordFileWriter&) = delete;
  RecordFileWriter& operator=(const RecordFileWriter&) = delete;
  /// Releases the file if it is still open (the failure path). Every record is
  /// already in it, so this changes no byte.
  ~RecordFileWriter();

  /// Creates the file, or empties an existing regular file, open for writing.
  /// Raises EInOutError when refused; nothing is created or emptied.
  void CreateRecordFile();

  const std::string& DestinationName() const { return destination_name_; }
  /// The open record file; kNoFile before CreateRecordFile and after closing.
  platform::FileHandle File() const { return file_; }

  /// Writes the record right after the previous one, in one system write, so
  /// that it is visible to other readers when this returns. Raises EInOutError
  /// when refused, or with code 101 when fewer than 4 bytes were written.
  void WriteRecord(std::uint32_t record) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(record, bytes);
    const platform::TransferResult result = files_.Write(file_, bytes, kRecordSize);
    if (result.error || result.count < kRecordSize) [[unlikely]]
      FailWrite(result);
  }

  /// Releases the file. Raises EInOutError when refused; the writer counts as
  /// closed either way.
  void CloseRecordFile();

 private:
  /// Raises the failure of a refused or short write; out of line, so that
  /// the registers the raise needs are saved only on the way to it.
  [[noreturn]] static void FailWrite(platform::TransferResult result);

  platform::Files& files_;
  std::string destination_name_;
  platform::FileHandle file_ = platform::kNoFile;
};

}  // namespace delvox
