// The short ways for the common forms, and the scanner: the whole syntax,
// byte by byte, fed in pieces.
#include "input/parse_integer64.h"

#include "exception.h"

namespace delvox {

namespace {

using detail::DecimalDigitValue;

// The hexadecimal prefixes: "$", "x" or "X" alone, or "0" followed by "x" or
// "X". The scanner and the short way both ask these two.
bool IsPrefixX(char c) { return c == 'x' || c == 'X'; }
bool IsOneBytePrefix(char c) { return c == '$' || IsPrefixX(c); }

// The value of a hexadecimal digit, or 16 and more for any other byte.
unsigned HexDigitValue(char c) {
  const unsigned decimal = DecimalDigitValue(c);
  if (decimal <= 9u) return decimal;
  // 'A' to 'F' fold onto 'a' to 'f'.
  const unsigned letter = (static_cast<unsigned>(static_cast<unsigned char>(c)) | 0x20u) - 'a';
  return letter <= 5u ? letter + 10 : 16;
}

// A hexadecimal form without spaces or plus: text (after a minus, if any) is a
// one-character prefix "$", "x" or "X", or "0x" or "0X", then 1 to 15
// hexadecimal digits, which cannot overflow. False for anything else.
bool ParseShortHexadecimal(const char* p, std::size_t size, bool negative, std::uint64_t& value) {
  std::size_t i;
  if (size >= 1 && IsOneBytePrefix(p[0])) {
    i = 1;
  } else if (size >= 2 && p[0] == '0' && IsPrefixX(p[1])) {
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

bool NumberScanner::BeginNumber(char c, std::uint64_t position, NumberPlace place) noexcept {
  // "0" is a prefix only together with the "x" after it, which kLeadingZero
  // waits for.
  if (IsOneBytePrefix(c)) {
    state_ = State::kAfterPrefix;
    taken_end_ = position + 1;
    return true;
  }
  const unsigned digit = DecimalDigitValue(c);
  if (digit > 9) {
    Fail(NumberFault::kUnexpectedByte, place, position, c);
    return false;
  }
  state_ = digit == 0 ? State::kLeadingZero : State::kDecimal;
  accumulator_ = digit;
  first_digit_ = position;
  return true;
}

void NumberScanner::Fail(NumberFault fault, NumberPlace place, std::uint64_t position, char byte) noexcept {
  state_ = State::kDone;
  verdict_.fault = fault;
  verdict_.place = place;
  verdict_.position = position;
  verdict_.byte = byte;
}

NumberScan NumberScanner::AtEnd(std::uint64_t empty_position) const noexcept {
  NumberScan scan;
  switch (state_) {
    case State::kNothing:
      scan.fault = NumberFault::kEmpty;
      scan.position = empty_position;
      return scan;
    case State::kSpaces:
    case State::kAfterSign:
    case State::kAfterPrefix:
      scan.fault = NumberFault::kNoDigit;
      scan.place = state_ == State::kSpaces      ? NumberPlace::kStart
                   : state_ == State::kAfterSign ? NumberPlace::kAfterSign
                                                 : NumberPlace::kAfterPrefix;
      scan.position = taken_end_;
      return scan;
    case State::kLeadingZero:
    case State::kDecimal:
    case State::kHexadecimal:
      // The range was tested digit by digit; a decimal magnitude of 2^63
      // negates onto itself, the smallest value.
      scan.place = state_ == State::kHexadecimal ? NumberPlace::kInHexadecimalDigits : NumberPlace::kInDecimalDigits;
      scan.value = static_cast<std::int64_t>(negative_ ? 0 - accumulator_ : accumulator_);
      return scan;
    case State::kDone:
      break;
  }
  return verdict_;
}

bool NumberScanner::EndAt(const char* p, const char* start, std::uint64_t position, NumberPlace place) noexcept {
  const std::uint64_t at = position + static_cast<std::uint64_t>(p - start);
  if (*p == '\0') {
    verdict_ = AtEnd(at);
    state_ = State::kDone;
  } else {
    Fail(NumberFault::kUnexpectedByte, place, at, *p);
  }
  return false;
}

bool NumberScanner::Feed(std::string_view bytes, std::uint64_t position) noexcept {
  // The accumulator is unsigned so that its wrap-around is defined. Every
  // fault is recorded the moment it is met, so that nothing after it matters.
  const char* const start = bytes.data();
  const char* const end = start + bytes.size();
  const auto at = [&](const char* p) { return position + static_cast<std::uint64_t>(p - start); };
  for (const char* p = start; p != end;) {
    const char c = *p;
    switch (state_) {
      case State::kNothing:
      case State::kSpaces:
        if (c == '\0') return EndAt(p, start, position, NumberPlace::kStart);
        if (c == ' ' || c == '+' || c == '-') {
          negative_ = c == '-';
          if (c != ' ') sign_position_ = at(p);
          state_ = c == ' ' ? State::kSpaces : State::kAfterSign;
          taken_end_ = at(p) + 1;
        } else if (!BeginNumber(c, at(p), NumberPlace::kStart)) {
          return false;
        }
        ++p;
        break;
      case State::kAfterSign:
        if (c == '\0') return EndAt(p, start, position, NumberPlace::kAfterSign);
        if (!BeginNumber(c, at(p), NumberPlace::kAfterSign)) return false;
        ++p;
        break;
      case State::kLeadingZero:
        if (IsPrefixX(c)) {
          state_ = State::kAfterPrefix;
          taken_end_ = at(p) + 1;
          ++p;
          break;
        }
        state_ = State::kDecimal;  // the "0" was a digit, and c follows it
        [[fallthrough]];
      case State::kDecimal: {
        // The whole run of digits in one loop: numbers are most of any text.
        std::uint64_t accumulator = accumulator_;
        for (; p != end; ++p) {
          const unsigned digit = DecimalDigitValue(*p);
          if (digit > 9) break;
          // Beyond 922337203685477580 no digit fits; below it one more digit
          // reaches at most 2^63 + 1, which is out of range unless it is 2^63
          // after a minus.
          const bool fits = accumulator <= 922'337'203'685'477'580u;
          accumulator = accumulator * 10 + digit;  // may wrap only when it does not fit
          if (!fits || accumulator > 0x7FFF'FFFF'FFFF'FFFFu + negative_) {
            Fail(NumberFault::kOutOfRange, NumberPlace::kInDecimalDigits, first_digit_);
            return false;
          }
        }
        accumulator_ = accumulator;
        if (p == end) return true;
        return EndAt(p, start, position, NumberPlace::kInDecimalDigits);
      }
      case State::kAfterPrefix:
        if (HexDigitValue(c) > 15) return EndAt(p, start, position, NumberPlace::kAfterPrefix);
        state_ = State::kHexadecimal;
        first_digit_ = at(p);
        [[fallthrough]];
      case State::kHexadecimal: {
        std::uint64_t accumulator = accumulator_;
        for (; p != end; ++p) {
          const unsigned digit = HexDigitValue(*p);
          if (digit > 15) break;
          // Leading zeros are free; a 17th significant digit does not fit.
          if (accumulator > 0x0FFF'FFFF'FFFF'FFFFu) {
            Fail(NumberFault::kOutOfRange, NumberPlace::kInHexadecimalDigits, first_digit_);
            return false;
          }
          accumulator = accumulator * 16 + digit;
        }
        accumulator_ = accumulator;
        if (p == end) return true;
        return EndAt(p, start, position, NumberPlace::kInHexadecimalDigits);
      }
      case State::kDone:
        return false;
    }
  }
  return state_ != State::kDone;
}

NumberScan NumberScanner::Finish() const noexcept { return AtEnd(taken_end_); }

NumberScan ScanInteger64(std::string_view text) noexcept {
  NumberScanner scanner;
  scanner.Feed(text, 0);
  return scanner.Finish();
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
  const NumberScan scan = ScanInteger64(text);
  if (scan.fault != NumberFault::kNone) throw EConvertError(text);
  return scan.value;
}

}  // namespace detail
}  // namespace delvox
