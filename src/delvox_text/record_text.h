// The texts of a record file. The differences, which delvox turns back into
// it: the first record in decimal, then the difference from each record to
// the next, as the signed 32-bit value that gives the next record modulo 2^32,
// in decimal. The totals: every record's value in unsigned decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "record_format.h"
#include "text_form.h"

namespace delvox::text {

class RecordText {
 public:
  /// The most bytes that one record's line takes: "-2147483648" and CR LF.
  static constexpr std::size_t kMaxLineSize = 13;

  /// line_end: "\n" or "\r\n".
  explicit RecordText(std::string_view line_end, TextForm form = TextForm::kDifferences)
      : crlf_(line_end == "\r\n"), totals_(form == TextForm::kTotals) {}

  /// Writes the lines of count records, each 4 bytes, least significant
  /// first, at out, which has room for count * kMaxLineSize bytes; returns
  /// the end of what it wrote. Successive calls continue one text.
  char* Format(const unsigned char* records, std::size_t count, char* out);

 private:
  bool crlf_;
  bool totals_;
  bool first_ = true;
  std::uint32_t previous_ = 0;
};

/// What a record file's last bytes are when they make no whole record:
/// "3 bytes after the last whole record; a record is 4 bytes".
std::string BytesAfterTheLastRecord(std::uint64_t count);

struct RecordsRead {
  /// A refused read, or none.
  platform::Error error;
  /// The bytes of a record left incomplete at the end (a size that is not a
  /// multiple of 4), or where take stopped.
  std::size_t left_over = 0;
};

/// Reads a record file from file into buffer, size bytes at a time, and hands
/// the whole records of each read to take(records, count), which returns
/// false to stop. A record that a short read cuts in two is completed by the
/// next read: a pipe, a device or a slow disk may deliver any number of
/// bytes at a time. Stops at the end, at a refused read, or when take says.
template <typename TakeFn>
RecordsRead ReadRecords(platform::Files& files, platform::FileHandle file, unsigned char* buffer, std::size_t size,
                        TakeFn&& take) {
  std::size_t held = 0;  // bytes of a record not yet complete, at the front
  for (;;) {
    const platform::TransferResult read = files.Read(file, buffer + held, size - held);
    if (read.error) return {read.error, held};
    if (read.count == 0) return {{}, held};
    held += read.count;
    const std::size_t whole = held / kRecordSize;
    if (!take(static_cast<const unsigned char*>(buffer), whole)) return {{}, held};
    held %= kRecordSize;
    std::memmove(buffer, buffer + whole * kRecordSize, held);
  }
}

}  // namespace delvox::text
