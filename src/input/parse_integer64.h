// The number syntax of a line: optional spaces, one optional sign, then decimal
// digits within the signed 64-bit range, or a hexadecimal prefix ("$", "x",
// "X", "0x", "0X") with up to 16 significant hexadecimal digits read as a
// two's-complement bit pattern. Nothing may follow the last digit; the text
// ends at its first NUL. Besides the value, the syntax tells where and why a
// text is refused, and it can be fed a long text in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace delvox {

/// Why a text is not a valid integer: the first thing, from left to right,
/// that breaks the syntax.
enum class NumberFault : std::uint8_t {
  kNone,            // a valid integer
  kEmpty,           // no byte before the text's end (its end or its first NUL)
  kNoDigit,         // spaces, a sign or a prefix, then the end: no digit
  kUnexpectedByte,  // a byte that cannot continue the number where it stands
  kOutOfRange,      // decimal outside the signed 64-bit range, or more than 16
                    // significant hexadecimal digits
};

/// What stands before the place where the text broke, so that a message can
/// say "after the sign". For kOutOfRange and kNone it tells which digits were
/// read.
enum class NumberPlace : std::uint8_t {
  kStart,  // nothing, or only spaces
  kAfterSign,
  kAfterPrefix,
  kInDecimalDigits,
  kInHexadecimalDigits,
};

/// The verdict on a text.
struct NumberScan {
  NumberFault fault = NumberFault::kNone;
  NumberPlace place = NumberPlace::kStart;
  std::int64_t value = 0;  // for kNone
  /// Where the text broke, in the caller's positions: for kEmpty the NUL that
  /// begins the text, or else the start; for kNoDigit one past the last byte
  /// taken; for kUnexpectedByte that byte; for kOutOfRange the first digit
  /// (leading zeros included). 0 for kNone.
  std::uint64_t position = 0;
  char byte = 0;  // for kUnexpectedByte: the byte at position

  friend bool operator==(const NumberScan&, const NumberScan&) = default;
};

/// The whole number syntax, fed a text in pieces of any size, so that a text
/// of any length can be judged in constant memory. No I/O, no allocation.
class NumberScanner {
 public:
  /// start: the position of the text's first byte, reported for kEmpty when
  /// no byte is fed.
  explicit NumberScanner(std::uint64_t start = 0) noexcept : taken_end_(start) {}

  /// Takes the next bytes of the text; position is the caller's position of
  /// bytes[0], and the following bytes count on by one (a caller may skip
  /// positions between pieces, for bytes it removed). Returns false once the
  /// verdict is known, a fault found or a NUL met: bytes fed after that
  /// change nothing, and the caller need not read them.
  bool Feed(std::string_view bytes, std::uint64_t position) noexcept;

  /// The verdict for the bytes fed so far, taken as the whole text.
  NumberScan Finish() const noexcept;

  /// Whether a minus sign was taken, and where it stood; and where the first
  /// significant digit stands (after the prefix of a hexadecimal number). For
  /// a caller that holds a valid number to a range of its own and says where.
  bool Negative() const noexcept { return negative_; }
  std::uint64_t SignPosition() const noexcept { return sign_position_; }
  std::uint64_t FirstDigit() const noexcept { return first_digit_; }

 private:
  enum class State : std::uint8_t {
    kNothing,  // no byte yet
    kSpaces,
    kAfterSign,
    kLeadingZero,  // a first "0" that an "x" would make a prefix
    kAfterPrefix,
    kDecimal,
    kHexadecimal,
    kDone,  // verdict_ holds the verdict
  };

  bool BeginNumber(char c, std::uint64_t position, NumberPlace place) noexcept;
  /// The byte at p stops the number: a NUL ends the text there, any other
  /// byte is unexpected after place. Returns false: the verdict is known.
  bool EndAt(const char* p, const char* start, std::uint64_t position, NumberPlace place) noexcept;
  void Fail(NumberFault fault, NumberPlace place, std::uint64_t position, char byte = 0) noexcept;
  NumberScan AtEnd(std::uint64_t empty_position) const noexcept;

  State state_ = State::kNothing;
  bool negative_ = false;
  std::uint64_t accumulator_ = 0;  // unsigned, so that negation wraps defined
  std::uint64_t first_digit_ = 0;
  std::uint64_t sign_position_ = 0;
  std::uint64_t taken_end_;  // one past the last space, sign or prefix byte
  NumberScan verdict_;
};

/// The verdict for a whole text, positions counted from 0.
NumberScan ScanInteger64(std::string_view text) noexcept;

namespace detail {

/// The value of a decimal digit, or 10 and more for any other byte.
inline unsigned DecimalDigitValue(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c)) - static_cast<unsigned>('0');
}

/// What nearly every line holds: an optional minus and 1 to 18 decimal digits
/// filling the text, which cannot overflow. False sends the text on to
/// ParseOtherForms. Inline, since in the caller's loop it saves the call and
/// the registers of the whole syntax.
inline bool ParsePlainDecimal(std::string_view text, std::uint64_t& value) {
  const char* p = text.data();
  std::size_t size = text.size();
  const bool negative = size != 0 && *p == '-';
  p += negative;
  size -= negative;
  if (size - 1 >= 18) return false;  // empty or too long
  std::uint64_t accumulator = 0;
  for (std::size_t i = 0; i != size; ++i) {
    const unsigned digit = DecimalDigitValue(p[i]);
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
