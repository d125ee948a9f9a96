// Typical differences as the benchmarks use them, drawn from a seed: shared by
// the input generator and the microbenchmarks so that both measure the same
// kind of line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace delvox::bench {

// The generator's own arithmetic on mt19937_64, whose output the standard
// fixes, so that a seed gives the same text with any standard library.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Below(std::uint64_t bound) { return engine_() % bound; }
  bool Percent(unsigned percent) { return Below(100) < percent; }

 private:
  std::mt19937_64 engine_;
};

// A difference as a program that logs readings would record it: mostly a few
// digits, sometimes larger, about a third negative, and some written in
// hexadecimal with each of the prefixes.
inline std::string TypicalDifference(Draw& draw) {
  static constexpr std::uint64_t kMagnitudes[] = {10, 100, 1000, 10000, 1000000};
  static constexpr unsigned kMagnitudeWeights[] = {25, 35, 25, 10, 5};
  unsigned pick = static_cast<unsigned>(draw.Below(100));
  std::size_t m = 0;
  while (pick >= kMagnitudeWeights[m]) pick -= kMagnitudeWeights[m++];
  std::uint64_t value = draw.Below(kMagnitudes[m]);

  // A minus before a zero would be valid, but nobody writes it.
  const bool negative = draw.Percent(35);
  std::string text = negative && value != 0 ? "-" : "";
  char digits[32];
  if (draw.Percent(15)) {
    static constexpr const char* kPrefixes[] = {"$", "0x", "x", "0X"};
    text += kPrefixes[draw.Below(4)];
    std::snprintf(digits, sizeof digits, draw.Percent(50) ? "%llX" : "%llx", static_cast<unsigned long long>(value));
  } else {
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  }
  return text + digits;
}

}  // namespace delvox::bench
