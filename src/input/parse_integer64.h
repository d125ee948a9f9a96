// The number syntax of a line: optional spaces, one optional sign, then decimal
// digits within the signed 64-bit range, or a hexadecimal prefix ("$", "x",
// "X", "0x", "0X") with up to 16 significant hexadecimal digits read as a
// two's-complement bit pattern. Nothing may follow the last digit; the text
// ends at its first NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace delvox {

/// The value of text, or nothing when it is not a valid integer. Pure: no I/O,
/// no allocation.
std::optional<std::int64_t> TryParseInteger64(std::string_view text) noexcept;

namespace detail {

/// What nearly every line holds: an optional minus and 1 to 18 decimal digits
/// filling the text, which cannot overflow. False sends the text on to
/// ParseOtherForms. Inline, since in the caller's loop it saves the call and
/// the registers of the whole syntax (bench/RESULTS.md has the counts).
inline bool ParsePlainDecimal(std::string_view text, std::uint64_t& value) {
  const char* p = text.data();
  std::size_t size = text.size();
  const bool negative = size != 0 && *p == '-';
  p += negative;
  size -= negative;
  if (size - 1 >= 18) return false;  // empty or too long
  std::uint64_t accumulator = 0;
  for (std::size_t i = 0; i != size; ++i) {
    const unsigned digit = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    accumulator = accumulator * 10 + digit;
  }
  value = negative ? 0 - accumulator : accumulator;
  return true;
}

/// Every text that is not a plain decimal; raises EConvertError when it is
/// not a valid integer.
[[gnu::noinline]] std::int64_t ParseOtherForms(std::string_view text);

}  // namespace detail

/// The value of text; raises EConvertError when it is not a valid integer.
inline std::int64_t ParseInteger64(std::string_view text) {
  std::uint64_t value;
  if (detail::ParsePlainDecimal(text, value)) return static_cast<std::int64_t>(value);
  return detail::ParseOtherForms(text);
}

}  // namespace delvox
