// Deliberately simple models of the source text, the number syntax and the
// text of a record file, written from their rules and sharing no code with the
// program, for the fuzz targets and the tests to compare the program against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace delvox::reference {

/// A record: 4 bytes, the least significant first.
inline constexpr std::size_t kRecordBytes = 4;

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

/// The line texts of a whole source file, split in one go: the text ends at the
/// first 0x1A; every LF ends a line; bytes after the last LF make one more
/// line; every CR is dropped from its line.
inline std::vector<std::string> Lines(const std::string& file) {
  const std::string text = file.substr(0, file.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!text.empty() && text.back() != '\n') lines.push_back(line);
  return lines;
}

inline int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Spaces, one optional sign, then decimal digits whose signed value fits 64
/// bits, or a prefix ($, x, X, 0x, 0X) and hexadecimal digits whose value fits
/// 64 unsigned bits, read as a two's-complement pattern and negated after "-".
/// Nothing may follow the digits; the text ends at its first NUL.
inline std::optional<std::int64_t> ParseInteger(const std::string& line) {
  const std::string text = line.substr(0, line.find('\0'));
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string rest = text.substr(i);
  int base = 10;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    rest = rest.substr(2);
  } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
    base = 16;
    rest = rest.substr(1);
  }
  if (rest.empty()) return std::nullopt;
  // Wide enough that no run of digits can overflow it once it is held at a
  // ceiling far above every accepted value.
  const UInt128 ceiling = UInt128{1} << 100;
  UInt128 magnitude = 0;
  for (char c : rest) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > ceiling) magnitude = ceiling;
  }
  if (base == 10) {
    const Int128 value = negative ? -static_cast<Int128>(magnitude) : static_cast<Int128>(magnitude);
    if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (magnitude > UINT64_MAX) return std::nullopt;
  std::uint64_t pattern = static_cast<std::uint64_t>(magnitude);
  if (negative) pattern = 0 - pattern;
  return static_cast<std::int64_t>(pattern);
}

/// Why and where the number syntax refuses a text, by name, or its value.
struct NumberVerdict {
  std::string fault = "none";   // "none", "empty", "no digit", "unexpected byte", "out of range"
  std::string place = "start";  // "start", "after sign", "after prefix", "in decimal digits", "in hexadecimal digits"
  std::int64_t value = 0;       // for "none"
  std::uint64_t position = 0;   // counted from 0; 0 for "none"
  char byte = 0;                // for "unexpected byte"

  friend bool operator==(const NumberVerdict&, const NumberVerdict&) = default;
};

/// The same syntax as ParseInteger, told as the first thing from the left that
/// breaks it: an empty text (up to the first NUL); no digit after the spaces,
/// sign and prefix, at one past them; a byte where a digit or prefix should
/// be, or after the digits; digits out of range, at the first digit. A run of
/// digits out of range as a whole is so already at one of its digits, so it
/// breaks before any byte after it.
inline NumberVerdict ScanInteger(const std::string& line) {
  const std::string text = line.substr(0, line.find('\0'));
  NumberVerdict verdict;
  const auto refuse = [&](const char* fault, std::uint64_t position, char byte = 0) {
    verdict.fault = fault;
    verdict.position = position;
    verdict.byte = byte;
    return verdict;
  };
  if (text.empty()) return refuse("empty", 0);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
    verdict.place = "after sign";
  }
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
    verdict.place = "after prefix";
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
    verdict.place = "after prefix";
  }
  if (i == text.size()) return refuse("no digit", i);
  const std::size_t first_digit = i;
  const UInt128 ceiling = UInt128{1} << 100;
  UInt128 magnitude = 0;
  for (; i < text.size() && DigitValue(text[i], base) >= 0; ++i) {
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(text[i], base));
    if (magnitude > ceiling) magnitude = ceiling;
  }
  if (i == first_digit) return refuse("unexpected byte", i, text[i]);
  verdict.place = base == 10 ? "in decimal digits" : "in hexadecimal digits";
  const UInt128 two_to_63 = UInt128{1} << 63;
  const bool in_range = base == 16 ? magnitude <= UINT64_MAX
                        : negative ? magnitude <= two_to_63
                                   : magnitude < two_to_63;
  if (!in_range) return refuse("out of range", first_digit);
  if (i < text.size()) return refuse("unexpected byte", i, text[i]);
  const std::uint64_t pattern = static_cast<std::uint64_t>(magnitude);
  verdict.value = static_cast<std::int64_t>(negative ? 0 - pattern : pattern);
  return verdict;
}

struct Conversion {
  std::string records;  // the bytes of the record file
  bool failed = false;  // the run reports "ERROR!"
};

/// The whole run: a first line is always read, even from an empty text; each
/// line's value is added to the total, whose low 32 bits are the record; the
/// first invalid line stops the run.
inline Conversion Convert(const std::string& file) {
  std::vector<std::string> lines = Lines(file);
  if (lines.empty()) lines.emplace_back();
  Conversion result;
  std::uint32_t total = 0;
  for (const std::string& line : lines) {
    const std::optional<std::int64_t> value = ParseInteger(line);
    if (!value) {
      result.failed = true;
      break;
    }
    total += static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value));
    for (int shift = 0; shift < 32; shift += 8) result.records.push_back(static_cast<char>((total >> shift) & 0xFF));
  }
  return result;
}

/// The one text that delvox-text writes for a record file, each line ended by
/// line_end: the first record in unsigned decimal, then for each record after
/// it the difference from the record before, taken in -2^31..2^31-1 (the only
/// difference there that gives the record modulo 2^32), in signed decimal
/// without a plus sign or leading zeros. Bytes after the last whole record
/// have no line.
inline std::string RecordText(std::string_view records, std::string_view line_end) {
  std::string text;
  std::int64_t previous = 0;
  for (std::size_t at = 0; at + kRecordBytes <= records.size(); at += kRecordBytes) {
    std::int64_t record = 0;
    for (std::size_t byte = kRecordBytes; byte-- > 0;) {
      record = record * 256 + static_cast<unsigned char>(records[at + byte]);
    }
    if (at == 0) {
      text += std::to_string(record);
    } else {
      std::int64_t difference = record - previous;
      if (difference >= std::int64_t{1} << 31) difference -= std::int64_t{1} << 32;
      if (difference < -(std::int64_t{1} << 31)) difference += std::int64_t{1} << 32;
      text += std::to_string(difference);
    }
    text += line_end;
    previous = record;
  }
  return text;
}

}  // namespace delvox::reference
