// Two files with the same number on two file systems are two files: a fresh
// tmpfs numbers its first file alike, and Wine knows the volume of neither
// (nor of a standard stream that leads to one). Their different sizes tell
// them apart.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

/// A fresh tmpfs of that size on each folder, taken away at the end.
class Mounts {
 public:
  /// false when the system does not let the test mount.
  bool Add(const fs::path& folder, const std::string& size) {
    fs::create_directory(folder);
    if (mount("delvox-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    folders_.push_back(folder);
    return true;
  }
  ~Mounts() {
    for (const fs::path& folder : folders_) umount2(folder.c_str(), MNT_DETACH);
  }

 private:
  std::vector<fs::path> folders_;
};

ino_t FileNumber(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(FileIdentity, SameNumberOnTwoFileSystemsIsTwoFiles) {
  Sandbox sandbox;
  Mounts mounts;
  if (!mounts.Add(sandbox / "a", "1m") || !mounts.Add(sandbox / "b", "2m")) {
    GTEST_SKIP() << "the system does not let the test mount a tmpfs";
  }
  const std::string line_end = ProgramBinary("delvox").ends_with(".exe") ? "\r\n" : "\n";
  struct {
    const char* shell;
    std::string program;
    std::string input;  // a/input's bytes
    std::vector<std::string> arguments;
    int status;
    std::string output;  // b/output's bytes afterwards
  } const cases[] = {
      {"delvox-text a/input > b/output",
       "delvox-text",
       Records({1, 3}),
       {"a/input"},
       0,
       "1" + line_end + "2" + line_end},
      {"delvox-check a/input > b/output",
       "delvox-check",
       "1\ny\n",
       {"a/input"},
       1,
       "a/input:2:1: error: 'y' is not a number: 'y' cannot begin a number" + line_end +
           "a/input: delvox stops at line 2 and keeps 1 record; 1 line fails in all" + line_end},
      {"delvox a/input out.uns > b/output", "delvox", "1\nx\n", {"a/input", "out.uns"}, 0, kError},
  };
  for (const auto& c : cases) {
    WriteFile(sandbox / "a" / "input", c.input);
    WriteFile(sandbox / "b" / "output", "");
    if (FileNumber(sandbox / "a" / "input") != FileNumber(sandbox / "b" / "output")) {
      GTEST_SKIP() << "this system numbers the files of two fresh tmpfs differently";
    }
    RunOptions options = sandbox.Options(c.arguments);
    options.program = c.program;
    options.standard_output = StandardOutput::kExistingPath;
    options.stdout_path = (sandbox / "b" / "output").string();
    const RunResult result = RunDelvox(options);
    EXPECT_EQ(result.exit_status, c.status) << c.shell;
    EXPECT_EQ(result.err, "") << c.shell;
    EXPECT_EQ(ReadFile(sandbox / "b" / "output"), c.output) << c.shell;
    EXPECT_EQ(ReadFile(sandbox / "a" / "input"), c.input) << c.shell;
    fs::remove(sandbox / "out.uns");
  }
}

}  // namespace
}  // namespace delvox::e2e
