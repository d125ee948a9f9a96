// Tests of the record text: exact lines for chosen records, the canonical text
// of many record files against the simple reference, and the round trip
// through the converter itself (its line reader and its number syntax).
#include "delvox_text/record_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../../fuzz/reference.h"
#include "conversion_run.h"
#include "test_support.h"

namespace delvox::text {
namespace {

using test::FakeSystem;
using test::ProcessExit;
using test::Records;

/// The text of the records, formatted in pieces of the given number of
/// records (0: all at once).
std::string TextOf(const std::string& records, std::string_view line_end, std::size_t piece = 0,
                   TextForm form = TextForm::kDifferences) {
  RecordText text(line_end, form);
  const std::size_t count = records.size() / 4;
  std::string lines(count * RecordText::kMaxLineSize, '\0');
  char* out = lines.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = piece == 0 ? count : std::min(piece, count - done);
    out = text.Format(bytes + 4 * done, n, out);
    done += n;
  }
  lines.resize(static_cast<std::size_t>(out - lines.data()));
  return lines;
}

struct TextCase {
  const char* name;
  std::string records;
  std::string text;  // with LF line ends
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RecordTextLines : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordTextLines, AreTheStartThenTheNearestDifferences) {
  EXPECT_EQ(TextOf(GetParam().records, "\n"), GetParam().text);
  std::string crlf;
  for (char c : GetParam().text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(TextOf(GetParam().records, "\r\n"), crlf);
  // The edges that the property below leans on the reference for.
  EXPECT_EQ(reference::RecordText(GetParam().records, "\n"), GetParam().text) << "the reference";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RecordTextLines,
    ::testing::Values(TextCase{"NoRecord", "", ""},
                      TextCase{"WorkedExample", Records({100, 105, 95, 95}), "100\n5\n-10\n0\n"},
                      // The start is unsigned, however high.
                      TextCase{"HighestStart", Records({0xFFFFFFFF}), "4294967295\n"},
                      // Wrapping forwards is +1, not -4294967295.
                      TextCase{"WrapForwards", Records({0xFFFFFFFF, 0}), "4294967295\n1\n"},
                      TextCase{"WrapBackwards", Records({0, 0xFFFFFFFF}), "0\n-1\n"},
                      // Half way round, both ways would do; the signed range has -2^31.
                      TextCase{"HalfWayRound", Records({0, 0x80000000, 0}), "0\n-2147483648\n-2147483648\n"},
                      TextCase{"LargestStep", Records({0, 0x7FFFFFFF, 0xFFFFFFFE}), "0\n2147483647\n2147483647\n"}),
    test::ByName());

/// What delvox makes of text: the record file, or nothing when it fails.
std::optional<std::string> Convert(const std::string& text) {
  FakeSystem system;
  system.arguments = {"in", "out"};
  system.files["in"] = text;
  try {
    RunProgram(system);
  } catch (const ProcessExit& exit) {
    if (exit.status != 0 || !system.out.empty() || !system.err.empty()) return std::nullopt;
  }
  return system.files["out"];
}

/// Record files that reach the edges: 0 and 4294967295, steps of exactly
/// -2^31 and 2^31 - 1, long runs of one value, a single record, and random.
std::vector<std::string> GeneratedRecordFiles() {
  std::mt19937 engine(20261213);
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  std::vector<std::vector<std::uint32_t>> files = {
      {0},
      {0xFFFFFFFF},
      {0x80000000},
      {0, 0, 0, 0, 0, 0},
      {0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
      {0, 0x80000000, 0, 0x80000000},
      {0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF},
      {1, 0x80000001, 1},
      {0x80000000, 0x80000000, 0x7FFFFFFF, 0x80000000},
  };
  for (int file = 0; file < 200; ++file) {
    std::vector<std::uint32_t> records(1 + random() % 300);
    const std::uint32_t spread = file % 3 == 0 ? 0xFFFFFFFF : file % 3 == 1 ? 1000 : 3;
    std::uint32_t value = random();
    for (std::uint32_t& record : records) {
      // Small steps, runs of one value and jumps anywhere.
      value = spread == 0xFFFFFFFF ? random() : value + random() % spread - spread / 2;
      record = value;
    }
    files.push_back(records);
  }
  std::vector<std::string> bytes;
  for (const auto& records : files) {
    std::string file;
    for (std::uint32_t record : records) file += Records({record});
    bytes.push_back(file);
  }
  return bytes;
}

// The promise: every record file that is not empty has the one canonical text
// (the unsigned start, the differences nearest zero, no sign or zero too many),
// which comes back byte for byte through delvox, with either line end, however
// the text was cut into pieces.
TEST(RecordText, IsTheCanonicalTextThatTurnsBackIntoTheSameRecords) {
  for (const std::string& records : GeneratedRecordFiles()) {
    for (std::string_view line_end : {"\n", "\r\n"}) {
      const std::string text = TextOf(records, line_end);
      ASSERT_EQ(TextOf(records, line_end, 7), text) << "formatting in pieces changes nothing";
      ASSERT_EQ(text, reference::RecordText(records, line_end)) << "records " << test::Visible(records.substr(0, 64));
      const std::optional<std::string> back = Convert(text);
      ASSERT_TRUE(back.has_value()) << "delvox refused: " << text.substr(0, 200);
      ASSERT_EQ(test::Visible(*back), test::Visible(records)) << text.substr(0, 200);
    }
  }
}

// Totals are each record's own value, whatever came before it: the extremes,
// a step that wraps, and a record after one that the differences would write
// as a negative step; in one piece and in pieces.
TEST(RecordText, TotalsAreEachRecordsValue) {
  const std::string records = Records({0, 4294967295u, 0, 2147483648u, 2147483647u, 7, 1000000000});
  const std::string lines = "0\n4294967295\n0\n2147483648\n2147483647\n7\n1000000000\n";
  EXPECT_EQ(TextOf(records, "\n", 0, TextForm::kTotals), lines);
  EXPECT_EQ(TextOf(records, "\n", 3, TextForm::kTotals), lines);
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(TextOf(records, "\r\n", 1, TextForm::kTotals), crlf);
}

/// Files whose reads give 5 bytes, then all that is asked, in turn, as a
/// slow device may, from bytes; each read asked for is checked against the
/// end of the reader's buffer.
class AlternatingReads : public platform::Files {
 public:
  AlternatingReads(std::string bytes, const unsigned char* buffer_end)
      : bytes_(std::move(bytes)), buffer_end_(buffer_end) {}

  platform::OpenResult OpenForReading(const std::string&, platform::ReadSharing) override { return {}; }
  platform::OpenResult CreateAlways(const std::string&) override { return {}; }
  platform::TransferResult Write(platform::FileHandle, const void*, std::size_t) override { return {}; }
  platform::Error Close(platform::FileHandle) override { return {}; }

  platform::TransferResult Read(platform::FileHandle, void* buffer, std::size_t size) override {
    EXPECT_LE(static_cast<const unsigned char*>(buffer) + size, buffer_end_) << "asked past the buffer's end";
    short_ = !short_;
    const std::size_t count = std::min({size, short_ ? std::size_t{5} : size, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return {count, {}};
  }

 private:
  std::string bytes_;
  const unsigned char* buffer_end_;
  std::size_t position_ = 0;
  bool short_ = false;
};

// After a read that leaves part of a record in the buffer, the next asks
// only for the room after it: a file that gives all that is asked never
// writes past the buffer, and every record arrives whole and in order.
TEST(ReadRecords, AsksOnlyForTheRoomLeftAfterAPartOfARecord) {
  constexpr std::size_t kSize = 16;
  constexpr unsigned char kGuard = 0xA5;
  std::string records;
  for (std::uint32_t record = 1; record <= 40; ++record) records += Records({record * 0x01010101u});
  std::vector<unsigned char> buffer(kSize + 8, kGuard);
  AlternatingReads files(records, buffer.data() + kSize);
  std::string taken;
  const RecordsRead read =
      ReadRecords(files, 7, buffer.data(), kSize, [&](const unsigned char* whole, std::size_t count) {
        taken.append(reinterpret_cast<const char*>(whole), count * kRecordSize);
        return true;
      });
  EXPECT_FALSE(read.error);
  EXPECT_EQ(read.left_over, 0u);
  EXPECT_EQ(test::Visible(taken), test::Visible(records));
  for (std::size_t at = kSize; at < buffer.size(); ++at) {
    EXPECT_EQ(buffer[at], kGuard) << "a byte written past the buffer, at " << at;
  }
}

}  // namespace
}  // namespace delvox::text
