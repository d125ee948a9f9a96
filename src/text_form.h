// The two texts of a record file that the companions write and read: the
// differences that delvox converts (the first record, then the change from
// each record to the next), and the totals (each record's own value, one a
// line), which change one record without moving the others and which git
// can show line by line.
#pragma once

#include <cstdint>

namespace delvox {

enum class TextForm : std::uint8_t { kDifferences, kTotals };

/// The largest value that a line of totals may hold: a record's.
inline constexpr std::int64_t kLargestRecord = UINT32_MAX;

}  // namespace delvox
