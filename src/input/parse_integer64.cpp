// Conversion of a line text to a signed 64-bit integer.
#include "input/parse_integer64.h"

#include "exception.h"

namespace delvox {

namespace {

// The value of a hexadecimal digit, or 16 and more for any other byte.
unsigned HexDigitValue(char c) {
  const unsigned byte = static_cast<unsigned char>(c);
  if (byte - '0' <= 9u) return byte - '0';
  const unsigned letter = (byte | 0x20u) - 'a';  // 'A' to 'F' fold onto 'a' to 'f'
  return letter <= 5u ? letter + 10 : 16;
}

// The whole syntax. The common forms take the shorter ways in the header and
// in ParseShortHexadecimal first; this is the reference they agree with.
bool Parse(const char* p, const char* const end, std::uint64_t& value) {
  // The accumulator is kept unsigned so that its wrap-around is defined; it is
  // read as signed where the rules compare it. The text ends at `end` or at
  // its first NUL, which no test below accepts as anything but the end.
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return false;

  std::uint64_t accumulator = 0;
  const char* digits;
  const char first = *p;
  if (first == '$' || first == 'x' || first == 'X' || (first == '0' && end - p >= 2 && (p[1] | 0x20) == 'x')) {
    p += first == '0' ? 2 : 1;
    digits = p;
    for (; p != end; ++p) {
      const unsigned digit = HexDigitValue(*p);
      if (digit > 15) break;
      // A 17th significant digit is not taken, and the text then fails.
      if (accumulator > 0x0FFF'FFFF'FFFF'FFFFu) break;
      accumulator = accumulator * 16 + digit;
    }
    if (negative) accumulator = 0 - accumulator;
  } else {
    digits = p;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      // Beyond 922337203685477580 another digit cannot fit; the accumulator
      // can still reach 2^63 or 2^63 + 1 here, which the sign test below sorts
      // out.
      if (accumulator > 922'337'203'685'477'580u) break;
      accumulator = accumulator * 10 + digit;
    }
    if (negative) accumulator = 0 - accumulator;
    const bool reads_negative = static_cast<std::int64_t>(accumulator) < 0;
    if (accumulator != 0 && reads_negative != negative) return false;
  }

  // Accepted when a digit was taken and the text ends right after it.
  if (p == digits || (p != end && *p != '\0')) return false;
  value = accumulator;
  return true;
}

// A hexadecimal form without spaces or plus: text (after a minus, if any) is a
// one-character prefix "$", "x" or "X", or "0x" or "0X", then 1 to 15
// hexadecimal digits, which cannot overflow. False for anything else.
bool ParseShortHexadecimal(const char* p, std::size_t size, bool negative, std::uint64_t& value) {
  std::size_t i;
  if (size >= 1 && (p[0] == '$' || p[0] == 'x' || p[0] == 'X')) {
    i = 1;
  } else if (size >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
    i = 2;
  } else {
    return false;
  }
  if (size - i - 1 >= 15) return false;  // no digit, or more than 15
  std::uint64_t accumulator = 0;
  for (; i != size; ++i) {
    const unsigned digit = HexDigitValue(p[i]);
    if (digit > 15) return false;
    accumulator = accumulator * 16 + digit;
  }
  value = negative ? 0 - accumulator : accumulator;
  return true;
}

}  // namespace

std::optional<std::int64_t> TryParseInteger64(std::string_view text) noexcept {
  std::uint64_t value;
  if (!Parse(text.data(), text.data() + text.size(), value)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

namespace detail {

std::int64_t ParseOtherForms(std::string_view text) {
  std::uint64_t value;
  // Hexadecimal lines are the next most common; a short one needs no range
  // test either.
  const bool negative = !text.empty() && text[0] == '-';
  if (ParseShortHexadecimal(text.data() + negative, text.size() - negative, negative, value)) {
    return static_cast<std::int64_t>(value);
  }
  if (!Parse(text.data(), text.data() + text.size(), value)) throw EConvertError(text);
  return static_cast<std::int64_t>(value);
}

}  // namespace detail
}  // namespace delvox
