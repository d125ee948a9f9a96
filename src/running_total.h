// How delvox turns lines into records, written once for every program that
// converts: the first line's value starts the running total, each further
// line's value is added to it, and each record is the total's low 32 bits.
// And how a text of totals does: each line's value is its record.
#pragma once

#include <cstdint>

#include "exception.h"
#include "input/parse_integer64.h"
#include "input/source_line_reader.h"
#include "text_form.h"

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

/// Converts a text of totals: each line's value, which must lie in
/// 0..4294967295, is its record, handed to put as ConvertLines hands its
/// own. Raises EConvertError for a line outside that range too, and what
/// ConvertLines raises.
template <typename PutRecord>
inline void ConvertTotals(SourceLineReader& reader, PutRecord put) {
  do {
    const std::string_view line = reader.NextLine();
    const std::int64_t value = ParseInteger64(line);
    if (value < 0 || value > kLargestRecord) throw EConvertError(line);
    put(static_cast<std::uint32_t>(value));
  } while (!reader.AtEnd());
}

/// The conversion of a text of either form.
template <typename PutRecord>
inline void ConvertText(SourceLineReader& reader, TextForm form, PutRecord put) {
  if (form == TextForm::kTotals) {
    ConvertTotals(reader, put);
  } else {
    ConvertLines(reader, put);
  }
}

}  // namespace delvox
