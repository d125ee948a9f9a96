// Deliberately simple models of the source text and the number syntax, written
// from their rules and sharing no code with the program, for the fuzz targets
// to compare the program against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace delvox::reference {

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

}  // namespace delvox::reference
