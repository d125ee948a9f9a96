// Fuzzes the number syntax: every byte string must give the value, or the
// failure, of the simple reference.
#include <cstdint>
#include <optional>
#include <string>

#include "exception.h"
#include "fuzz_support.h"
#include "input/parse_integer64.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace delvox;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int64_t> expected = reference::ParseInteger(text);
  // Appended piece by piece: "'" + std::string draws a false -Wrestrict
  // warning from GCC 12 at -O3.
  auto describe = [&] {
    std::string description = "'";
    description += fuzzing::Visible(text);
    description += "': reference ";
    description += expected ? std::to_string(*expected) : "fails";
    return description;
  };
  const std::optional<std::int64_t> tried = TryParseInteger64(text);
  if (tried != expected) {
    fuzzing::Mismatch(describe() + ", TryParseInteger64 " + (tried ? std::to_string(*tried) : "fails"));
  }
  try {
    const std::int64_t value = ParseInteger64(text);
    if (!expected || value != *expected) fuzzing::Mismatch(describe() + ", ParseInteger64 " + std::to_string(value));
  } catch (const EConvertError&) {
    if (expected) fuzzing::Mismatch(describe() + ", ParseInteger64 raised EConvertError");
  }
  return 0;
}
