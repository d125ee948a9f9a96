// Formatting records straight into the caller's buffer.
#include "delvox_text/record_text.h"

#include <charconv>

#include "record_format.h"

namespace delvox::text {

char* RecordText::Format(const unsigned char* records, std::size_t count, char* out) {
  char* const limit = out + count * kMaxLineSize;
  for (const unsigned char* record = records; record != records + kRecordSize * count; record += kRecordSize) {
    const std::uint32_t value = DecodeRecord(record);
    if (totals_) {
      out = std::to_chars(out, limit, value).ptr;
    } else if (first_) {
      // The start value, whole: delvox keeps its low 32 bits, which are all.
      out = std::to_chars(out, limit, value).ptr;
      first_ = false;
    } else {
      // Of the differences that give this record, the one nearest zero: it is
      // the shortest, and it reads as what happened from record to record.
      out = std::to_chars(out, limit, static_cast<std::int32_t>(value - previous_)).ptr;
    }
    previous_ = value;
    // Stored byte by byte: a call of memcpy for one or two bytes would cost
    // more than the digits before them.
    if (crlf_) *out++ = '\r';
    *out++ = '\n';
  }
  return out;
}

std::string BytesAfterTheLastRecord(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes") + " after the last whole record; a record is " +
         std::to_string(kRecordSize) + " bytes";
}

}  // namespace delvox::text
