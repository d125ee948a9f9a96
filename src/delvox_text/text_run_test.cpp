// Tests of delvox-text as a whole, on the in-memory system: what reaches
// standard output, standard error and the exit status, whatever fails.
#include "delvox_text/text_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../fuzz/reference.h"
#include "error_codes.h"
#include "test_support.h"
#include "tool/tool_output.h"

namespace delvox::text {
namespace {

using test::Call;
using test::ErrorWords;
using test::FakeSystem;
using test::Native;
using test::Records;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunText(FakeSystem& system, const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"delvox-text"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int status = RunDelvoxText(system, static_cast<int>(argv.size()), argv.data());
  return {status, system.out, system.err};
}

/// The number of the first call of this kind.
std::size_t FirstCall(const FakeSystem& clean_run, Call call) {
  for (std::size_t n = 0; n < clean_run.calls.size(); ++n) {
    if (clean_run.calls[n] == call) return n + 1;
  }
  return 0;
}

TEST(DelvoxText, WritesTheTextOfAFileOrOfStandardInput) {
  const std::string records = Records({100, 105, 95, 95});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--lf", "data.uns"}, {"--lf"}, {"--lf", "-"}}) {
    FakeSystem system;
    system.files["data.uns"] = records;
    system.in = records;
    EXPECT_EQ(RunText(system, arguments).out, "100\n5\n-10\n0\n");
    EXPECT_EQ(system.err, "");
  }
  FakeSystem crlf;
  crlf.files["data.uns"] = records;
  EXPECT_EQ(RunText(crlf, {"--crlf", "data.uns"}).out, "100\r\n5\r\n-10\r\n0\r\n");
  FakeSystem native;
  native.files["data.uns"] = Records({7});
  EXPECT_EQ(RunText(native, {"data.uns"}).out, Native("7\n"));
}

/// A FakeSystem that notes the largest read it was asked for.
struct ReadSizeSystem : FakeSystem {
  std::size_t largest_read = 0;
  platform::TransferResult Read(platform::FileHandle file, void* buffer, std::size_t size) override {
    largest_read = std::max(largest_read, size);
    return FakeSystem::Read(file, buffer, size);
  }
};

// Records cut across reads of any size, and many times more text than the
// output buffer holds, in constant memory: no read or write moves more than
// one buffer's worth (64 KiB, the input buffer and the output buffer alike).
TEST(DelvoxText, ManyRecordsInShortReads) {
  std::string records;
  for (std::uint32_t i = 0; i < 100'000; ++i) records += Records({i * 2654435761u});
  const std::string expected = reference::RecordText(records, "\n");
  constexpr std::size_t kBuffer = tool::Output::kBufferSize;
  ASSERT_GT(records.size(), 4 * kBuffer);
  ASSERT_GT(expected.size(), 4 * kBuffer);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1001}, SIZE_MAX}) {
    ReadSizeSystem system;
    system.in = records;
    system.read_chunk = chunk;
    const Result result = RunText(system, {"--lf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out == expected) << "reads of " << chunk << " bytes";
    EXPECT_LE(system.largest_read, kBuffer) << "reads of " << chunk << " bytes";
    for (const std::string& write : system.out_writes) {
      ASSERT_LE(write.size(), kBuffer) << "reads of " << chunk << " bytes";
    }
  }
}

TEST(DelvoxText, EmptyRecordFileGivesEmptyText) {
  FakeSystem system;
  system.files["empty.uns"] = "";
  const Result result = RunText(system, {"empty.uns"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// A record file cut short (a full disk) can still be recovered: the text of
// every whole record comes first.
TEST(DelvoxText, TrailingBytesAfterTheTextOfTheWholeRecords) {
  for (std::size_t extra : {1u, 3u}) {
    FakeSystem system;
    system.files["cut.uns"] = Records({1, 2}) + std::string(extra, '\x05');
    const Result result = RunText(system, {"--lf", "cut.uns"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1\n1\n");
    EXPECT_EQ(result.err, Native("delvox-text: cut.uns: " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                                 " after the last whole record; a record is 4 bytes\n"));
  }
}

TEST(DelvoxText, FileThatCannotBeOpened) {
  FakeSystem system;
  const Result result = RunText(system, {"missing.uns"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native("delvox-text: missing.uns: " + ErrorWords(kFileNotFound) + "\n"));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

TEST(DelvoxText, RefusedReadKeepsTheTextBeforeIt) {
  FakeSystem system;
  system.files["data.uns"] = Records({10, 20, 30, 40});
  system.read_chunk = 8;
  system.Fail(3, FakeSystem::kInputOutputError);  // open, the first 8 bytes, then this read
  const Result result = RunText(system, {"--lf", "data.uns"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "10\n10\n");
  EXPECT_EQ(result.err, Native("delvox-text: data.uns: " + ErrorWords(FakeSystem::kInputOutputError) + "\n"));
}

TEST(DelvoxText, StandardOutputThatRefusesOrCutsShort) {
  FakeSystem clean;
  clean.files["data.uns"] = Records({1, 2, 3});
  RunText(clean, {"--lf", "data.uns"});
  const std::size_t write = FirstCall(clean, Call::kWrite);
  ASSERT_NE(write, 0u);

  FakeSystem refused;
  refused.files["data.uns"] = Records({1, 2, 3});
  refused.Fail(write, 1028);
  Result result = RunText(refused, {"--lf", "data.uns"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Native("delvox-text: standard output: error 1028\n"));

  // A write cut short is followed by one for the rest.
  FakeSystem cut;
  cut.files["data.uns"] = Records({1, 2, 3});
  cut.Shorten(write, 2);
  result = RunText(cut, {"--lf", "data.uns"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "1\n1\n1\n");
  EXPECT_EQ(cut.out_writes, (std::vector<std::string>{"1\n", "1\n1\n"}));

  FakeSystem closed;
  closed.files["data.uns"] = Records({1});
  closed.has_standard_output = false;
  result = RunText(closed, {"data.uns"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Native("delvox-text: standard output: not open\n"));
}

// | head: the reader asked for no more, and nothing went wrong.
TEST(DelvoxText, ReaderThatLeavesEndsItQuietly) {
  std::string records;
  for (std::uint32_t i = 0; i < 50'000; ++i) records += Records({i});
  FakeSystem clean;
  clean.in = records;
  RunText(clean, {});
  const std::size_t write = FirstCall(clean, Call::kWrite);
  ASSERT_GT(clean.out_writes.size(), 1u);

  FakeSystem system;
  system.in = records;
  system.Fail(write, FakeSystem::kBrokenPipe);
  const Result result = RunText(system, {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(system.out_writes.size(), 0u);
  EXPECT_EQ(system.calls.size(), write) << "nothing more is read or written once the reader has gone";
}

// A reader that leaves takes no message either, whatever else is wrong: the
// trailing bytes, or a read that fails after the text it had.
TEST(DelvoxText, ReaderThatLeavesHearsNothingMore) {
  FakeSystem clean;
  clean.files["cut.uns"] = Records({1, 2}) + "\x05";
  RunText(clean, {"cut.uns"});
  FakeSystem trailing;
  trailing.files["cut.uns"] = Records({1, 2}) + "\x05";
  trailing.Fail(FirstCall(clean, Call::kWrite), FakeSystem::kBrokenPipe);
  Result result = RunText(trailing, {"cut.uns"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  FakeSystem refused;
  refused.files["data.uns"] = Records({1, 2});
  refused.Fail(3, FakeSystem::kInputOutputError);  // the second read
  refused.Fail(4, FakeSystem::kBrokenPipe);
  result = RunText(refused, {"data.uns"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// Its input is never its output ("delvox-text a.uns >> a.uns" would read its
// own text back without end), and a message never goes into its input.
TEST(DelvoxText, InputThatIsAlsoAStandardStream) {
  FakeSystem appending;
  appending.files["a.uns"] = Records({1, 2});
  appending.standard_output_file = "a.uns";
  Result result = RunText(appending, {"a.uns"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native("delvox-text: a.uns: input file is output file\n"));
  EXPECT_EQ(appending.OpenFiles(), 0u);

  FakeSystem standard_input;
  standard_input.in = Records({1, 2});
  standard_input.standard_input_file = "a.uns";
  standard_input.standard_output_file = "a.uns";
  result = RunText(standard_input, {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native("delvox-text: standard input: input file is output file\n"));

  for (const char* records : {"cut.uns", "missing.uns"}) {
    FakeSystem error_into_input;
    error_into_input.files["cut.uns"] = Records({1}) + "\x05";
    error_into_input.standard_error_file = records;
    result = RunText(error_into_input, {"--lf", records});
    EXPECT_EQ(result.status, 1) << records;
    EXPECT_EQ(result.err, "") << records;
  }
}

}  // namespace
}  // namespace delvox::text
