// Every I/O call of a conversion, refused or cut short in turn: the record
// file, the console and the exit status must be exactly what a failure at that
// point leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "test_support.h"

namespace delvox {
namespace {

using platform::DeviceType;
using platform::FileHandle;
using test::Call;
using test::FakeSystem;
using test::ProcessExit;
using test::Visible;

const std::string kSourceName = "in.txt";
const std::string kDestinationName = "out.uns";
const std::string kOldDestination = "old bytes that a run either keeps or empties";

// Any nonzero code would do; distinct ones tell the failure report's source.
constexpr int kRefusedOpen = 2;
constexpr int kRefusedCreate = 5;
constexpr int kRefusedRead = FakeSystem::kInputOutputError;
constexpr int kRefusedWrite = 1028;
constexpr int kRefusedClose = 1009;
constexpr int kRefusedConsole = FakeSystem::kBrokenPipe;

/// A FakeSystem that also notes, for every call, the file it concerned (for an
/// open, the file it returned) and the number of bytes it moved.
class TracingSystem : public FakeSystem {
 public:
  struct Entry {
    FileHandle file;
    std::size_t count;
  };
  std::vector<Entry> trace;

  platform::OpenResult OpenForReading(const std::string& name, platform::ReadSharing sharing) override {
    platform::OpenResult result = FakeSystem::OpenForReading(name, sharing);
    trace.push_back({result.file, 0});
    return result;
  }
  platform::OpenResult CreateAlways(const std::string& name) override {
    platform::OpenResult result = FakeSystem::CreateAlways(name);
    trace.push_back({result.file, 0});
    return result;
  }
  platform::TransferResult Read(FileHandle file, void* buffer, std::size_t size) override {
    platform::TransferResult result = FakeSystem::Read(file, buffer, size);
    trace.push_back({file, result.count});
    return result;
  }
  platform::TransferResult Write(FileHandle file, const void* data, std::size_t size) override {
    platform::TransferResult result = FakeSystem::Write(file, data, size);
    trace.push_back({file, result.count});
    return result;
  }
  platform::Error Close(FileHandle file) override {
    const platform::Error error = FakeSystem::Close(file);
    trace.push_back({file, 0});
    return error;
  }
};

struct SourceCase {
  std::string name;
  std::string bytes;
  /// The records a run without faults writes, in order.
  std::vector<std::uint32_t> records;
  /// Whether every line is a valid number, so that the run without faults succeeds.
  bool converts;
};

/// A source of about 500 bytes: both line ends, a CR LF split by the 128-byte
/// read boundary, a line longer than a read, and then either an end-of-text
/// mark with lines after it that must never count, or an invalid line.
SourceCase SeveralReads(bool ends_with_invalid_line) {
  SourceCase c{ends_with_invalid_line ? "several reads, invalid line late" : "several reads", "", {}, true};
  std::uint32_t total = 0;
  auto line = [&](const std::string& text, std::int64_t value, const std::string& end) {
    c.bytes += text + end;
    total += static_cast<std::uint32_t>(value);
    c.records.push_back(total);
  };
  for (std::int64_t i = 0; c.bytes.size() < 100; ++i)
    line(std::to_string(i * 7919 - 40000), i * 7919 - 40000, i % 2 ? "\n" : "\r\n");
  line(std::string(127 - c.bytes.size() - 2, ' ') + "-1", -1, "\r\n");  // its CR at offset 127, its LF at 128
  line(std::string(300, ' ') + "9223372036854775807", INT64_MAX, "\r\n");
  for (std::int64_t i = 0; i < 10; ++i) line(std::string(1, '+').append(std::to_string(i)), i, "\n");
  if (ends_with_invalid_line) {
    c.bytes += "12 \r\n5\r\n";
    c.converts = false;
  } else {
    line("77", 77, "");
    c.bytes +=
        "\x1A"
        "garbage\r\n99\r\n";
  }
  return c;
}

std::vector<SourceCase> Sources() {
  return {
      {"worked example", "100\r\n5\r\n-10\r\n0\r\n", {100, 105, 95, 95}, true},
      {"invalid third line", "10\r\n20\r\nabc\r\n30\r\n", {10, 30}, false},
      {"no final line end", "1000\n24", {1000, 1024}, true},
      {"empty", "", {}, false},
      SeveralReads(false),
      SeveralReads(true),
  };
}

enum class Console { kPipe, kCharacterDevice, kMissing };

struct Scenario {
  const SourceCase* source;
  bool destination_exists;
  Console console;
  std::size_t read_chunk;  // at most this many bytes per read

  std::string Describe() const {
    const char* console_name[] = {"pipe", "character device", "missing"};
    return source->name + (destination_exists ? ", destination exists" : ", no destination") + ", stdout " +
           console_name[static_cast<int>(console)] + ", reads of at most " +
           (read_chunk == SIZE_MAX ? std::string("any size") : std::to_string(read_chunk));
  }
};

/// Everything a run leaves behind.
struct Outcome {
  std::vector<std::string> file_names;
  std::string source;
  std::optional<std::string> destination;  // nothing: no such file
  std::string out;
  std::string err;
  int status = -1;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{files:";
  for (const std::string& name : o.file_names) *os << " " << name;
  *os << "; destination: ";
  if (o.destination) {
    *os << "\"" << Visible(*o.destination) << "\"";
  } else {
    *os << "absent";
  }
  *os << "; out: \"" << Visible(o.out) << "\"; err: \"" << Visible(o.err) << "\"; status " << o.status << "}";
}

void Prepare(const Scenario& s, TracingSystem& system) {
  system.arguments = {kSourceName, kDestinationName};
  system.files[kSourceName] = s.source->bytes;
  if (s.destination_exists) system.files[kDestinationName] = kOldDestination;
  system.read_chunk = s.read_chunk;
  system.has_standard_output = s.console != Console::kMissing;
  system.standard_output_type = s.console == Console::kCharacterDevice ? DeviceType::kCharacter : DeviceType::kOther;
}

Outcome Execute(TracingSystem& system) {
  Outcome outcome;
  try {
    RunProgram(system);
  } catch (const ProcessExit& exit) {
    outcome.status = exit.status;
  }
  for (const auto& [name, bytes] : system.files) outcome.file_names.push_back(name);
  outcome.source = system.files[kSourceName];
  if (system.files.contains(kDestinationName)) outcome.destination = system.files[kDestinationName];
  outcome.out = system.out;
  outcome.err = system.err;
  return outcome;
}

std::string RecordBytes(const std::vector<std::uint32_t>& records, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((records[i] >> shift) & 0xFF));
  }
  return bytes;
}

/// The failure report of an EInOutError with that message, written out here
/// rather than taken from the program's table of codes.
std::string Report(const std::string& message) {
  return "Exception EInOutError in module delvox at 1234ABCD.\r\n" + message + ".\r\n\r\n";
}

/// What happens to the one console write of "ERROR!".
struct ConsoleFault {
  // kRefusedWithStandardError: standard error refuses the report as well.
  enum Kind { kNone, kRefused, kShortened, kRefusedWithStandardError } kind = kNone;
  std::size_t count = 0;  // bytes kept by a shortened write
};

/// The outcome that the rules prescribe: the destination untouched, or holding
/// `records` whole records plus `partial` bytes of a record cut short; and the
/// console as a failed or a successful run leaves it.
Outcome Expect(const Scenario& s, bool touched, std::size_t records, const std::string& partial, bool failed,
               ConsoleFault console = {}) {
  Outcome o;
  o.source = s.source->bytes;
  o.file_names = {kSourceName};
  if (touched) {
    o.destination = RecordBytes(s.source->records, records) + partial;
  } else if (s.destination_exists) {
    o.destination = kOldDestination;
  }
  if (o.destination) o.file_names.push_back(kDestinationName);
  std::sort(o.file_names.begin(), o.file_names.end());
  o.status = 0;
  if (!failed) return o;
  const std::string error = "ERROR!\r\n";
  switch (s.console) {
    case Console::kMissing:
      // "ERROR!" cannot be written at all: that failure escapes the run.
      o.err = Report("I/O error 105");
      o.status = 1;
      break;
    case Console::kPipe:
    case Console::kCharacterDevice:
      // Written at once to a device, at the end of the program to a pipe:
      // either way a refused or short write escapes the run and is reported.
      if (console.kind == ConsoleFault::kNone) o.out = error;
      if (console.kind == ConsoleFault::kShortened) {
        o.out = error.substr(0, console.count);
        o.err = Report("Disk full");
      }
      if (console.kind == ConsoleFault::kRefused) o.err = Report("I/O error " + std::to_string(kRefusedConsole));
      if (console.kind != ConsoleFault::kNone) o.status = 1;
      break;
  }
  return o;
}

/// The number of lines whose line end lies before offset: the lines the run
/// has converted by the time it needs the byte at offset.
std::size_t LinesEndedBefore(const std::string& bytes, std::size_t offset) {
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  return static_cast<std::size_t>(
      std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text_end)), '\n'));
}

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpenForReading:
      return "open for reading";
    case Call::kCreateAlways:
      return "create";
    case Call::kRead:
      return "read";
    case Call::kWrite:
      return "write";
    case Call::kClose:
      return "close";
    default:  // a save's or an editing session's call, which delvox never makes
      break;
  }
  return "?";
}

/// Runs the scenario without faults, then once for every call and every way
/// that call can go wrong; returns the number of runs checked.
std::size_t CheckEveryFault(const Scenario& s) {
  SCOPED_TRACE(s.Describe());
  const SourceCase& source = *s.source;
  TracingSystem clean;
  Prepare(s, clean);
  const Outcome clean_outcome = Execute(clean);
  const Outcome fault_free = Expect(s, true, source.records.size(), "", !source.converts);
  EXPECT_EQ(clean_outcome, fault_free) << "without faults";
  std::size_t runs = 1;

  FileHandle source_file = platform::kNoFile;
  FileHandle record_file = platform::kNoFile;
  std::size_t offset = 0;         // of the next read in the source
  std::size_t record_writes = 0;  // before the current call
  std::size_t stderr_writes = 0;
  for (std::size_t n = 1; n <= clean.calls.size(); ++n) {
    const Call call = clean.calls[n - 1];
    const TracingSystem::Entry entry = clean.trace[n - 1];
    auto check = [&](const std::string& fault, auto plan, const Outcome& expected) {
      TracingSystem system;
      Prepare(s, system);
      plan(system);
      const Outcome outcome = Execute(system);
      EXPECT_EQ(outcome, expected) << "call " << n << " (" << CallName(call) << ") " << fault;
      ++runs;
    };
    auto refuse = [&](int code) { return [n, code](TracingSystem& system) { system.Fail(n, code); }; };
    auto shorten = [&](std::size_t count) { return [n, count](TracingSystem& system) { system.Shorten(n, count); }; };

    switch (call) {
      case Call::kOpenForReading:
        source_file = entry.file;
        check("refused", refuse(kRefusedOpen), Expect(s, false, 0, "", true));
        break;
      case Call::kCreateAlways:
        record_file = entry.file;
        check("refused", refuse(kRefusedCreate), Expect(s, false, 0, "", true));
        break;
      case Call::kRead: {
        EXPECT_EQ(entry.file, source_file) << "call " << n << " reads something other than the source";
        // A refused read ends the run with the lines completed before it; a
        // short one only means reading again.
        const std::size_t lines = LinesEndedBefore(source.bytes, offset);
        EXPECT_LE(lines, source.records.size()) << "call " << n << " reads past an invalid line";
        check("refused at offset " + std::to_string(offset), refuse(kRefusedRead), Expect(s, true, lines, "", true));
        if (entry.count > 1) {
          check("cut to 1 byte", shorten(1), fault_free);
          check("cut to half", shorten(entry.count / 2), fault_free);
        }
        offset += entry.count;
        break;
      }
      case Call::kWrite:
        if (entry.file == record_file) {
          EXPECT_EQ(entry.count, 4u) << "call " << n << ": one record, one write";
          const std::size_t k = record_writes++;  // records already written
          check("refused", refuse(kRefusedWrite), Expect(s, true, k, "", true));
          const std::string record = RecordBytes(source.records, k + 1).substr(4 * k);
          for (std::size_t kept = 0; kept < 4; ++kept) {
            check("cut to " + std::to_string(kept) + " bytes", shorten(kept),
                  Expect(s, true, k, record.substr(0, kept), true));
          }
        } else if (entry.file == FakeSystem::kStandardOutput) {
          check("refused", refuse(kRefusedConsole),
                Expect(s, true, source.records.size(), "", true, {ConsoleFault::kRefused, 0}));
          // The report is lost, but the status still tells.
          auto refuse_all_from_here = [n](TracingSystem& system) {
            for (std::size_t later = n; later < n + 16; ++later) system.Fail(later, kRefusedConsole);
          };
          check("refused, and every call after it", refuse_all_from_here,
                Expect(s, true, source.records.size(), "", true, {ConsoleFault::kRefusedWithStandardError, 0}));
          for (std::size_t kept : {0u, 3u}) {
            check("cut to " + std::to_string(kept) + " bytes", shorten(kept),
                  Expect(s, true, source.records.size(), "", true, {ConsoleFault::kShortened, kept}));
          }
        } else if (entry.file == FakeSystem::kStandardError) {
          // The failure report goes out in two writes, the report and one
          // more CR LF; their refusals are ignored and nothing is retried.
          const std::size_t piece = stderr_writes++;
          const std::string pieces[2] = {fault_free.err.substr(0, fault_free.err.size() - 2), "\r\n"};
          auto with_err = [&](const std::string& replacement) {
            Outcome expected = fault_free;
            expected.err = piece == 0 ? replacement + pieces[1] : pieces[0] + replacement;
            return expected;
          };
          check("refused", refuse(kRefusedConsole), with_err(""));
          check("cut to 1 byte", shorten(1), with_err(pieces[piece].substr(0, 1)));
        } else {
          ADD_FAILURE() << "call " << n << " writes to an unexpected file";
        }
        break;
      case Call::kClose:
        // After a completed conversion, a refused close of either file is a
        // failure of the run with every record in place. After a failure the
        // files are only released, and a refusal there changes nothing.
        check("refused", refuse(kRefusedClose),
              source.converts ? Expect(s, true, source.records.size(), "", true) : fault_free);
        break;
      default:
        ADD_FAILURE() << "call " << n << " is no call of a conversion";
    }
  }
  EXPECT_EQ(record_writes, source.records.size());
  return runs;
}

TEST(FaultInjection, EveryCallOfEveryRunFailsInTurn) {
  std::size_t runs = 0;
  std::size_t scenarios = 0;
  const std::vector<SourceCase> sources = Sources();
  for (const SourceCase& source : sources) {
    for (bool destination_exists : {false, true}) {
      for (Console console : {Console::kPipe, Console::kCharacterDevice, Console::kMissing}) {
        // Reads of a file, and the short reads of a pipe.
        for (std::size_t read_chunk : {SIZE_MAX, std::size_t{7}}) {
          runs += CheckEveryFault({&source, destination_exists, console, read_chunk});
          ++scenarios;
        }
      }
    }
  }
  RecordProperty("fault_runs", static_cast<int>(runs));
  std::cout << "[ FAULTS   ] " << runs << " runs checked in " << scenarios
            << " scenarios: each once without faults, then once per fault of each call\n";
  EXPECT_GT(runs, 1000u);
}

}  // namespace
}  // namespace delvox
