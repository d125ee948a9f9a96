// Tests of the record file writer.
#include "output/record_file_writer.h"

#include <gtest/gtest.h>

#include "error_codes.h"
#include "exception.h"
#include "test_support.h"

namespace delvox {
namespace {

using test::Call;
using test::FakeSystem;
using test::Records;

// Tests the record file writer against a fake system that records each call by number and can
// refuse or shorten a chosen one. They check that each record is one 4-byte little-endian write,
// that a refused create leaves an existing file as it was, that a refused or short write raises
// with the system's code or disk full while the stored bytes stay, and that a refused close still
// leaves the writer closed.
TEST(RecordFileWriter, WritesEachRecordLittleEndianInOneWrite) {
  FakeSystem system;
  system.files["out"] = std::string(100, 'x');  // emptied, not overwritten in place
  RecordFileWriter writer(system, "out");
  EXPECT_TRUE(system.calls.empty()) << "binding the name touches nothing";
  writer.CreateRecordFile();
  EXPECT_EQ(system.files["out"], "");
  for (std::uint32_t record : {0xFFFFFFFFu, 1u, 0xFFFFFFFEu, 248u, 0x12345678u}) writer.WriteRecord(record);
  writer.CloseRecordFile();
  // Each record is stored low byte first: 0x12345678 becomes 78 56 34 12, and 248 becomes F8 00 00
  // 00.
  EXPECT_EQ(system.files["out"],
            std::string("\xFF\xFF\xFF\xFF\x01\0\0\0\xFE\xFF\xFF\xFF\xF8\0\0\0\x78\x56\x34\x12", 20));
  EXPECT_EQ(system.calls, (std::vector<Call>{Call::kCreateAlways, Call::kWrite, Call::kWrite, Call::kWrite,
                                             Call::kWrite, Call::kWrite, Call::kClose}));
}

TEST(RecordFileWriter, RefusedCreateLeavesTheFileAlone) {
  FakeSystem system;
  system.files["out"] = "keep";
  system.Fail(1, kFileAccessDenied);
  RecordFileWriter writer(system, "out");
  EXPECT_THROW(writer.CreateRecordFile(), EInOutError);
  EXPECT_EQ(system.files["out"], "keep");
}

TEST(RecordFileWriter, RefusedWriteRaisesTheSystemCode) {
  FakeSystem system;
  RecordFileWriter writer(system, "out");
  writer.CreateRecordFile();
  writer.WriteRecord(7);
  // Call 1 is the create and call 2 the write of 7, so call 3 is the write of 8; only record 7
  // stays.
  system.Fail(3, 1028);
  try {
    writer.WriteRecord(8);
    FAIL();
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.Code(), 1028);
  }
  EXPECT_EQ(system.files["out"], Records({7}));
}

// A short write is a full disk, and the bytes it did store stay.
TEST(RecordFileWriter, ShortWriteIsDiskFullAndKeepsThePartialRecord) {
  for (std::size_t stored = 0; stored < kRecordSize; ++stored) {
    FakeSystem system;
    RecordFileWriter writer(system, "out");
    writer.CreateRecordFile();
    writer.WriteRecord(0x04030201);
    // Call 3, the second write, stores only stored of its 4 bytes; for example, 2 keeps bytes 05
    // 06 after the first record, 6 bytes in all.
    system.Shorten(3, stored);
    try {
      writer.WriteRecord(0x08070605);
      FAIL();
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.Code(), kDiskFull);
      EXPECT_EQ(failure.Message(), "Disk full");
    }
    // The first record's 01 02 03 04, then the stored bytes of 05 06 07, taken from one literal
    // cut to length.
    EXPECT_EQ(system.files["out"], std::string("\1\2\3\4\5\6\7", 4 + stored));
  }
}

TEST(RecordFileWriter, RefusedCloseRaisesButTheWriterIsClosed) {
  FakeSystem system;
  {
    RecordFileWriter writer(system, "out");
    writer.CreateRecordFile();
    writer.WriteRecord(1);
    // Call 3 is the close; CloseRecordFile sets file_ to kNoFile before it closes, so the
    // destructor at the end of the scope makes no second call.
    system.Fail(3, 1005);
    EXPECT_THROW(writer.CloseRecordFile(), EInOutError);
  }
  EXPECT_EQ(system.calls.back(), Call::kClose);
  EXPECT_EQ(system.calls.size(), 3u) << "the destructor does not release the file a second time";
  EXPECT_EQ(system.files["out"], Records({1}));
}

}  // namespace
}  // namespace delvox
