// Helpers of the end-to-end tests: runs the built delvox binary as a child
// process with chosen standard streams, controlling terminal, limits and
// user, and collects what it leaves behind, in a fresh directory per test.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace delvox::e2e {

enum class StandardOutput {
  kPipe,           // captured through a pipe
  kClosed,         // no file descriptor 1 at all
  kPath,           // the file or device at RunOptions::stdout_path, emptied
  kExistingPath,   // the file at stdout_path as it is, written from its start
  kReadOnlyPath,   // the file at stdout_path, opened for reading only
  kTerminal,       // a pseudo-terminal in raw mode, captured; never the controlling terminal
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
  // Every child starts a session of its own, so that it has no controlling
  // terminal (/dev/tty does not open) unless one of the next two gives it
  // one: a child of a test run from a shell never asks on the developer's
  // terminal. The controlling terminal is a pseudo-terminal in raw mode (no
  // echo, no line editing, bytes unchanged both ways), its process group in
  // the foreground; what the child writes on it is RunResult::terminal.
  /// Standard input is the controlling terminal, on which these bytes are
  /// typed before the run starts (stdin_closed still closes it).
  std::optional<std::string> terminal_input;
  /// A controlling terminal that is not standard input, on which these bytes
  /// are typed before the run starts; standard input is what the options
  /// above make it. Set this or terminal_input, not both.
  std::optional<std::string> controlling_terminal;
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
  /// What the child and whatever else held its controlling terminal wrote
  /// there, up to the last close; empty when it had none.
  std::string terminal;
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
  /// Sends the signal to the foreground process group of the controlling
  /// terminal, as the terminal sends the SIGINT of a Ctrl-C typed there (its
  /// raw mode leaves a typed Ctrl-C a plain byte): to the child and to what
  /// it runs in the foreground, an editor say. Throws when the child has no
  /// controlling terminal.
  void SignalForeground(int signal);
  /// Types these bytes on the controlling terminal, as a person at it would
  /// while the child runs; throws when the child has no controlling terminal
  /// or has not taken them all within 20 seconds.
  void Type(std::string_view bytes);
  /// Waits until the child has written expected on its controlling terminal
  /// (past the text that the last wait found), until the timeout passes, or
  /// until the child has ended and everything that held the terminal has
  /// closed it; returns all written there so far, which holds expected unless
  /// the wait failed.
  [[nodiscard]] std::string WaitForTerminal(std::string_view expected,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  /// Lets go of our slave of the controlling terminal once the child has
  /// ended; whether we still hold it.
  bool HoldsTerminal();
  /// Waits up to timeout_ms for the controlling terminal, reading what the
  /// child wrote there, and closes our end of it once it has been read to
  /// the end.
  void ReadTerminal(int timeout_ms);

  int pid_ = -1;
  int in_fd_ = -1;
  std::string input_;
  int out_fd_ = -1;
  int err_fd_ = -1;
  // The controlling terminal: its master, and the slave that we hold open
  // until the child has ended, since its master reports EIO whenever no
  // slave is open: between the child's close of one and its open of
  // /dev/tty too.
  int terminal_fd_ = -1;
  int terminal_slave_fd_ = -1;
  std::string terminal_;
  std::size_t waited_ = 0;  // where the last WaitForTerminal found its text ended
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
