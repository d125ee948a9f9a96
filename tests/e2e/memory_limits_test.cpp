// Memory so scarce that not even a failure can be raised: whatever the limit,
// once the loader has started the program, the run ends in a documented way
// and never by a signal. Each program is swept under RLIMIT_DATA and
// RLIMIT_AS, and a line longer than the memory is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "case_table.h"
#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

TEST(Limits, LineTooLongForMemory) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  Sandbox sandbox;
  // A second line of 160 MB of NUL bytes (a sparse file, so it costs no disk)
  // under a 128 MiB address space limit.
  WriteFile(sandbox / "in", "1\r\n");
  fs::resize_file(sandbox / "in", 160'000'000);
  RunOptions options = sandbox.Options({"in", "out"});
  options.address_space_limit = 128L << 20;
  RunResult result = RunDelvox(options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, kError);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox / "out"), Records({1}));
}

// delvox-edit --from with the same line: refused, RECORDS untouched, and the
// message names TEXT as the user gave it, never the session's private copy.
TEST(Limits, DelvoxEditFromALineTooLongForMemoryNamesTheText) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  Sandbox sandbox;
  WriteFile(sandbox / "long.txt", "1\n");
  fs::resize_file(sandbox / "long.txt", 160'000'000);
  WriteFile(sandbox / "r.uns", Records({1, 2}));
  fs::create_directory(sandbox / "tmp");
  RunOptions options = sandbox.Options({"--from", "long.txt", "r.uns"});
  options.program = "delvox-edit";
  options.environment = {"TMPDIR=" + (sandbox / "tmp").string()};
  options.address_space_limit = 128L << 20;
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "delvox-edit: long.txt: a line too long for the memory; r.uns is unchanged\n");
  EXPECT_EQ(ReadFile(sandbox / "r.uns"), Records({1, 2}));
  EXPECT_TRUE(fs::is_empty(sandbox / "tmp"));
}

/// Whether result is one of the program's documented endings for a source
/// that converts to full (when good) or fails after full (when not).
::testing::AssertionResult IsDocumentedEnding(const RunResult& result, const std::string& records,
                                              const std::string& full, bool good) {
  const bool prefix = records.size() % 4 == 0 && full.compare(0, records.size(), records) == 0;
  const std::regex runtime_error("Runtime error (203|217) at [0-9A-F]{8}\r\n");
  if (result.signal != 0) return ::testing::AssertionFailure() << "killed by signal " << result.signal;
  if (result.exit_status == 0 && result.err.empty() && prefix) {
    if (result.out.empty() && good && records == full) return ::testing::AssertionSuccess();
    if (result.out == kError) return ::testing::AssertionSuccess();
  }
  Expected out_of_memory;
  out_of_memory.AddReport("EOutOfMemory", "Out of memory.");
  if (result.exit_status == 1 && out_of_memory.Matches(result.err, "delvox", TargetSystem::kLinux)) {
    return ::testing::AssertionSuccess();
  }
  if ((result.exit_status == 203 || result.exit_status == 217) && result.err.empty() &&
      std::regex_match(result.out, runtime_error)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "status " << result.exit_status << ", stdout '" << result.out << "', stderr '"
                                       << result.err << "', " << records.size() << " record bytes";
}

struct MemorySweep {
  const char* name;
  long RunOptions::*limit;
  long coarse;  // to find where the loader starts
  long fine;
};

// Steps small enough to stop in every phase of the start-up and the run: the
// C++ runtime's own reserve, the arguments, the names, the buffers.
const MemorySweep kMemorySweeps[] = {{"RLIMIT_DATA", &RunOptions::data_limit, 64L << 10, 4L << 10},
                                     {"RLIMIT_AS", &RunOptions::address_space_limit, 512L << 10, 32L << 10}};

/// Runs with the dynamic loader keeping a log of its own in a folder apart:
/// the log says "initialize program" when the loader hands the process to the
/// program, whose own static initializers run first ("transferring control"
/// comes only before main). Below some limit the loader gives up (status 127
/// and its own message) or crashes before that; such a run is not the
/// program's to mend, while one that crashes after it, in an initializer of
/// its globals too, is the program's fault. The log costs the program
/// nothing: without the variables the loader keeps none.
class LoaderLog {
 public:
  RunResult Run(RunOptions options) {
    std::filesystem::remove_all(folder_.path() / "log");
    std::filesystem::create_directory(folder_.path() / "log");
    options.environment.push_back("LD_DEBUG=libs");
    options.environment.push_back("LD_DEBUG_OUTPUT=" + (folder_.path() / "log" / "loader").string());
    RunResult result = RunDelvox(options);
    reached_program_ = false;
    // The loader names its log after the process: loader.PID.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "log")) {
      if (ReadFile(entry.path()).find("initialize program: ") != std::string::npos) reached_program_ = true;
    }
    return result;
  }
  /// Whether the last run got as far as the program.
  bool ReachedProgram() const { return reached_program_; }

 private:
  test::TempDir folder_;
  bool reached_program_ = false;
};

/// Runs run(limit) in fine steps from where the loader starts the program up
/// to where it has run through untroubled eight times in a row; every run
/// that reached the program must end as documented says, and none by a
/// signal. With a stride above one, a stretch of troubled limits is run every
/// stride steps, and in fine steps (by halving) wherever two neighbours ended
/// differently by ending(): a limit is the program's business only where
/// its ending changes, and every change is found to the fine step.
void SweepMemory(const MemorySweep& sweep, const std::function<RunResult(long, LoaderLog&)>& run,
                 const std::function<::testing::AssertionResult(const RunResult&)>& documented,
                 const std::function<bool(const RunResult&)>& untroubled, long stride = 1,
                 const std::function<std::string(const RunResult&)>& ending = nullptr) {
  constexpr long kCeiling = 64L << 20;
  LoaderLog loader;
  // A loader that keeps no log would let every crash pass for its own.
  run(-1, loader);
  ASSERT_TRUE(loader.ReachedProgram()) << "the dynamic loader kept no log (LD_DEBUG), so a crash of the program "
                                          "cannot be told from the loader giving up";
  // From one step up: a limit of 0 is not always taken as one.
  long started = sweep.coarse;
  while (started < kCeiling) {
    const RunResult result = run(started, loader);
    if (loader.ReachedProgram()) break;
    EXPECT_TRUE(result.out.empty()) << sweep.name << " = " << started << " bytes: output before the program began";
    started += sweep.coarse;
  }
  ASSERT_LT(started, kCeiling) << sweep.name << ": the loader never started the program";

  struct Sample {
    long limit;
    bool reached;
    bool untroubled;
    std::string ending;
  };
  long first = -1;
  long loader_failed = -1;
  std::size_t runs = 0;
  auto sample = [&](long limit) {
    const RunResult result = run(limit, loader);
    if (!loader.ReachedProgram()) {
      loader_failed = std::max(loader_failed, limit);
      return Sample{limit, false, false, "the loader gave up"};
    }
    if (first < 0 || limit < first) first = limit;
    ++runs;
    EXPECT_TRUE(documented(result)) << sweep.name << " = " << limit << " bytes";
    return Sample{limit, true, untroubled(result),
                  ending ? ending(result)
                         : std::to_string(result.exit_status) + "/" + std::to_string(result.signal) + "/" + result.out +
                               "/" + result.err};
  };
  std::function<void(const Sample&, const Sample&)> halve = [&](const Sample& low, const Sample& high) {
    if (high.limit - low.limit <= sweep.fine || low.ending == high.ending) return;
    const Sample middle = sample(low.limit + (high.limit - low.limit) / sweep.fine / 2 * sweep.fine);
    halve(low, middle);
    halve(middle, high);
  };
  Sample last = sample(started - sweep.coarse);
  int calm = last.untroubled ? 1 : 0;
  while (calm < 8 && last.limit < kCeiling) {
    // Calm is counted in fine steps, as ever.
    const Sample next = sample(last.limit + (last.untroubled ? 1 : stride) * sweep.fine);
    halve(last, next);
    calm = next.untroubled ? calm + 1 : 0;
    last = next;
  }
  EXPECT_LT(loader_failed, first) << sweep.name << " = " << loader_failed
                                  << " bytes: the loader failed above a limit it passed";
  std::cout << "[ MEMORY   ] " << sweep.name << ": " << runs << " runs from " << first / 1024 << " KiB to "
            << last.limit / 1024 << " KiB in steps of " << sweep.fine / 1024 << " KiB";
  if (stride > 1) std::cout << " where the ending changed, " << stride * sweep.fine / 1024 << " KiB where not";
  std::cout << "\n";
}

TEST(Limits, ScarceMemoryNeverEndsInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  Sandbox sandbox;
  WriteFile(sandbox / "good", "1\r\n2\r\n3\r\n");
  WriteFile(sandbox / "bad", "1\r\n2\r\nx\r\n");
  for (const MemorySweep& sweep : kMemorySweeps) {
    std::size_t turn = 0;
    bool good = true;
    std::string records;
    auto run = [&](long limit, LoaderLog& loader) {
      // The two sources take turns, so that every phase meets both.
      good = turn++ % 2 == 0;
      fs::remove(sandbox / "out");
      RunOptions options = sandbox.Options({good ? "good" : "bad", "out"});
      options.*sweep.limit = limit;
      RunResult result = loader.Run(options);
      records = ReadFile(sandbox / "out");
      return result;
    };
    SweepMemory(
        sweep, run,
        [&](const RunResult& result) {
          return IsDocumentedEnding(result, records, good ? Records({1, 3, 6}) : Records({1, 3}), good);
        },
        [&](const RunResult& result) {
          return result.exit_status == 0 && result.out == (good ? "" : kError) &&
                 records == (good ? Records({1, 3, 6}) : Records({1, 3}));
        });
  }
}

/// Sweeps a companion program on one file: every run ends with its whole
/// output and status, or with "PROGRAM: memory exhausted" and its trouble
/// status after a prefix of that output, and none by a signal.
void SweepCompanion(const std::string& program, const std::string& file, const std::string& bytes,
                    const std::string& out, int status, int trouble_status) {
  Sandbox sandbox;
  WriteFile(sandbox / file, bytes);
  const std::string exhausted = program + ": memory exhausted\n";
  for (const MemorySweep& sweep : kMemorySweeps) {
    auto run = [&](long limit, LoaderLog& loader) {
      RunOptions options = sandbox.Options({file});
      options.program = program;
      options.*sweep.limit = limit;
      return loader.Run(options);
    };
    SweepMemory(
        sweep, run,
        [&](const RunResult& result) -> ::testing::AssertionResult {
          if (result.signal == 0 && result.exit_status == status && result.out == out && result.err.empty()) {
            return ::testing::AssertionSuccess();
          }
          if (result.signal == 0 && result.exit_status == trouble_status && out.starts_with(result.out) &&
              result.err == exhausted) {
            return ::testing::AssertionSuccess();
          }
          return ::testing::AssertionFailure() << "signal " << result.signal << ", status " << result.exit_status
                                               << ", stdout '" << result.out << "', stderr '" << result.err << "'";
        },
        [&](const RunResult& result) { return result.exit_status == status && result.out == out; });
  }
}

TEST(Limits, ScarceMemoryNeverEndsDelvoxTextInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  SweepCompanion("delvox-text", "data.uns", Records({100, 105, 95}), "100\n5\n-10\n", 0, 1);
}

TEST(Limits, ScarceMemoryNeverEndsDelvoxCheckInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  // The findings and status 1, or trouble, status 2, after what it found.
  SweepCompanion("delvox-check", "data.txt", "100\r\n1.5\r\n",
                 "data.txt:2:2: error: '1.5' is not a number: '.' cannot follow the digits\n"
                 "data.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\n",
                 1, 2);
}

/// Sweeps delvox-edit saving r.uns, with these arguments and environment, in
/// a sandbox that has the text t.txt. Every run ends saved (status 0, nothing
/// said), or with status 1, RECORDS untouched and delvox-edit's last word,
/// "memory exhausted" or one that says RECORDS is unchanged; none by a
/// signal. RECORDS is always its old bytes or all the new ones, its lock
/// never stays beside it, and a folder left for the text is one that the
/// message names.
void SweepEdit(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  const std::string old_records = Records({100, 105, 95, 95});
  const std::string new_records = Records({100, 105, 94, 94});
  Sandbox sandbox;
  WriteFile(sandbox / "t.txt", "100\n5\n-11\n0\n");
  for (const MemorySweep& sweep : kMemorySweeps) {
    std::string records;
    bool lock_left = false;
    std::vector<std::string> folders_left;
    auto run = [&](long limit, LoaderLog& loader) {
      WriteFile(sandbox / "r.uns", old_records);
      fs::remove(sandbox / "r.uns.delvox-edit");
      fs::remove_all(sandbox / "tmp");
      fs::create_directory(sandbox / "tmp");
      RunOptions options = sandbox.Options(arguments);
      options.program = "delvox-edit";
      options.environment = environment;
      options.environment.push_back("TMPDIR=" + (sandbox / "tmp").string());
      options.*sweep.limit = limit;
      RunResult result = loader.Run(options);
      records = ReadFile(sandbox / "r.uns");
      lock_left = fs::exists(fs::symlink_status(sandbox / "r.uns.delvox-edit"));
      folders_left.clear();
      for (const fs::directory_entry& entry : fs::directory_iterator(sandbox / "tmp")) {
        folders_left.push_back(entry.path().string());
      }
      return result;
    };
    SweepMemory(
        sweep, run,
        [&](const RunResult& result) -> ::testing::AssertionResult {
          const std::string ending = "status " + std::to_string(result.exit_status) + ", stdout '" + result.out +
                                     "', stderr '" + result.err + "'";
          if (result.signal != 0) return ::testing::AssertionFailure() << "killed by signal " << result.signal;
          if (records != old_records && records != new_records) {
            return ::testing::AssertionFailure()
                   << "RECORDS is neither old nor new: " << test::Visible(records) << "; " << ending;
          }
          if (lock_left) return ::testing::AssertionFailure() << "r.uns.delvox-edit was left behind; " << ending;
          for (const std::string& folder : folders_left) {
            if (result.err.find(folder) == std::string::npos) {
              return ::testing::AssertionFailure() << folder << " was left and not said; " << ending;
            }
          }
          if (result.out.empty() && result.exit_status == 0 && result.err.empty() && records == new_records) {
            return ::testing::AssertionSuccess();
          }
          const std::size_t last = result.err.rfind('\n', result.err.size() - 2);
          const std::string last_line = result.err.substr(last == std::string::npos ? 0 : last + 1);
          if (result.out.empty() && result.exit_status == 1 && records == old_records &&
              (last_line == "delvox-edit: memory exhausted\n" ||
               (last_line.starts_with("delvox-edit: ") && last_line.find("r.uns is unchanged") != std::string::npos))) {
            return ::testing::AssertionSuccess();
          }
          return ::testing::AssertionFailure() << ending << ", RECORDS " << (records == old_records ? "old" : "new");
        },
        [&](const RunResult& result) {
          return result.exit_status == 0 && result.err.empty() && records == new_records;
        },
        8,
        [&](const RunResult& result) {
          // What a run did, without the random names of the folders it left.
          std::string err = result.err;
          for (const std::string& folder : folders_left) {
            for (std::size_t at; (at = err.find(folder)) != std::string::npos;)
              err.replace(at, folder.size(), "FOLDER");
          }
          return std::to_string(result.exit_status) + "/" + std::to_string(result.signal) + "/" + result.out + "/" +
                 err + "/" +
                 (records == old_records   ? "old"
                  : records == new_records ? "new"
                                           : "neither") +
                 "/" + (lock_left ? "lock" : "") + "/" + std::to_string(folders_left.size());
        });
  }
}

TEST(Limits, ScarceMemoryNeverEndsDelvoxEditInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  SweepEdit({"--from", "t.txt", "r.uns"}, {});
}

// The editor runs under the same limit, and may fail there: that is its own
// ending, said, with the text kept.
TEST(Limits, ScarceMemoryNeverEndsDelvoxEditWithAnEditorInASignal) {
  SKIP_UNDER_WRAPPER();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
#endif
  SweepEdit({"r.uns"}, {"EDITOR=sed -i 3s/.*/-11/"});
}

}  // namespace
}  // namespace delvox::e2e
