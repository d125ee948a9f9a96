// The end-to-end cases as data: the tables tests/e2e/*.cases, read by one
// runner (cases_test.cpp) on Linux and by the same runner driving the Windows
// build under Wine. A case is added in one place and runs wherever it applies.
//
// Each case runs in a fresh folder, removed afterwards. With the environment
// variable DELVOX_KEEP_FAILED=1 the folder of a case that fails is kept, and
// its path printed ("[ KEPT     ] ..."), to look at what the run left there:
//   DELVOX_KEEP_FAILED=1 DELVOX_BINARY=build/dev/delvox build/dev/delvox_e2e_tests
// The procedures (the other *_test.cpp files here) keep theirs the same way.
//
// A table is a list of cases. "case NAME" starts one (letters and digits);
// its lines follow, indented, one key each; # starts a comment line.
//
//   why TEXT                 what the case shows (printed when it fails or is skipped)
//   only linux|windows WHY   where it applies, and why; Windows: the .exe under Wine
//   file NAME VALUE [size N] a file before the run (extended with zeros to N bytes)
//   dir NAME                 a folder before the run
//   link NAME TARGET         a hard link to TARGET; symlink NAME TARGET: a symbolic one
//   mode NAME OCTAL          permissions; they mean something only with "as nobody"
//   as nobody                run as the user nobody (the tests run as root)
//   stdin VALUE              these bytes through a pipe (default: /dev/null)
//   stdin-from KIND [NAME]   closed, file NAME, or tty: the controlling terminal
//   tty VALUE                a controlling terminal, which /dev/tty opens (by
//                            default the run has none): a pseudo-terminal in
//                            raw mode, VALUE typed on it before the run starts
//                            (tty "" for nothing); standard input only with
//                            stdin-from tty, which gives a tty of its own
//   stdout-to KIND [NAME]    pipe (the default), terminal (a pseudo-terminal of
//                            its own, never the tty), closed, broken-pipe,
//                            file NAME (emptied), existing NAME (as it is),
//                            append NAME (>>), read-write NAME (1<>),
//                            read-only NAME, device PATH
//   stderr-to KIND [NAME]    pipe (the default), stdout (2>&1), closed,
//                            file NAME (emptied), append NAME, device PATH
//   limit file-size N        RLIMIT_FSIZE in bytes
//   env NAME VALUE           an environment variable for the run (EDITOR, TMPDIR)
//   run PROGRAM ARG...       delvox, delvox-text, delvox-check or delvox-edit, and
//                            its arguments
//   raw LINE                 delvox with LINE as its command line, as it stands,
//                            through cmd.exe (Windows only)
//   status N                 the exit status (default 0)
//   stdout VALUE             standard output (default: nothing)
//   stderr VALUE             standard error (default: nothing)
//   tty-shows VALUE          everything written on the tty, byte for byte as
//                            stdout (default, for a case with a tty: nothing)
//   after NAME VALUE|absent  a file afterwards; files not named keep their bytes,
//                            and nothing that the case does not name may appear
//   KEY.linux, KEY.windows   status, stdout, stderr, tty-shows or after on one
//                            system only
//
// A Windows program has no /dev/tty: a case with a tty says "only linux" and
// why (the runner under Wine would still hand the tty to Wine).
//
// A VALUE is pieces joined by "+": a word, a "string" (escapes \r \n \t \0
// \\ \" \xHH), records(N ...) (4-byte little-endian records), repeat(N VALUE),
// native(VALUE) (each LF the system's line end: CR LF on Windows), and
// report(KIND VALUE): the failure report of KIND with that message, its
// address and the program's file name left open.
//
// The programs' long texts are named, not copied, and come from the programs
// themselves, so that an edit of the help or a new version changes no table:
//   help(PROGRAM)     what delvox-text, delvox-check or delvox-edit prints for --help: its
//                     usage line, an empty line and its help, as native(...)
//   version(PROGRAM)  what it prints for --version, with the project's
//                     version, as native(...)
//   banner            delvox's banner, three lines each ended by CR LF
//                     ("banner" in quotes is the word)
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace delvox::e2e {

enum class TargetSystem { kLinux, kWindows };

/// Expected bytes: literal pieces, and failure reports whose address (and, on
/// Windows, the program's file name) vary from build to build.
class Expected {
 public:
  void AddLiteral(const std::string& bytes);
  /// Text whose LFs stand for the system's line end (CR LF on Windows).
  void AddNative(const std::string& text);
  void AddReport(const std::string& kind, const std::string& message);

  /// program: the name the report names, without ".exe".
  bool Matches(const std::string& actual, const std::string& program, TargetSystem system) const;
  /// The bytes, when they are the same on every system (no report, no
  /// native text).
  std::optional<std::string> Literal() const;
  /// The bytes, with a report shown as report(kind "message").
  std::string Describe() const;

 private:
  struct Piece {
    enum Kind { kLiteral, kNative, kReport } kind;
    std::string text;  // the bytes, or the report's kind
    std::string message;
  };
  std::vector<Piece> pieces_;
};

/// A value that may differ between the systems (key.linux, key.windows).
template <typename T>
struct PerSystem {
  std::optional<T> both;
  std::optional<T> linux_only;
  std::optional<T> windows_only;

  const std::optional<T>& For(TargetSystem system) const {
    const std::optional<T>& own = system == TargetSystem::kWindows ? windows_only : linux_only;
    return own ? own : both;
  }
};

/// Something in the case's folder before the run.
struct Preparation {
  enum Kind { kFile, kDirectory, kHardLink, kSymbolicLink, kMode } kind;
  std::string name;
  std::string bytes;  // a file's content, a link's target
  unsigned mode = 0;
  long size = -1;  // a file extended (sparsely) to this size
};

struct Case {
  std::string name;
  std::string why;
  int line = 0;
  /// Set when the table could not be read; the case then only reports it.
  std::string error;

  std::optional<TargetSystem> only;
  std::string only_because;
  std::vector<Preparation> setup;
  bool as_nobody = false;
  std::optional<std::string> standard_input;
  /// "" (a pipe or /dev/null), closed, file, tty
  std::string standard_input_from;
  std::string standard_input_name;
  /// pipe, terminal, closed, broken-pipe, file, existing, append, read-write,
  /// read-only, device
  std::string standard_output = "pipe";
  std::string standard_output_name;
  /// pipe, stdout, closed, file, append, device
  std::string standard_error = "pipe";
  std::string standard_error_name;
  /// The controlling terminal's typed-ahead bytes; nothing: the run has no
  /// controlling terminal.
  std::optional<std::string> tty;
  long file_size_limit = -1;
  /// NAME=VALUE, added to the run's environment.
  std::vector<std::string> environment;

  std::string program;
  std::vector<std::string> arguments;
  /// The whole command line after the program's name, handed to cmd.exe as it
  /// stands (Windows only).
  std::optional<std::string> raw_command_line;

  PerSystem<int> status;
  PerSystem<Expected> out;
  PerSystem<Expected> err;
  /// Everything written on the controlling terminal; nothing: empty.
  PerSystem<Expected> tty_shows;
  /// Files afterwards; an empty optional: the file must not exist.
  std::map<std::string, PerSystem<std::optional<Expected>>> after;
};

/// Every case of the table files in order. A table that cannot be read gives
/// one case that carries the error.
std::vector<Case> ReadCaseTables(const std::vector<std::string>& paths);

}  // namespace delvox::e2e
