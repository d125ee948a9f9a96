// Helpers of the end-to-end tests: runs the built delvox binary as a child
// process with chosen standard streams, limits and user, and collects what it
// leaves behind, in a fresh directory per test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace delvox::e2e {

enum class StandardOutput {
  kPipe,           // captured through a pipe
  kClosed,         // no file descriptor 1 at all
  kPath,           // the file or device at RunOptions::stdout_path, emptied
  kExistingPath,   // the file at stdout_path as it is, written from its start
  kReadOnlyPath,   // the file at stdout_path, opened for reading only
  kTerminal,       // a pseudo-terminal in raw mode, captured
  kBrokenPipe,     // a pipe whose reader has already gone
  kAppendPath,     // the file at stdout_path, appended to (>>)
  kReadWritePath,  // the file at stdout_path, opened for reading and writing (1<>)
};

enum class StandardError {
  kPipe,          // captured through a pipe
  kSameAsOutput,  // 2>&1: whatever standard output is
  kClosed,        // no file descriptor 2 at all
  kPath,          // the file or device at RunOptions::stderr_path, emptied
  kAppendPath,    // the file at stderr_path, appended to
};

struct RunOptions {
  std::string program = "delvox";      // or delvox-text, delvox-check
  std::vector<std::string> arguments;  // after the program's name
  /// Runs this instead of the program (through the wrapper, if any).
  std::vector<std::string> command;
  std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
  std::string directory;                 // working directory
  /// Bytes fed through a pipe; nothing: standard input is /dev/null, or
  /// stdin_path when set.
  std::optional<std::string> standard_input;
  std::string stdin_path;
  bool stdin_closed = false;
  /// Standard input is a pseudo-terminal in raw mode, on which these bytes
  /// are typed before the run starts; nothing: it is not.
  std::optional<std::string> terminal_input;
  StandardOutput standard_output = StandardOutput::kPipe;
  std::string stdout_path;
  StandardError standard_error = StandardError::kPipe;
  std::string stderr_path;
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
  long address_space_limit = -1;  // RLIMIT_AS in bytes, -1 for none
  long data_limit = -1;           // RLIMIT_DATA in bytes, -1 for none
  bool as_nobody = false;
  /// Runs this program instead of delvox, delvox's arguments following
  /// (for tools such as strace); empty for none.
  std::vector<std::string> tracer;
};

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

/// The binary of program, absolute: delvox is DELVOX_BINARY; delvox-text is
/// DELVOX_TEXT_BINARY and delvox-check DELVOX_CHECK_BINARY, or else the one
/// beside DELVOX_BINARY.
std::string ProgramBinary(const std::string& program);
/// The command that runs a binary: DELVOX_WRAPPER (for example wine, split at
/// spaces), if set.
std::vector<std::string> Wrapper();
bool HasWrapper();

/// A started run; Finish() collects its output and waits for it.
class Child {
 public:
  explicit Child(const RunOptions& options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  RunResult Finish();
  bool Running();
  /// Reads count bytes of a piped standard output, or what came before it
  /// closed or before a few seconds passed.
  std::string ReadStandardOutput(std::size_t count);
  /// Closes our end of a piped standard output, as a reader that leaves.
  void CloseStandardOutput();
  /// Sends the signal (for example SIGKILL) to the running child; Finish()
  /// then collects what it left.
  void Signal(int signal);

 private:
  int pid_ = -1;
  int in_fd_ = -1;
  std::string input_;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int terminal_in_fd_ = -1;
};

RunResult RunDelvox(const RunOptions& options);

/// A fresh directory per test, open to every user (for the runs as nobody),
/// removed with everything in it at the end; with DELVOX_KEEP_FAILED set (and
/// not 0), kept when the test has failed, its path printed.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
  const std::filesystem::path& path() const { return directory_.path(); }
  /// Options for a run with these arguments in this directory.
  RunOptions Options(std::vector<std::string> arguments) const;

 private:
  test::TempDir directory_;
};

// The file and record helpers of the unit tests serve here too.
using test::Records;

inline std::string ReadFile(const std::filesystem::path& path) { return test::ReadWholeFile(path.string()); }
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  test::WriteWholeFile(path.string(), bytes);
}

}  // namespace delvox::e2e
