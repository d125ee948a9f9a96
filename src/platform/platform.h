// The operating system as Delvox uses it: files, standard streams, the command
// line and the end of the process. One implementation per operating system
// (platform_posix.cpp, ...); everything above this header is portable, and tests
// substitute their own System to make any call fail or come back short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace delvox::platform {

/// An open file. Its value means something only to the System that issued it.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

/// A refused call, or none. code is what EInOutError carries and the failure
/// report shows (error_codes.h): on Windows the system's own number
/// (GetLastError); on POSIX the errno values whose meaning matches a code of
/// the report are mapped onto it (ENOENT -> 2, EACCES -> 5, ENOSPC -> 101,
/// ...), and every other errno N is kErrnoBase + N, so that none can be
/// mistaken for one of those codes (EIO is 1005, not 5). number is the
/// system's own error number behind it, for its own words (ErrorText).
struct Error {
  int code = 0;
  int number = 0;

  explicit operator bool() const { return code != 0; }
};
inline constexpr int kErrnoBase = 1000;

struct OpenResult {
  FileHandle file = kNoFile;
  Error error;
};

struct TransferResult {
  std::size_t count = 0;
  Error error;
};

/// Who else may write a file while it is open for reading.
enum class ReadSharing {
  kReadersOnly,        // nobody may open it for writing meanwhile: a source text
  kReadersAndWriters,  // others may go on writing it: a file that is only looked at
};

/// Which standard streams lead to a file.
struct StandardStreams {
  bool output = false;
  bool error = false;
};

enum class DeviceType {
  kUnknown,    // the system cannot tell, or there is no device
  kCharacter,  // a console, a terminal or another character device
  kOther,      // a disk file, a pipe, ...
};

/// The files that the readers and writers use, and nothing else of the
/// system: a seam only as wide as they need, so that a test or a benchmark
/// stands in for it with these five calls.
class Files {
 public:
  virtual ~Files() = default;

  /// Opens an existing file for reading only. With kReadersOnly, nobody may
  /// open it for writing while it is open (the same file under any of its
  /// names). A directory is refused.
  virtual OpenResult OpenForReading(const std::string& name, ReadSharing sharing) = 0;
  /// Opens a file for writing only, shared with other readers and writers;
  /// creates it or empties an existing regular file (a pipe or a device is
  /// written as it is). Refused, with nothing created or emptied, when the
  /// file is open through OpenForReading with kReadersOnly.
  virtual OpenResult CreateAlways(const std::string& name) = 0;
  /// One synchronous read of up to size bytes; count 0 is the physical end
  /// (a broken pipe counts as the end too).
  virtual TransferResult Read(FileHandle file, void* buffer, std::size_t size) = 0;
  /// One synchronous write at the current position.
  virtual TransferResult Write(FileHandle file, const void* data, std::size_t size) = 0;
  /// The handle is gone whatever the answer.
  virtual Error Close(FileHandle file) = 0;
};

/// The rest of the operating system: the command line, the standard streams,
/// the words for an error, the program's own name and the end of the process.
class System : public Files {
 public:
  /// Arguments 1, 2, ... of the command line in order; empty ones are dropped.
  virtual std::vector<std::string> Arguments() = 0;

  /// kNoFile when the process has no usable standard input / output / error.
  /// A stream that was closed when the program started stays closed: no file
  /// the program opens ever takes its place.
  virtual FileHandle StandardInput() = 0;
  virtual FileHandle StandardOutput() = 0;
  virtual FileHandle StandardError() = 0;
  virtual DeviceType DeviceTypeOf(FileHandle file) = 0;
  /// The standard output and error that lead to the same regular file or the
  /// same pipe as file, however each was opened; never a device. A stream is
  /// taken for another file only when no way the system offers can tell.
  virtual StandardStreams StandardStreamsLeadingTo(FileHandle file) = 0;
  /// The same for the file of that name, where it exists, for a file that
  /// could not be opened (held by another program, or not readable).
  virtual StandardStreams StandardStreamsLeadingTo(const std::string& name) = 0;

  /// The system's own words for an error, as its tools show them ("No such
  /// file or directory").
  virtual std::string ErrorText(Error error) = 0;
  /// Whether a refused write means that the reader of a pipe has gone.
  virtual bool IsBrokenPipe(Error error) = 0;

  /// The running program's file name: the last component of its path.
  virtual std::string ProgramFileName() = 0;
  /// The offset of a code address from the start of the program's loaded
  /// image (what addr2line and a map file understand).
  virtual std::uintptr_t OffsetInImage(const void* address) = 0;
  /// Converts text in place from the program's character set to the
  /// console's (a no-op where both are the same).
  virtual void ToConsoleCharset(std::string& text) = 0;

  /// Ends the process with the status; the system releases every open file.
  [[noreturn]] void ExitProcess(int status) {
    EndProcess(status);
    std::abort();  // EndProcess never returns; this only tells the compiler so
  }

 protected:
  /// Must not return (a test double may throw).
  virtual void EndProcess(int status) = 0;
};

/// What a name leads to, symbolic links followed.
enum class FileType : std::uint8_t {
  kMissing,    // nothing of that name
  kRegular,    // a regular file
  kDirectory,  // a folder
  kOther,      // a FIFO, a device, a socket, ...
};

/// A file's status as a save compares and copies it.
struct FileStatus {
  FileType type = FileType::kMissing;
  std::uint64_t size = 0;
  /// The last modification, in nanoseconds from the system's epoch (Windows:
  /// the FILETIME in its 100 ns units); only ever compared for equality.
  std::int64_t modified = 0;
  /// What makes the file itself, whatever its name: the device and inode
  /// (Windows: the volume serial number and the file index).
  std::uint64_t device = 0;
  std::uint64_t file_number = 0;
  /// The permission bits, 07777 (Windows: 0444 when read-only, else 0666).
  std::uint32_t mode = 0;
  /// Owner and group (Windows: 0).
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  /// How many names the file has (hard links).
  std::uint64_t links = 0;
};

struct StatusResult {
  FileStatus status;
  Error error;  // a refusal; a missing file is no error but kMissing
};

struct NameResult {
  std::string name;
  Error error;
};

/// What replacing a file whole takes of the system: a new file beside it,
/// written, flushed to the disk and moved over the old one. The new file is
/// written, read and closed through the Files of the same system.
class SaveFiles {
 public:
  virtual ~SaveFiles() = default;

  /// The status of the file that name leads to, symbolic links followed
  /// (stat; Windows: GetFileAttributesExA for the type, size, time and
  /// read-only flag, then CreateFileA with 0 access and
  /// GetFileInformationByHandle for the volume serial, file index and link
  /// count). A name that does not exist gives kMissing and no error.
  virtual StatusResult StatusOf(const std::string& name) = 0;
  /// The name of the file that name leads to: while the last component is a
  /// symbolic link, its target (a relative target read from the link's own
  /// folder), at most 40 links deep; name itself when it is no link, and
  /// also when nothing of that name exists (readlink; Windows: name as it
  /// stands).
  virtual NameResult FinalName(const std::string& name) = 0;
  /// Whether this process may create and remove files in folder, for the
  /// user it runs as (faccessat with W_OK | X_OK and AT_EACCESS; Windows:
  /// create a uniquely named file there with CREATE_NEW and
  /// FILE_FLAG_DELETE_ON_CLOSE, and close it).
  virtual bool MayCreateIn(const std::string& folder) = 0;
  /// Creates the file name for writing only, which must not exist yet (a
  /// symbolic link of that name is not followed), with the permission bits
  /// mode less the process's umask (open with O_WRONLY | O_CREAT | O_EXCL |
  /// O_NOFOLLOW | O_CLOEXEC; Windows: CreateFileA with GENERIC_WRITE,
  /// FILE_SHARE_READ, CREATE_NEW, and mode's owner write bit clear means
  /// FILE_ATTRIBUTE_READONLY).
  virtual OpenResult CreateNew(const std::string& name, std::uint32_t mode) = 0;
  /// Gives the open file from's permission bits exactly, umask or not, and,
  /// when the process may (as root), from's owner and group (fchown, then
  /// fchmod, since a change of owner clears the set-id bits; Windows:
  /// nothing to do, the read-only flag came with CreateNew).
  virtual Error CopyModeAndOwner(FileHandle file, const FileStatus& from) = 0;
  /// Everything written to file is on the disk when this returns (fsync;
  /// Windows: FlushFileBuffers).
  virtual Error FlushToDisk(FileHandle file) = 0;
  /// Moves from over to in one step: to is the old file or the new one at
  /// every moment, for every reader and after a crash (rename; Windows:
  /// MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
  virtual Error Replace(const std::string& from, const std::string& to) = 0;
  /// Removes a file (unlink; Windows: DeleteFileA).
  virtual Error Remove(const std::string& name) = 0;
  /// The folder's list of names on the disk, a Replace in it included
  /// (open with O_RDONLY | O_DIRECTORY, fsync, close; Windows: nothing to
  /// do, MOVEFILE_WRITE_THROUGH did it).
  virtual Error FlushFolder(const std::string& folder) = 0;
};

/// How a program that the user names runs: Windows has no shell to divide a
/// command line, and a program there divides its own.
enum class CommandStyle {
  kPosix,    // an argument vector; a command line goes through /bin/sh
  kWindows,  // one command line, which the program divides itself
};

struct ProgramRun {
  Error error;  // the program could not be started
  /// It ended by itself, with status; else a signal (or, on Windows, an
  /// exception) ended it, and status is that signal.
  bool exited = false;
  int status = 0;
};

/// What an editing session needs of the system besides files: the user's
/// settings, a private place for the text, the editor and the terminal.
class EditSession {
 public:
  virtual ~EditSession() = default;

  /// The value of an environment variable; nothing when it is not set
  /// (getenv; Windows: GetEnvironmentVariableA).
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  /// Creates a new folder that only this user may read, list or write, with
  /// a name no other process has taken: prefix and some unique characters,
  /// in the folder for temporary files (TMPDIR, else /tmp; mkdtemp; Windows:
  /// GetTempPathA, then CreateDirectoryA with a unique name, retried while it
  /// exists; its default security gives other users no access). Returns the
  /// new folder's name.
  virtual NameResult MakePrivateFolder(const std::string& prefix) = 0;
  /// Removes an empty folder (rmdir; Windows: RemoveDirectoryA).
  virtual Error RemoveFolder(const std::string& name) = 0;
  /// Runs a program with the process's standard streams and environment and
  /// waits for it to end. POSIX: words[0] is found through PATH as execvp
  /// finds it, and words are its arguments (posix_spawnp); SIGINT and
  /// SIGQUIT are ignored while it runs, so that the Ctrl-C meant for it does
  /// not end this process, and it starts with every signal at its default.
  /// Windows: words[0] is a command line used as it stands, each further word
  /// is added as one more argument in double quotes (the C runtime's rules:
  /// backslashes before a quote doubled), CreateProcessA with handles
  /// inherited, WaitForSingleObject, GetExitCodeProcess; Ctrl-C is ignored
  /// meanwhile (SetConsoleCtrlHandler(NULL, TRUE), then FALSE). A program
  /// that cannot be started is an error, or, where the system finds that out
  /// only after the start, an exit status of 127, as a shell gives it.
  virtual ProgramRun RunAndWait(const std::vector<std::string>& words) = 0;
  /// Whether file is a terminal that a person types at (isatty; Windows:
  /// GetConsoleMode succeeds).
  virtual bool IsTerminal(FileHandle file) = 0;
};

/// Prepares the process (standard descriptors, signals, ...) once and returns
/// the real operating system. argc/argv are what main() received.
System& StartRealSystem(int argc, char** argv);

/// The real system's save calls and editing session; their handles are those
/// of StartRealSystem's Files.
SaveFiles& RealSaveFiles();
EditSession& RealEditSession();

/// The line end of the system's text files: LF, or CR LF on Windows.
std::string_view NativeLineEnd();
/// The bytes that separate the components of a path: "/", or "\\/" on
/// Windows.
std::string_view PathSeparators();
/// How the system runs a program that the user names.
CommandStyle NativeCommandStyle();

}  // namespace delvox::platform
