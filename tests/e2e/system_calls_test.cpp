// The system calls of a run, counted with strace on the real binary: the
// reads and writes of the cost model, the console's writes, and the order of
// delvox-edit's save.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion_run.h"
#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

// The cost model, proven on the real binary: while the record file is open,
// the only system calls are one read request of 128 bytes per 128 bytes of
// source and one 4-byte write per record.
TEST(SystemCalls, OneReadPer128BytesAndOneWritePerRecord) {
  SKIP_UNDER_WRAPPER();
  SKIP_WITHOUT_STRACE();
  Sandbox sandbox;
  std::string source;
  std::string expected;
  std::uint32_t total = 0;
  for (std::uint32_t line = 0; line < 1000; ++line) {
    source += std::to_string(line) + "\r\n";
    total += line;
    expected += Records({total});
  }
  WriteFile(sandbox / "in", source);
  RunOptions options = sandbox.Options({"in", "out"});
  options.tracer = {"strace", "-o", (sandbox / "trace").string(), "-e", "signal=none"};
  RunResult result = RunDelvox(options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadFile(sandbox / "out"), expected);

  // Between creating the record file (descriptor 4; the source is 3) and
  // closing the source, only the creation's one look at the file may appear
  // besides the reads and the record writes: whether a standard stream leads
  // to it is answered from that look.
  const std::regex create(R"(^openat\(AT_FDCWD, "out", O_WRONLY\|O_CREAT\|O_CLOEXEC, 0666\) = 4$)");
  const std::regex create_status(R"(^newfstatat\(4, .*\) = 0$)");
  const std::regex read_request(R"(^read\(3, .*, 128\) += \d+$)");
  const std::regex record_write(R"(^write\(4, .*, 4\) += 4$)");
  std::ifstream trace(sandbox / "trace");
  bool open = false;
  std::size_t status_calls = 0;
  std::size_t read_calls = 0;
  std::size_t write_calls = 0;
  for (std::string line; std::getline(trace, line);) {
    if (!open) {
      open = std::regex_match(line, create);
      continue;
    }
    if (line.rfind("close(3)", 0) == 0) break;
    if (std::regex_match(line, create_status)) {
      ++status_calls;
    } else if (std::regex_match(line, read_request)) {
      ++read_calls;
    } else if (std::regex_match(line, record_write)) {
      ++write_calls;
    } else {
      ADD_FAILURE() << "unexpected system call: " << line;
    }
  }
  ASSERT_TRUE(open) << "the record file was not created as expected";
  EXPECT_EQ(status_calls, 1u);
  const std::size_t reads = (source.size() + 127) / 128 + 1;  // the last one finds the end
  EXPECT_EQ(read_calls, reads);
  EXPECT_EQ(write_calls, 1000u);
}

// A terminal shows each console line the moment it is complete; a pipe gets
// all of them in one write at the end.
TEST(SystemCalls, ConsoleWritesPerLineOnATerminalAndOnceOnAPipe) {
  SKIP_UNDER_WRAPPER();
  SKIP_WITHOUT_STRACE();
  std::string banner;
  std::vector<std::string> line_writes;  // each line as strace quotes it; the banner has nothing to escape
  for (std::string_view line : delvox::kBanner) {
    banner.append(line).append("\r\n");
    std::string quoted = "\"";
    quoted.append(line).append("\\r\\n\"");
    line_writes.push_back(std::move(quoted));
  }
  for (StandardOutput output : {StandardOutput::kTerminal, StandardOutput::kPipe}) {
    Sandbox sandbox;
    RunOptions options = sandbox.Options({});
    options.standard_output = output;
    options.tracer = {"strace", "-o", (sandbox / "trace").string(), "-e", "trace=write", "-e", "signal=none"};
    RunResult result = RunDelvox(options);
    EXPECT_EQ(result.out, banner);
    std::ifstream trace(sandbox / "trace");
    std::vector<std::string> writes;
    for (std::string line; std::getline(trace, line);) {
      // write(1, "Usage: Delvox source [desten]\r\n", 31) = 31 -> the quoted text
      if (line.rfind("write(1, ", 0) == 0) writes.push_back(line.substr(9, line.rfind(", ") - 9));
    }
    if (output == StandardOutput::kTerminal) {
      EXPECT_EQ(writes, line_writes);
    } else {
      EXPECT_EQ(writes.size(), 1u);
    }
  }
}

// A save is on the disk once it is said: the new file flushed after its
// last write and before the rename that makes it the record file, and the
// folder, which holds the rename, flushed after it.
TEST(SystemCalls, ASaveFlushesTheNewFileBeforeItsRenameAndTheFolderAfterIt) {
  SKIP_UNDER_WRAPPER();
  SKIP_WITHOUT_STRACE();
  Sandbox sandbox;
  fs::create_directory(sandbox / "d");
  fs::create_directory(sandbox / "tmp");
  WriteFile(sandbox / "d" / "r.uns", Records({100, 105}));
  WriteFile(sandbox / "t.txt", "1\n2\n");
  RunOptions options = sandbox.Options({"--from", "t.txt", "d/r.uns"});
  options.program = "delvox-edit";
  options.environment = {"TMPDIR=" + (sandbox / "tmp").string()};
  options.tracer = {"strace", "-f",
                    "-o",     (sandbox / "trace").string(),
                    "-e",     "signal=none",
                    "-e",     "trace=openat,linkat,close,write,pwrite64,fsync,fdatasync,rename,renameat,renameat2"};
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox / "d" / "r.uns"), Records({1, 3}));

  // The name that each descriptor was opened with, while it is open. strace
  // pads the process number to five places. A file made without a name
  // (O_TMPFILE, opened on its folder) is the new records until it is linked.
  const std::regex open_call(R"re(^\d+ +openat\(AT_FDCWD, "([^"]*)", ([^)]*)\) = (\d+)$)re");
  const std::regex link_call(R"re(^\d+ +linkat\(AT_FDCWD, "/proc/self/fd/(\d+)", AT_FDCWD, "([^"]*)", .*\) = 0$)re");
  const std::regex close_call(R"re(^\d+ +close\((\d+)\) += 0$)re");
  const std::regex write_call(R"re(^\d+ +(write|pwrite64)\((\d+), .*$)re");
  const std::regex flush_call(R"re(^\d+ +(fsync|fdatasync)\((\d+)\) += 0$)re");
  const std::regex rename_call(
      R"re(^\d+ +rename(at2?)?\((AT_FDCWD, )?"d/\.delvox-edit-[A-Za-z0-9]{6}", (AT_FDCWD, )?"d/r.uns"(, 0)?\) = 0$)re");
  const std::string kNewRecords = "(the new records)";
  const std::string kLock = "d/r.uns.delvox-edit";
  std::map<std::string, std::string> names;
  std::ifstream trace(sandbox / "trace");
  int line_number = 0;
  int last_write = -1;  // of the new records
  int new_file_flushed = -1;
  int named = -1;
  int renamed = -1;
  int folder_flushed = -1;
  for (std::string line; std::getline(trace, line);) {
    ++line_number;
    std::smatch match;
    if (std::regex_match(line, match, open_call)) {
      const bool unnamed = match[2].str().find("O_TMPFILE") != std::string::npos;
      names[match[3]] = unnamed ? kNewRecords : match[1].str();
    } else if (std::regex_match(line, match, link_call)) {
      // The lock, made without a name too, is linked to its own name.
      if (match[2].str() == kLock) {
        names[match[1]] = kLock;
      } else {
        EXPECT_EQ(names[match[1]], kNewRecords) << line;
        EXPECT_TRUE(match[2].str().starts_with("d/.delvox-edit-")) << "named as " << match[2];
        named = line_number;
      }
    } else if (std::regex_match(line, match, close_call)) {
      names.erase(match[1]);
    } else if (std::regex_match(line, match, write_call)) {
      if (names[match[2]] == kNewRecords) last_write = line_number;
      EXPECT_NE(names[match[2]], kLock) << "the lock holds nothing: " << line;
    } else if (std::regex_match(line, match, flush_call)) {
      const std::string& name = names[match[2]];
      if (name == kNewRecords) new_file_flushed = line_number;
      if (name == "d" && renamed != -1 && folder_flushed == -1) folder_flushed = line_number;
    } else if (std::regex_match(line, rename_call)) {
      EXPECT_EQ(renamed, -1) << "renamed twice";
      renamed = line_number;
    } else if (line.find("rename") != std::string::npos) {
      ADD_FAILURE() << "another rename: " << line;
    }
  }
  ASSERT_NE(renamed, -1) << "no rename of the new records' fresh name over d/r.uns";
  EXPECT_NE(last_write, -1) << "the records were never written";
  EXPECT_LT(last_write, new_file_flushed) << "the new file is not flushed after its last write";
  EXPECT_LT(new_file_flushed, named) << "the new file is not flushed before it has a name";
  EXPECT_LT(named, renamed) << "the new file has no name of its own before the rename";
  EXPECT_GT(folder_flushed, renamed) << "the folder is not flushed after the rename";
}

}  // namespace
}  // namespace delvox::e2e
