// Conversion of a line text to a signed 64-bit integer.
#include "input/parse_integer64.h"

#include "exception.h"

namespace delvox {

std::optional<std::int64_t> TryParseInteger64(std::string_view text) noexcept {
  // The accumulator is kept unsigned so that its wrap-around is defined; it is
  // read as signed where the rules compare it.
  const char* p = text.data();
  const char* const end = p + text.size();
  // The text ends at the first NUL as well as at its last character. A pointer
  // that reached `end` reads as NUL through this.
  auto at = [&](const char* q) -> char { return q < end ? *q : '\0'; };

  while (at(p) == ' ') ++p;
  bool negative = false;
  if (at(p) == '-') {
    negative = true;
    ++p;
  } else if (at(p) == '+') {
    ++p;
  }

  std::uint64_t accumulator = 0;
  const char first = at(p);
  const bool hexadecimal =
      first == '$' || first == 'x' || first == 'X' || (first == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X'));
  if (hexadecimal) p += first == '0' ? 2 : 1;
  const char* const digits = p;

  if (hexadecimal) {
    for (;; ++p) {
      char c = at(p);
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
      } else {
        break;
      }
      // A 17th significant digit is not taken, and the text then fails.
      if (accumulator > 0x0FFF'FFFF'FFFF'FFFFu) break;
      accumulator = accumulator * 16 + digit;
    }
    if (negative) accumulator = 0 - accumulator;
  } else {
    for (;; ++p) {
      char c = at(p);
      if (c < '0' || c > '9') break;
      // Beyond 922337203685477580 another digit cannot fit; the accumulator can
      // still reach 2^63 or 2^63 + 1 here, which the sign test below sorts out.
      if (accumulator > 922'337'203'685'477'580u) break;
      accumulator = accumulator * 10 + static_cast<unsigned>(c - '0');
    }
    if (negative) accumulator = 0 - accumulator;
    const bool reads_negative = static_cast<std::int64_t>(accumulator) < 0;
    if (accumulator != 0 && reads_negative != negative) return std::nullopt;
  }

  // Accepted when a digit was taken and the text ends right after it.
  if (p == digits || at(p) != '\0') return std::nullopt;
  return static_cast<std::int64_t>(accumulator);
}

std::int64_t ParseInteger64(std::string_view text) {
  if (std::optional<std::int64_t> value = TryParseInteger64(text)) return *value;
  throw EConvertError(text);
}

}  // namespace delvox
