// Writes the inputs of the benchmarks: typical source texts (a start value and
// small signed differences, mostly decimal and some hexadecimal, CR LF line
// ends), reproducible from a seed, and a single line of any length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "typical_lines.h"

namespace {

using delvox::bench::Draw;
using delvox::bench::TypicalDifference;

int WriteTypical(std::uint64_t lines, std::uint64_t seed, std::FILE* out) {
  Draw draw(seed);
  std::fprintf(out, "%llu\r\n", static_cast<unsigned long long>(draw.Below(1u << 31)));
  for (std::uint64_t i = 1; i < lines; ++i) {
    std::string line = TypicalDifference(draw);
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return 0;
}

// length - 1 zeros and a 7, then CR LF: a valid number that only a reader
// which keeps the whole line can convert.
int WriteLongLine(std::uint64_t length, std::FILE* out) {
  std::vector<char> zeros(1 << 20, '0');
  for (std::uint64_t left = length - 1; left > 0;) {
    std::size_t piece = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    std::fwrite(zeros.data(), 1, piece, out);
    left -= piece;
  }
  std::fputs("7\r\n", out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool typical = argc == 5 && std::strcmp(argv[1], "typical") == 0;
  const bool long_line = argc == 4 && std::strcmp(argv[1], "long-line") == 0;
  if (!typical && !long_line) {
    std::fputs(
        "usage: delvox_generate typical LINES SEED OUTPUT\n"
        "       delvox_generate long-line LENGTH OUTPUT\n",
        stderr);
    return 2;
  }
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[argc - 1], "wb");
  if (out == nullptr || count == 0) return 1;
  int status = typical ? WriteTypical(count, std::strtoull(argv[3], nullptr, 10), out) : WriteLongLine(count, out);
  return std::fclose(out) == 0 ? status : 1;
}
