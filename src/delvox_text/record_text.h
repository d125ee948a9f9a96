// The text that delvox turns back into a record file: the first record in
// decimal, then the difference from each record to the next, as the signed
// 32-bit value that gives the next record modulo 2^32, in decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace delvox::text {

class RecordText {
 public:
  /// The most bytes that one record's line takes: "-2147483648" and CR LF.
  static constexpr std::size_t kMaxLineSize = 13;

  /// line_end: "\n" or "\r\n".
  explicit RecordText(std::string_view line_end) : crlf_(line_end == "\r\n") {}

  /// Writes the lines of count records, each 4 bytes, least significant
  /// first, at out, which has room for count * kMaxLineSize bytes; returns
  /// the end of what it wrote. Successive calls continue one text.
  char* Format(const unsigned char* records, std::size_t count, char* out);

 private:
  bool crlf_;
  bool first_ = true;
  std::uint32_t previous_ = 0;
};

}  // namespace delvox::text
