// The record file's one record: an unsigned 32-bit value in 4 bytes, least
// significant first on every host. No header, no separator: record k starts
// at byte 4k. Every program, test and fuzz target lays records out with this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace delvox {

inline constexpr std::size_t kRecordSize = 4;

inline void EncodeRecord(std::uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

inline std::uint32_t DecodeRecord(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace delvox
