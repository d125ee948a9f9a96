// The hexadecimal digits that every program and test writes bytes and
// addresses with: upper case, as the failure report shows its address.
#pragma once

namespace delvox {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace delvox
