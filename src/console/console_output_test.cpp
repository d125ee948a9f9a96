// Tests of the console channel.
#include "console/console_output.h"

#include <gtest/gtest.h>

#include "console/program_end.h"
#include "exception.h"
#include "test_support.h"

namespace delvox {
namespace {

using platform::DeviceType;
using test::FakeSystem;
using test::ProcessExit;

/// The code of the EInOutError that WriteLine raises, or 0 when it raises none.
int CodeRaisedBy(ConsoleOutput& console, std::string_view text) {
  try {
    console.WriteLine(text);
  } catch (const EInOutError& failure) {
    return failure.Code();
  }
  return 0;
}

int EndAndGetStatus(FakeSystem& system, ConsoleOutput& console, int status) {
  try {
    EndProgram(system, console, status);
  } catch (const ProcessExit& exit) {
    return exit.status;
  }
  return -1;
}

TEST(ConsoleOutput, FileOrPipeGetsEverythingInOneWriteAtTheEnd) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("");
  console.WriteLine("Two lines");
  console.WriteLine("of text");
  EXPECT_TRUE(system.out_writes.empty());
  EXPECT_EQ(EndAndGetStatus(system, console, 0), 0);
  EXPECT_EQ(system.out_writes, (std::vector<std::string>{"\r\nTwo lines\r\nof text\r\n"}));
}

TEST(ConsoleOutput, CharacterDeviceGetsEachLineAsItIsComplete) {
  FakeSystem system;
  system.standard_output_type = DeviceType::kCharacter;
  ConsoleOutput console(system);
  console.WriteLine("");
  console.WriteLine("ERROR!");
  EXPECT_EQ(system.out_writes, (std::vector<std::string>{"\r\n", "ERROR!\r\n"}));
  EXPECT_EQ(EndAndGetStatus(system, console, 0), 0);
  EXPECT_EQ(system.out_writes.size(), 2u) << "nothing left to write at the end";
}

TEST(ConsoleOutput, FullBufferIsWrittenOutAt128Bytes) {
  FakeSystem system;
  ConsoleOutput console(system);
  const std::string text(200, 'a');
  console.WriteLine(text);
  EXPECT_EQ(system.out_writes, (std::vector<std::string>{text.substr(0, 128)}));
  EXPECT_EQ(console.WritePending(), 0);
  EXPECT_EQ(system.out, text + "\r\n");
}

TEST(ConsoleOutput, MissingStandardOutputIsCode105AtEveryWrite) {
  // A handle that the system cannot tell the device of is no standard output.
  FakeSystem unknown;
  unknown.standard_output_type = DeviceType::kUnknown;
  ConsoleOutput unknown_console(unknown);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      unknown_console.WriteLine("ERROR!");
      FAIL();
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.Code(), kNoStandardOutput);
      EXPECT_EQ(failure.Message(), "I/O error 105");
    }
  }
  EXPECT_EQ(unknown_console.WritePending(), 0) << "a channel that never opened has nothing pending";
  EXPECT_TRUE(unknown.out_writes.empty());

  FakeSystem closed;
  closed.has_standard_output = false;
  ConsoleOutput console(closed);
  EXPECT_THROW(console.WriteLine(""), EInOutError);
  // Standard output comes back: the next write opens the channel.
  closed.has_standard_output = true;
  console.WriteLine("ok");
  EXPECT_EQ(console.WritePending(), 0);
  EXPECT_EQ(closed.out, "ok\r\n");
}

TEST(ConsoleOutput, RefusedWriteOnADeviceRaisesItsCodeOnce) {
  FakeSystem system;
  system.standard_output_type = DeviceType::kCharacter;
  system.Fail(1, kDiskFull);
  ConsoleOutput console(system);
  EXPECT_EQ(CodeRaisedBy(console, ""), kDiskFull);
  console.WriteLine("next");  // the code was cleared when it was raised
  EXPECT_EQ(system.out, "next\r\n");
}

TEST(ConsoleOutput, RefusalOfThePendingWriteIsReturnedNotRaised) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("ERROR!");
  system.Fail(1, FakeSystem::kBrokenPipe);
  EXPECT_EQ(console.WritePending(), FakeSystem::kBrokenPipe);
  EXPECT_EQ(console.WritePending(), 0) << "the buffer was emptied by the refused write";
}

// A line cut short is as lost as a refused one: code 101, as for a record.
TEST(ConsoleOutput, ShortWriteIsDiskFull) {
  FakeSystem pipe;
  ConsoleOutput buffered(pipe);
  buffered.WriteLine("ERROR!");
  pipe.Shorten(1, 4);
  EXPECT_EQ(buffered.WritePending(), kDiskFull);
  EXPECT_EQ(pipe.out, "ERRO");

  FakeSystem terminal;
  terminal.standard_output_type = DeviceType::kCharacter;
  terminal.Shorten(1, 0);
  ConsoleOutput direct(terminal);
  EXPECT_EQ(CodeRaisedBy(direct, "ERROR!"), kDiskFull);
}

// Nothing printed lands in the program's own files: a standard stream that
// leads to one is passed over for the other, and with both kept out the line
// is not written at all but fails, so that the failure still shows (status 1).
TEST(ConsoleOutput, StreamsThatLeadToTheProgramsFilesAreKeptOut) {
  struct {
    std::string output_file;
    std::string error_file;
    std::string out;
    std::string err;
    int code;
  } const cases[] = {
      {"", "", "ERROR!\r\n", "", 0},       {"records", "", "", "ERROR!\r\n", 0}, {"", "records", "ERROR!\r\n", "", 0},
      {"source", "", "", "ERROR!\r\n", 0}, {"records", "records", "", "", 105},  {"source", "records", "", "", 105},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.files = {{"source", "1"}, {"records", ""}};
    system.standard_output_file = c.output_file;
    system.standard_error_file = c.error_file;
    ConsoleOutput console(system);
    console.KeepOutOf(system.OpenForReading("source", platform::ReadSharing::kReadersOnly).file);
    console.KeepOutOf(system.CreateAlways("records").file);
    EXPECT_EQ(CodeRaisedBy(console, "ERROR!"), c.code) << c.output_file << " " << c.error_file;
    EXPECT_EQ(console.WritePending(), 0);
    EXPECT_EQ(system.out, c.out);
    EXPECT_EQ(system.err, c.err);
  }
}

// EndProgram comes after any report; by then a refusal has nowhere to go.
TEST(ConsoleOutput, EndProgramIgnoresARefusedFinalWrite) {
  FakeSystem system;
  ConsoleOutput console(system);
  console.WriteLine("ERROR!");
  system.Fail(1, FakeSystem::kBrokenPipe);
  EXPECT_EQ(EndAndGetStatus(system, console, 0), 0);
  EXPECT_TRUE(system.err.empty());
}

}  // namespace
}  // namespace delvox
