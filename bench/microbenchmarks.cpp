// Microbenchmarks of the two per-line costs that Delvox adds to its system
// calls: converting a line text (ParseInteger64) and splitting the source
// into lines (SourceLineReader, over an in-memory file); of the one
// per-record cost of delvox-text, writing a record's line (RecordText); and
// of delvox-check's check of a text, line by line (CheckText).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "delvox_check/text_check.h"
#include "delvox_text/record_text.h"
#include "input/parse_integer64.h"
#include "input/source_line_reader.h"
#include "platform/platform.h"
#include "record_format.h"
#include "typical_lines.h"

namespace {

using delvox::bench::Draw;
using delvox::bench::TypicalDifference;

std::vector<std::string> TypicalLines(std::size_t count) {
  Draw draw(1);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(TypicalDifference(draw));
  return lines;
}

void BM_ParseInteger64_Typical(benchmark::State& state) {
  const std::vector<std::string> lines = TypicalLines(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(delvox::ParseInteger64(lines[i]));
    i = (i + 1) % lines.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseInteger64_Typical);

void BM_ParseInteger64_Form(benchmark::State& state, const char* text) {
  const std::string line = text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(delvox::ParseInteger64(line));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ParseInteger64_Form, one_digit, "7");
BENCHMARK_CAPTURE(BM_ParseInteger64_Form, negative_4_digits, "-1234");
BENCHMARK_CAPTURE(BM_ParseInteger64_Form, largest_decimal, "9223372036854775807");
BENCHMARK_CAPTURE(BM_ParseInteger64_Form, hex_16_digits, "$FFFFFFFFFFFFFFFF");
BENCHMARK_CAPTURE(BM_ParseInteger64_Form, spaces_sign_0x, "  +0x7f");

// A source file held in memory and handed out in whatever pieces the reader
// asks for: the five calls of the files that a reader uses, no more.
class MemoryFile final : public delvox::platform::Files {
 public:
  explicit MemoryFile(std::string content) : content_(std::move(content)) {}

  delvox::platform::OpenResult OpenForReading(const std::string&, delvox::platform::ReadSharing) override {
    position_ = 0;
    return {1, {}};
  }
  delvox::platform::TransferResult Read(delvox::platform::FileHandle, void* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, content_.size() - position_);
    std::memcpy(buffer, content_.data() + position_, count);
    position_ += count;
    return {count, {}};
  }
  delvox::platform::Error Close(delvox::platform::FileHandle) override { return {}; }
  // Readers never write: a call here is a fault of the benchmark, and no
  // made-up refusal may hide it.
  delvox::platform::OpenResult CreateAlways(const std::string&) override { std::abort(); }
  delvox::platform::TransferResult Write(delvox::platform::FileHandle, const void*, std::size_t) override {
    std::abort();
  }

 private:
  std::string content_;
  std::size_t position_ = 0;
};

// Reads the whole text the way the conversion run does: the first line, then
// a line after every AtEnd that answers false.
std::size_t SplitAll(MemoryFile& file) {
  delvox::SourceLineReader reader(file);
  reader.OpenSource("memory");
  std::size_t bytes = reader.NextLine().size();
  while (!reader.AtEnd()) bytes += reader.NextLine().size();
  reader.CloseSource();
  return bytes;
}

void BM_SplitLines_TypicalCrLf(benchmark::State& state) {
  const std::vector<std::string> lines = TypicalLines(65536);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  MemoryFile file(text);
  for (auto _ : state) benchmark::DoNotOptimize(SplitAll(file));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SplitLines_TypicalCrLf);

void BM_SplitLines_OneLongLine(benchmark::State& state) {
  MemoryFile file(std::string(static_cast<std::size_t>(state.range(0)), '0') + "7\r\n");
  for (auto _ : state) benchmark::DoNotOptimize(SplitAll(file));
  state.SetBytesProcessed(state.iterations() * (state.range(0) + 3));
}
BENCHMARK(BM_SplitLines_OneLongLine)->Arg(1 << 20);

// The records that delvox makes of typical lines, formatted in the slices
// that delvox-text hands to Format: as many lines as its 64 KiB output
// buffer holds at the longest.
void BM_RecordText_TypicalRecords(benchmark::State& state) {
  std::vector<unsigned char> records;
  std::uint32_t total = 0;
  for (const std::string& line : TypicalLines(65536)) {
    total += static_cast<std::uint32_t>(delvox::ParseInteger64(line));
    unsigned char record[delvox::kRecordSize];
    delvox::EncodeRecord(total, record);
    records.insert(records.end(), record, record + delvox::kRecordSize);
  }
  const std::size_t count = records.size() / delvox::kRecordSize;
  constexpr std::size_t kSlice = 64 * 1024 / delvox::text::RecordText::kMaxLineSize;
  std::vector<char> out(kSlice * delvox::text::RecordText::kMaxLineSize);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    delvox::text::RecordText text("\n");
    for (std::size_t done = 0; done < count; done += kSlice) {
      const char* end =
          text.Format(records.data() + delvox::kRecordSize * done, std::min(kSlice, count - done), out.data());
      bytes += end - out.data();
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RecordText_TypicalRecords);

// delvox-check on typical lines, read through its own 64 KiB reads: a good
// text, so that nothing is reported and the cost is the check alone.
void BM_CheckText_TypicalCrLf(benchmark::State& state) {
  const std::vector<std::string> lines = TypicalLines(65536);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  MemoryFile file(text);
  static char buffer[64 * 1024];
  std::uint64_t failing = 0;
  for (auto _ : state) {
    file.OpenForReading("memory", delvox::platform::ReadSharing::kReadersAndWriters);
    delvox::SourceLineReader reader(file, buffer, sizeof buffer);
    reader.ReadFrom(1);
    failing += delvox::check::CheckText(reader, [](const delvox::check::Finding&) {}).failing_lines;
  }
  if (failing != 0) state.SkipWithError("a typical line was refused");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CheckText_TypicalCrLf);

}  // namespace

BENCHMARK_MAIN();
