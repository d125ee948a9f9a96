// The number syntax of a line: optional spaces, one optional sign, then decimal
// digits within the signed 64-bit range, or a hexadecimal prefix ("$", "x",
// "X", "0x", "0X") with up to 16 significant hexadecimal digits read as a
// two's-complement bit pattern. Nothing may follow the last digit; the text
// ends at its first NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace delvox {

/// The value of text, or nothing when it is not a valid integer. Pure: no I/O,
/// no allocation.
std::optional<std::int64_t> TryParseInteger64(std::string_view text) noexcept;

/// The value of text; raises EConvertError when it is not a valid integer.
std::int64_t ParseInteger64(std::string_view text);

}  // namespace delvox
