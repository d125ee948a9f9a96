// The raise address that each failure records, and the quoted line of
// EConvertError.
#include "exception.h"

#include <algorithm>

namespace delvox {

// __builtin_return_address(0) in a constructor that is never inlined is the
// address right after the call in the raising code.
#define DELVOX_RAISE_ADDRESS __builtin_return_address(0)

[[gnu::noinline]] Exception::Exception(std::string message) : Exception(std::move(message), DELVOX_RAISE_ADDRESS) {}

[[gnu::noinline]] EInOutError::EInOutError(platform::Error error)
    : Exception(InOutErrorMessage(error.code), DELVOX_RAISE_ADDRESS), error_(error) {}

[[gnu::noinline]] EInOutError::EInOutError(int code)
    : Exception(InOutErrorMessage(code), DELVOX_RAISE_ADDRESS), error_{code, 0} {}

[[gnu::noinline]] EOutOfMemory::EOutOfMemory() : Exception("Out of memory", DELVOX_RAISE_ADDRESS) {}

namespace {
// The message is only ever shown inside a failure report of at most 1024
// characters, so quoting more of a line would only risk running out of memory
// while reporting a line that was too long to begin with.
constexpr std::size_t kMaxQuotedText = 1024;

std::string NotAnIntegerMessage(std::string_view text) {
  std::string message = "'";
  message.append(text.substr(0, std::min(text.size(), kMaxQuotedText)));
  message.append("' is not a valid integer value");
  return message;
}
}  // namespace

[[gnu::noinline]] EConvertError::EConvertError(std::string_view text)
    : Exception(NotAnIntegerMessage(text), DELVOX_RAISE_ADDRESS) {}

}  // namespace delvox
