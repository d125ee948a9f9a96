// Fuzzes the number syntax: every byte string must give the value, or the
// failure, of the simple reference, and the same fault and position whether
// it is scanned whole or fed in pieces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exception.h"
#include "fuzz_support.h"
#include "input/parse_integer64.h"
#include "reference.h"

namespace {

using namespace delvox;

// The program's verdict in the reference's names.
reference::NumberVerdict Named(const NumberScan& scan) {
  static const char* const kFaults[] = {"none", "empty", "no digit", "unexpected byte", "out of range"};
  static const char* const kPlaces[] = {"start", "after sign", "after prefix", "in decimal digits",
                                        "in hexadecimal digits"};
  reference::NumberVerdict verdict;
  verdict.fault = kFaults[static_cast<unsigned>(scan.fault)];
  verdict.place = kPlaces[static_cast<unsigned>(scan.place)];
  verdict.value = scan.value;
  verdict.position = scan.position;
  verdict.byte = scan.byte;
  return verdict;
}

std::string Describe(const reference::NumberVerdict& verdict) {
  std::string description = verdict.fault;
  description += ", ";
  description += verdict.place;
  description += ", value " + std::to_string(verdict.value) + ", position " + std::to_string(verdict.position);
  description += ", byte " + std::to_string(static_cast<unsigned char>(verdict.byte));
  return description;
}

// A random generator seeded from the input, so that each input is fed in its
// own split, the same on every replay.
class Draws {
 public:
  explicit Draws(std::string_view bytes) {
    for (const char c : bytes) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100'0000'01B3u;  // FNV-1a
  }
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = 0xCBF2'9CE4'8422'2325u;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  try {
    const std::int64_t value = ParseInteger64(text);
    if (!expected || value != *expected) fuzzing::Mismatch(describe() + ", ParseInteger64 " + std::to_string(value));
  } catch (const EConvertError&) {
    if (expected) fuzzing::Mismatch(describe() + ", ParseInteger64 raised EConvertError");
  }

  // Where and why, against the reference's own reading; the two references
  // must agree on the verdict too.
  const reference::NumberVerdict verdict = reference::ScanInteger(text);
  if ((verdict.fault == "none") != expected.has_value() || (expected && verdict.value != *expected)) {
    fuzzing::Mismatch(describe() + ", reference scan " + Describe(verdict));
  }
  const NumberScan whole = ScanInteger64(text);
  if (Named(whole) != verdict) {
    fuzzing::Mismatch(describe() + ", reference scan " + Describe(verdict) + ", ScanInteger64 " +
                      Describe(Named(whole)));
  }

  // The same text fed in pieces of 1 to 64 bytes, with empty pieces, and with
  // positions skipped between pieces as a caller skips bytes it removed.
  Draws draws(text);
  const std::uint64_t start = draws.Next() % 4;
  NumberScanner scanner(start);
  std::vector<std::uint64_t> fed_at(size);
  std::string split;  // for the report: each piece as [position]'bytes'
  std::uint64_t position = start;
  bool known = false;  // a Feed has returned false
  std::optional<NumberScan> verdict_when_known;
  // Empty pieces may follow the last byte, or stand for an empty text.
  for (std::size_t begin = 0; begin != size || draws.Next() & 1;) {
    const std::uint64_t draw = draws.Next();
    if (draw & 4) position += 1 + (draw >> 8) % 3;
    std::size_t length = (draw & 3) == 0 ? 0 : 1 + (draw >> 16) % (draw & 8 ? 64 : 3);
    if (length > size - begin) length = size - begin;
    const std::string_view piece = std::string_view(text).substr(begin, length);
    for (std::size_t i = 0; i != length; ++i) fed_at[begin + i] = position + i;
    // Appended piece by piece, for the same GCC warning as above.
    split += "[";
    split += std::to_string(position);
    split += "]'";
    split += fuzzing::Visible(std::string(piece));
    split += "' ";
    const bool more = scanner.Feed(piece, position);
    if (more && known) fuzzing::Mismatch(describe() + ", fed " + split + ": Feed true after false");
    if (!more && !known) verdict_when_known = scanner.Finish();
    known = known || !more;
    position += length;
    begin += length;
  }
  // Known early exactly when nothing after can change the verdict: a NUL, or
  // a byte or digit that breaks the syntax.
  const bool decided =
      text.find('\0') != std::string::npos || verdict.fault == "unexpected byte" || verdict.fault == "out of range";
  if (known != decided) {
    fuzzing::Mismatch(describe() + ", fed " + split + (known ? ": Feed returned false" : ": Feed never false"));
  }
  reference::NumberVerdict shifted = verdict;
  if (verdict.fault == "empty") {
    shifted.position = size == 0 ? start : fed_at[0];
  } else if (verdict.fault == "no digit") {
    shifted.position = fed_at[verdict.position - 1] + 1;  // one past the last byte taken
  } else if (verdict.fault != "none") {
    shifted.position = fed_at[verdict.position];
  }
  const NumberScan pieces = scanner.Finish();
  if (Named(pieces) != shifted || (verdict_when_known && *verdict_when_known != pieces)) {
    fuzzing::Mismatch(describe() + ", fed " + split + ": expected " + Describe(shifted) + ", NumberScanner " +
                      Describe(Named(pieces)));
  }
  return 0;
}
