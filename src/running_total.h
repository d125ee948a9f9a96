// How delvox turns lines into records, written once for every program that
// converts: the first line's value starts the running total, each further
// line's value is added to it, and each record is the total's low 32 bits.
#pragma once

#include <cstdint>

#include "input/parse_integer64.h"
#include "input/source_line_reader.h"

namespace delvox {

/// Converts the text that reader reads, handing each record to put the moment
/// its line is converted, before the next line is read: delvox writes it to
/// the record file at once, delvox-edit gathers records into large blocks.
/// The first line is read with no end test before it, so an empty text is
/// one empty line, which fails. Raises what NextLine, AtEnd and
/// ParseInteger64 raise, and whatever put raises. Always inlined: this is
/// delvox's per-line loop, and a copy of its own cost delvox instructions on
/// every line (bench/RESULTS.md).
template <typename PutRecord>
[[gnu::always_inline]] inline void ConvertLines(SourceLineReader& reader, PutRecord put) {
  // Only the low 32 bits of the first value start the total.
  auto record = static_cast<std::uint32_t>(ParseInteger64(reader.NextLine()));
  std::uint64_t total = record;
  put(record);
  while (!reader.AtEnd()) {
    // Unsigned, so the sum wraps modulo 2^64 as two's complement does.
    total += static_cast<std::uint64_t>(ParseInteger64(reader.NextLine()));
    put(static_cast<std::uint32_t>(total));
  }
}

}  // namespace delvox
