// The reasons, chosen by what broke the number and what stood before it.
#include "delvox_check/fault_reason.h"

#include <string_view>

#include "hex_digits.h"
#include "visible_bytes.h"

namespace delvox::check {

namespace {

// Shared tail of every blank fault's words: a space is allowed only ahead of the number, so a tab,
// a no-break space or a blank anywhere else is refused.
constexpr std::string_view kOnlySpaces = "only spaces, and only before the number";

/// 'c' for a printable byte, else "byte 0xHH"; a double quote and a
/// backslash too, which the quotes never show as they are.
std::string Byte(char byte) {
  // Cast to unsigned so that a byte of 0x80 or above indexes kHexDigits by its two nibbles rather
  // than going negative: 0xA0 gives "byte 0xA0".
  const auto c = static_cast<unsigned char>(byte);
  if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') return std::string("'") + byte + "'";
  return std::string("byte 0x") + kHexDigits[c >> 4] + kHexDigits[c & 15];
}

std::string ByteReason(const LineFault& fault) {
  const NumberScan& scan = fault.scan;
  const char byte = scan.byte;
  const NumberPlace place = scan.place;
  const bool decimal = place == NumberPlace::kInDecimalDigits;
  const bool hexadecimal = place == NumberPlace::kAfterPrefix || place == NumberPlace::kInHexadecimalDigits;
  if (fault.line == 1 && scan.position == 1 && fault.start.starts_with("\xEF\xBB\xBF")) {
    return "a UTF-8 byte order mark (EF BB BF) stands before the number: save the text without it";
  }
  // Blanks are tested before any place rule, so a tab gets the same words wherever in the number
  // it stands.
  if (byte == '\t') return "a tab: " + std::string(kOnlySpaces);
  if (byte == ' ') {
    const char* where = place == NumberPlace::kAfterSign     ? "a blank between the sign and the digits: "
                        : place == NumberPlace::kAfterPrefix ? "a blank between the prefix and the digits: "
                                                             : "a blank after the number: ";
    return where + std::string(kOnlySpaces);
  }
  if (static_cast<unsigned char>(byte) == 0xA0)
    return "a no-break space (0xA0) is no space: " + std::string(kOnlySpaces);
  if (place == NumberPlace::kAfterSign && (byte == '-' || byte == '+')) return "a second sign";
  // The decimal cases for '.', ',', 'e' and 'x' must come before the hexadecimal and generic
  // decimal returns below, or their hints would never be given.
  if (decimal && (byte == '.' || byte == ',')) return Byte(byte) + " cannot follow the digits";
  if (decimal && (byte == 'e' || byte == 'E'))
    return Byte(byte) + " cannot follow the digits: delvox takes no exponent";
  if (decimal && (byte == 'x' || byte == 'X')) {
    return Byte(byte) + " cannot follow the digits: a hexadecimal prefix ($, x, 0x) comes before them";
  }
  if (hexadecimal) return Byte(byte) + " is not a hexadecimal digit";
  if (decimal) return Byte(byte) + " cannot follow the digits";
  if (place == NumberPlace::kAfterSign) return Byte(byte) + " cannot follow the sign";
  return Byte(byte) + " cannot begin a number";
}

std::string Reason(const LineFault& fault) {
  const NumberScan& scan = fault.scan;
  // kNone yields an empty string: Explain reaches Reason only for a line that failed, so no words
  // are expected there.
  switch (scan.fault) {
    case NumberFault::kNone:
      break;
    case NumberFault::kEmpty:
      return "delvox reads a line only up to its first NUL byte, and nothing stands before it";
    case NumberFault::kNoDigit:
      if (scan.place == NumberPlace::kAfterSign) return "no digit after the sign";
      if (scan.place == NumberPlace::kAfterPrefix) return "no digit after the hexadecimal prefix";
      return "only spaces, and no digit";
    case NumberFault::kUnexpectedByte:
      return ByteReason(fault);
    case NumberFault::kOutOfRange:
      // An out-of-range hexadecimal number is told by its digit count, since 16 hexadecimal digits
      // fill 64 bits. A decimal one is told by the signed 64-bit range.
      if (scan.place == NumberPlace::kInHexadecimalDigits) return "more than 16 significant hexadecimal digits";
      return "outside -9223372036854775808..9223372036854775807";
  }
  return {};
}

}  // namespace

std::string Quote(std::string_view bytes, bool shortened) {
  std::string quoted = "'";
  AppendVisible(quoted, bytes);
  return quoted + (shortened ? "...'" : "'");
}

// A line whose first byte is NUL also scans as kEmpty but has a byte, so it gets Reason's NUL
// words, which never depend on last_line.
bool WordsNeedLastLine(const LineFault& fault) { return fault.scan.fault == NumberFault::kEmpty && fault.empty; }

std::string Explain(const LineFault& fault) {
  if (WordsNeedLastLine(fault)) {
    if (fault.line == 1 && fault.last_line) return "the text is empty: delvox needs a number on every line";
    if (fault.last_line) return "an empty line at the end: delvox needs a number on every line, the last included";
    return "an empty line: delvox needs a number on every line";
  }
  // The record range is tested before the scan fault, so a total too large for the syntax is told
  // as above the largest record, not as out of range.
  if (fault.range != RecordRange::kFits) {
    return Quote(fault.start, fault.shortened) + " is not a record: " +
           (fault.range == RecordRange::kBelowZero ? "below 0, the smallest record"
                                                   : "above 4294967295, the largest record");
  }
  std::string words = Quote(fault.start, fault.shortened) + " is not a number: ";
  // The UTF-16 hint replaces the byte reason, since a zero or 0xFF byte would only mislead there.
  if (fault.looks_like_utf16) {
    return words +
           "the text looks like UTF-16, two bytes a character; delvox reads one byte a character, so "
           "save it as ASCII or UTF-8";
  }
  return words + Reason(fault);
}

}  // namespace delvox::check
