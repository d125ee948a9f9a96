// Crash consistency: delvox killed with SIGKILL at random moments of a long
// run must leave a record file of whole records, a prefix of the full result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 50;
constexpr std::size_t kLines = 3'000'000;

/// Writes a source of kLines random differences with both line ends and
/// returns the bytes of the record file it converts to.
std::string WriteLongSource(const fs::path& path) {
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<std::int64_t> value(-100000, 100000);
  std::string text(kLines * 9, '\0');  // at most "-100000\r\n" a line
  std::string records(kLines * 4, '\0');
  char* end = text.data();
  std::uint32_t total = 0;
  for (std::size_t line = 0; line < kLines; ++line) {
    const std::int64_t v = value(random);
    end = std::to_chars(end, text.data() + text.size(), v).ptr;
    if (line % 2 == 0) *end++ = '\r';
    *end++ = '\n';
    total += static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) records[4 * line + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  }
  text.resize(static_cast<std::size_t>(end - text.data()));
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  return records;
}

TEST(CrashConsistency, KilledAtRandomMomentsLeavesAPrefixOfWholeRecords) {
  if (HasWrapper()) GTEST_SKIP() << "Linux only: kills the program with SIGKILL";
  Sandbox scratch;
  const std::string expected = WriteLongSource(scratch.path() / "long.txt");

  // The seed is shown so that a failing set of moments can be looked at again.
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  // The whole run takes seconds; kills within its first 200 ms keep the test
  // short and still land anywhere from before the record file exists to a
  // few hundred thousand records in.
  std::uniform_int_distribution<int> delay_us(0, 200'000);
  int killed_mid_run = 0;
  std::size_t fewest = SIZE_MAX;
  std::size_t most = 0;
  for (int attempt = 0; attempt < kKills; ++attempt) {
    const std::string destination = "out" + std::to_string(attempt);
    RunOptions options;
    options.arguments = {"long.txt", destination};
    options.directory = scratch.path().string();
    Child child(options);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    child.Signal(SIGKILL);
    const RunResult result = child.Finish();

    // Killed before it created the file, the run leaves none; that is zero
    // records.
    const std::string bytes = ReadFile(scratch.path() / destination);
    SCOPED_TRACE("run " + std::to_string(attempt) + ", seed " + std::to_string(seed));
    EXPECT_EQ(bytes.size() % 4, 0u) << "a record cut in half: " << bytes.size() << " bytes";
    EXPECT_TRUE(bytes == expected.substr(0, bytes.size()))
        << "not a prefix of the records, " << bytes.size() << " bytes";
    if (result.signal == SIGKILL) {
      ++killed_mid_run;
      EXPECT_EQ(result.out, "");
    } else {
      // It finished first: then it finished properly.
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(bytes.size(), expected.size());
    }
    fewest = std::min(fewest, bytes.size() / 4);
    most = std::max(most, bytes.size() / 4);
    fs::remove(scratch.path() / destination);
  }
  RecordProperty("kills", killed_mid_run);
  std::cout << "[ CRASH    ] " << kKills << " runs, " << killed_mid_run << " killed mid-run (seed " << seed
            << "); record files of " << fewest << " to " << most << " whole records, each a prefix\n";
  EXPECT_GT(killed_mid_run, kKills / 2) << "the runs ended before they could be killed";
}

}  // namespace
}  // namespace delvox::e2e
