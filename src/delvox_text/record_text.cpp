// The lines of the records.
#include "delvox_text/record_text.h"

#include <charconv>

namespace delvox::text {

char* RecordText::Format(const unsigned char* records, std::size_t count, char* out) {
  char* const limit = out + count * kMaxLineSize;
  for (const unsigned char* record = records; record != records + 4 * count; record += 4) {
    const std::uint32_t value = static_cast<std::uint32_t>(record[0]) | static_cast<std::uint32_t>(record[1]) << 8 |
                                static_cast<std::uint32_t>(record[2]) << 16 |
                                static_cast<std::uint32_t>(record[3]) << 24;
    if (first_) {
      // The start value, whole: delvox keeps its low 32 bits, which are all.
      out = std::to_chars(out, limit, value).ptr;
      first_ = false;
    } else {
      // Of the differences that give this record, the one nearest zero: it is
      // the shortest, and it reads as what happened from record to record.
      out = std::to_chars(out, limit, static_cast<std::int32_t>(value - previous_)).ptr;
    }
    previous_ = value;
    // Stored byte by byte: a copy of one or two bytes through memcpy cost a
    // third of the time of a record.
    if (crlf_) *out++ = '\r';
    *out++ = '\n';
  }
  return out;
}

}  // namespace delvox::text
