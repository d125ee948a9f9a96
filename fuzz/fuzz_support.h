// What the fuzz targets share: reads cut to the sizes the fuzzer chose, and
// how a mismatch with the reference is reported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace delvox::fuzzing {

/// Ends the run so that libFuzzer keeps the input as a finding.
[[noreturn]] inline void Mismatch(const std::string& what) {
  std::fprintf(stderr, "MISMATCH with the reference: %s\n", what.c_str());
  std::abort();
}

/// An in-memory system whose reads deliver short pieces, as a pipe may.
class ChunkedSystem : public test::FakeSystem {
 public:
  /// Takes the read sizes from the front of the input: a count byte n (0 to 7,
  /// 0 for reads of the full size asked), then n bytes, each a size of 1 to 128
  /// bytes, used in turn. Returns the rest: the source file's bytes.
  std::string TakeReadSizes(const std::uint8_t* data, std::size_t size) {
    std::size_t n = size == 0 ? 0 : std::min<std::size_t>(data[0] % 8, size - 1);
    for (std::size_t i = 1; i <= n; ++i) sizes_.push_back(data[i] % 128u + 1);
    const std::size_t skip = size == 0 ? 0 : n + 1;
    return std::string(reinterpret_cast<const char*>(data) + skip, size - skip);
  }

  platform::TransferResult Read(platform::FileHandle file, void* buffer, std::size_t size) override {
    if (!sizes_.empty()) size = std::min(size, sizes_[next_++ % sizes_.size()]);
    return FakeSystem::Read(file, buffer, size);
  }

 private:
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
};

using test::Visible;

}  // namespace delvox::fuzzing
