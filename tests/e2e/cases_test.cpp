// Runs every case of the end-to-end tables against the built programs, each in
// a fresh folder: on Linux directly, and, with DELVOX_WRAPPER set, the Windows
// build under Wine. Every case checks every byte of the files in its folder,
// standard output, standard error, its controlling terminal (when it has one)
// and the exit status; a file it does not name must be left as it was, and
// nothing else may appear. The folder is removed afterwards, except that of a
// failing case when DELVOX_KEEP_FAILED=1 is set: its path is printed, to look
// at what the run left (under Wine, the Windows name too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "case_table.h"
#include "process.h"

namespace delvox::e2e {

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

namespace {

namespace fs = std::filesystem;

TargetSystem Target() {
  return ProgramBinary("delvox").ends_with(".exe") ? TargetSystem::kWindows : TargetSystem::kLinux;
}

std::vector<Case> AllCases() {
  const char* folder = std::getenv("DELVOX_CASES");
  const fs::path tables = folder != nullptr ? folder : DELVOX_CASES_DIR;
  std::vector<std::string> paths;
  std::error_code missing;
  for (const fs::directory_entry& entry : fs::directory_iterator(tables, missing)) {
    if (entry.path().extension() == ".cases") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    Case broken;
    broken.name = "TableIsReadable";
    broken.error = "no *.cases file in " + tables.string();
    return {broken};
  }
  return ReadCaseTables(paths);
}

/// How Wine names a Linux path: drive Z: is the root.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

/// Every entry below root, as paths relative to it; links are not followed.
std::set<std::string> Entries(const fs::path& root) {
  std::set<std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).generic_string());
  }
  return entries;
}

/// name and every folder above it.
void AddWithParents(std::set<std::string>& entries, const std::string& name) {
  for (fs::path path = name; !path.empty(); path = path.parent_path()) entries.insert(path.generic_string());
}

class Table : public ::testing::TestWithParam<Case> {};

TEST_P(Table, Case) {
  const Case& c = GetParam();
  ASSERT_TRUE(c.error.empty()) << c.error;
  const TargetSystem system = Target();
  if (c.only && *c.only != system) {
    GTEST_SKIP() << (*c.only == TargetSystem::kWindows ? "Windows only" : "Linux only") << " (" << c.only_because
                 << "): " << c.why;
  }
  if (c.as_nobody && geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody: " << c.why;
  SCOPED_TRACE("case " + c.name + " (line " + std::to_string(c.line) + "): " + c.why);

  Sandbox sandbox;
  std::map<std::string, std::string> unchanged;  // files that must keep their bytes
  std::set<std::string> allowed;                 // what the folder may hold afterwards
  for (const Preparation& setup : c.setup) {
    const fs::path path = sandbox / setup.name;
    AddWithParents(allowed, setup.name);
    switch (setup.kind) {
      case Preparation::kFile:
        fs::create_directories(path.parent_path());
        WriteFile(path, setup.bytes);
        if (setup.size >= 0) {
          fs::resize_file(path, static_cast<std::uintmax_t>(setup.size));  // sparse: costs no disk
        } else {
          unchanged[setup.name] = setup.bytes;
        }
        break;
      case Preparation::kDirectory:
        fs::create_directories(path);
        break;
      case Preparation::kHardLink:
        fs::create_hard_link(sandbox / setup.bytes, path);
        break;
      case Preparation::kSymbolicLink:
        fs::create_symlink(setup.bytes, path);
        break;
      case Preparation::kMode:
        fs::permissions(path, static_cast<fs::perms>(setup.mode));
        break;
    }
  }

  RunOptions options = sandbox.Options(c.arguments);
  options.program = c.program;
  options.standard_input = c.standard_input;
  options.file_size_limit = c.file_size_limit;
  options.as_nobody = c.as_nobody;
  options.environment = c.environment;
  if (system == TargetSystem::kWindows) {
    // TMPDIR means nothing to a Windows program, and Wine itself would make
    // its own files in a relative one.
    std::erase_if(options.environment, [](const std::string& variable) { return variable.starts_with("TMPDIR="); });
    // The programs of the tests (tests/e2e/windows), such as the editor of
    // the delvox-edit cases, are found by name: Wine adds WINEPATH to PATH.
    options.environment.push_back("WINEPATH=" + WindowsPath(fs::path(ProgramBinary("delvox")).parent_path().string()));
  }
  if (c.raw_command_line) {
    // cmd.exe hands the line to the program as it stands, whereas Wine builds
    // a command line from Linux arguments by its own quoting rules.
    WriteFile(sandbox / "run.bat",
              "@\"" + WindowsPath(ProgramBinary(c.program)) + "\" " + *c.raw_command_line + "\r\n");
    allowed.insert("run.bat");
    options.command = {"cmd", "/c", "run.bat"};
    options.environment.push_back("DELVOX_WINE_PROGRAM=" + fs::path(ProgramBinary(c.program)).filename().string());
  }
  const std::string& stdout_to = c.standard_output;
  if (stdout_to == "terminal") {
    options.standard_output = StandardOutput::kTerminal;
  } else if (stdout_to == "closed") {
    options.standard_output = StandardOutput::kClosed;
  } else if (stdout_to == "broken-pipe") {
    options.standard_output = StandardOutput::kBrokenPipe;
  } else if (stdout_to == "device") {
    options.standard_output = StandardOutput::kPath;
    options.stdout_path = c.standard_output_name;
  } else if (stdout_to != "pipe") {
    options.standard_output = stdout_to == "file"         ? StandardOutput::kPath
                              : stdout_to == "existing"   ? StandardOutput::kExistingPath
                              : stdout_to == "append"     ? StandardOutput::kAppendPath
                              : stdout_to == "read-write" ? StandardOutput::kReadWritePath
                                                          : StandardOutput::kReadOnlyPath;
    options.stdout_path = (sandbox / c.standard_output_name).string();
    AddWithParents(allowed, c.standard_output_name);
  }
  const std::string& stderr_to = c.standard_error;
  if (stderr_to == "stdout") {
    options.standard_error = StandardError::kSameAsOutput;
  } else if (stderr_to == "closed") {
    options.standard_error = StandardError::kClosed;
  } else if (stderr_to == "device") {
    options.standard_error = StandardError::kPath;
    options.stderr_path = c.standard_error_name;
  } else if (stderr_to != "pipe") {
    options.standard_error = stderr_to == "file" ? StandardError::kPath : StandardError::kAppendPath;
    options.stderr_path = (sandbox / c.standard_error_name).string();
    AddWithParents(allowed, c.standard_error_name);
  }
  // The Wine wrapper takes its own trace out of standard error, which it can
  // do only while standard error is a stream of its own.
  if (stderr_to != "pipe") options.environment.push_back("DELVOX_WINE_KEEP_STDERR=1");
  if (c.standard_input_from == "closed") {
    options.stdin_closed = true;
  } else if (c.standard_input_from == "file") {
    options.stdin_path = (sandbox / c.standard_input_name).string();
  }
  if (c.standard_input_from == "tty") {
    options.terminal_input = c.tty;
  } else {
    options.controlling_terminal = c.tty;
  }

  const RunResult result = RunDelvox(options);

  EXPECT_EQ(result.signal, 0) << "killed by a signal";
  EXPECT_EQ(result.exit_status, c.status.For(system).value_or(0));
  const Expected nothing;
  const Expected& out = c.out.For(system) ? *c.out.For(system) : nothing;
  const Expected& err = c.err.For(system) ? *c.err.For(system) : nothing;
  EXPECT_TRUE(out.Matches(result.out, c.program, system))
      << "standard output: " << test::Visible(result.out) << "\n expected: " << out.Describe();
  EXPECT_TRUE(err.Matches(result.err, c.program, system))
      << "standard error: " << test::Visible(result.err) << "\n expected: " << err.Describe();
  const Expected& tty = c.tty_shows.For(system) ? *c.tty_shows.For(system) : nothing;
  EXPECT_TRUE(tty.Matches(result.terminal, c.program, system))
      << "the tty shows: " << test::Visible(result.terminal) << "\n expected: " << tty.Describe();

  for (const auto& [name, per_system] : c.after) {
    const std::optional<std::optional<Expected>>& after = per_system.For(system);
    if (!after) continue;
    unchanged.erase(name);
    const fs::path path = sandbox / name;
    if (!*after) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << name << " must not exist";
      continue;
    }
    AddWithParents(allowed, name);
    ASSERT_TRUE(fs::exists(path)) << name << " must exist";
    const std::string bytes = ReadFile(path);
    EXPECT_TRUE((*after)->Matches(bytes, c.program, system))
        << name << ": " << test::Visible(bytes) << "\n expected: " << (*after)->Describe();
  }
  for (const auto& [name, bytes] : unchanged) {
    EXPECT_EQ(test::Visible(ReadFile(sandbox / name)), test::Visible(bytes)) << name << " must be unchanged";
  }
  for (const std::string& entry : Entries(sandbox.path())) {
    EXPECT_TRUE(allowed.contains(entry)) << entry << " appeared, which the case does not name";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Table, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace delvox::e2e
