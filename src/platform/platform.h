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
/// (GetLastError); on POSIX the few errno values that the report can show are
/// mapped onto its codes (platform_posix.cpp), and every other errno N is
/// kErrnoBase + N, so that none can be mistaken for one of those codes.
/// number is the system's own error number behind it, for its own words
/// (ErrorText).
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
  /// Writes text for a person to read: on Windows a console gets it through
  /// its wide-character call, so that a UTF-8 name shows whatever the
  /// console's code page; everywhere else, and into a file or a pipe, the
  /// bytes as they are (Write). A character cut at the end of one call is
  /// completed by the next.
  virtual TransferResult WriteText(FileHandle file, const void* data, std::size_t size) {
    return Write(file, data, size);
  }

  /// The value of an environment variable; nothing when it is not set
  /// (getenv; Windows: GetEnvironmentVariableA).
  virtual std::optional<std::string> Environment(const std::string& name) = 0;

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
  /// The last modification of the bytes, and the last change of anything
  /// about the file (bytes, mode, owner, links, attributes), in nanoseconds
  /// from the system's epoch (POSIX: mtime and ctime; Windows: LastWriteTime
  /// and ChangeTime in their 100 ns units); only ever compared for equality.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  /// What makes the file itself, whatever its name: the device and inode
  /// (Windows: the volume serial number and the file index).
  std::uint64_t device = 0;
  std::uint64_t file_number = 0;
  /// The mount the file lies in (Linux: statx's mount id, else the device;
  /// Windows: the volume serial number). A file that is a mount of its own
  /// differs from its folder here, and cannot be renamed over.
  std::uint64_t mount = 0;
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

/// What stands at a lock's name that no live session holds and that no
/// session of this user leaves, and so is never taken over.
enum class InTheWay : std::uint8_t {
  kNothing,
  kLink,        // a symbolic link (Windows: a reparse point)
  kNotAFile,    // a folder, a FIFO, a device, ...
  kOtherNames,  // a file with other hard links
  kOtherOwner,  // another user's file
  kNotEmpty,    // a file with bytes in it: a lock holds none
};

struct LockResult {
  FileHandle file = kNoFile;
  Error error;
  /// A live session holds the lock: nothing was created or changed.
  bool held = false;
  /// An empty lock that an ended session left behind was removed, and the
  /// lock made anew.
  bool taken_over = false;
  /// Something else is at the lock's name: it is left exactly as it was.
  InTheWay in_the_way = InTheWay::kNothing;
};

/// A file of the process's own beside another, for content that is to
/// replace it.
struct NewFileResult {
  FileHandle file = kNoFile;
  /// Its name; empty while it has none (POSIX: O_TMPFILE).
  std::string name;
  Error error;
};

/// Whether this user may write a file, and if not, why.
struct WriteAccess {
  /// The file's permissions (or its read-only attribute) keep this user
  /// from writing it: something the user can change.
  bool read_only = false;
  /// Any other refusal, in the system's words: a read-only mount, an
  /// immutable file, a file that cannot be looked at.
  Error error;

  bool Allowed() const { return !read_only && !error; }
};

/// What replacing a file whole takes of the system: a lock beside it that
/// says who edits it, and a new file of the session's own, written, flushed
/// to the disk and moved over the old one. Both are written and closed
/// through the Files of the same system.
class SaveFiles {
 public:
  virtual ~SaveFiles() = default;

  /// The status of the file that name leads to, symbolic links followed
  /// (stat and statx; Windows: CreateFileA with 0 access, then
  /// GetFileInformationByHandle and GetFileInformationByHandleEx). A name
  /// that does not exist gives kMissing and no error.
  virtual StatusResult StatusOf(const std::string& name) = 0;
  /// The status of an open file, whatever its name is now (fstat and statx
  /// with AT_EMPTY_PATH; Windows: GetFileInformationByHandle).
  virtual StatusResult StatusOfOpen(FileHandle file) = 0;
  /// The name of the file that name leads to: while the last component is a
  /// symbolic link, its target (a relative target read from the link's own
  /// folder), at most 40 links deep; name itself when it is no link, and
  /// also when nothing of that name exists (readlink; Windows: the name the
  /// system resolves the file to, GetFinalPathNameByHandleA without its
  /// \\?\, when that is not the name's own entry in its folder; a link
  /// whose target is missing is an error).
  virtual NameResult FinalName(const std::string& name) = 0;
  /// Whether this user may write the file, as a careful editor asks before
  /// it overwrites one (POSIX: access with W_OK for the effective user, and
  /// a write bit in its mode, since root may write any file but still keeps
  /// off one that nobody may write; EACCES is read_only, any other refusal
  /// the error; Windows: the read-only attribute).
  virtual WriteAccess MayWrite(const std::string& name) = 0;

  /// Takes the lock of an editing session: name, a new empty regular file,
  /// this user's, created exclusively and locked for as long as this process
  /// holds it open, so that a second session that tries finds it held. It
  /// is never written, renamed or given away. Whatever is at name, whether
  /// a live session holds it is asked first, of the file itself (a lock
  /// that cannot be had); one that no session holds is taken over only when
  /// it is what a session of this user that ended without removing it
  /// leaves: an empty regular file with one name. It is then removed, while
  /// locked and only while the name still leads to it, and the lock is made
  /// anew: never reused, since someone may still hold it open or have linked
  /// it elsewhere. Anything else of that name is left exactly as it was, and
  /// in_the_way says what it is. POSIX: an unnamed file in the folder
  /// (O_TMPFILE, mode 0644 less the umask), locked with flock (LOCK_EX |
  /// LOCK_NB) and only then linked to name (linkat through /proc/self/fd,
  /// which fails where name exists), so that no session ever finds a live
  /// session's lock unlocked at its name; where the system makes no unnamed
  /// file or has no /proc, open with O_CREAT | O_EXCL | O_NOFOLLOW, flock,
  /// and a second look at the name. Something at name is opened with
  /// O_NOFOLLOW | O_NONBLOCK (for reading, else for writing, which changes
  /// nothing) to ask its lock and look at it. Windows: CreateFileA with
  /// CREATE_NEW and delete access, shared with readers only (another
  /// session's open is a sharing violation, and nobody removes or renames
  /// the name from under it), which the system lifts when the holder ends;
  /// a leftover is opened with delete access, shared with readers only, and
  /// deleted through that handle.
  virtual LockResult TakeLock(const std::string& name) = 0;
  /// Creates a new file of this process's own in folder, for writing only,
  /// with the permission bits mode less the umask, which nobody else can
  /// name: unnamed where the system allows (POSIX: O_TMPFILE, where /proc
  /// lets Publish name it later); otherwise created exclusively under a
  /// short fresh name, ".delvox-edit-" and six random characters (mkostemp;
  /// Windows: CreateFileA with CREATE_NEW, write and delete access, shared
  /// with readers only).
  virtual NewFileResult CreateBeside(const std::string& folder, std::uint32_t mode) = 0;
  /// Whether name (a symbolic link of that name not followed) is at this
  /// moment the file that this process holds open as file: the same device
  /// and file number (lstat and fstat; Windows: the same volume and file
  /// index).
  virtual bool Names(const std::string& name, FileHandle file) = 0;
  /// Creates the file name for writing only, which must not exist yet (a
  /// symbolic link of that name is not followed), with the permission bits
  /// mode less the process's umask (open with O_WRONLY | O_CREAT | O_EXCL |
  /// O_NOFOLLOW | O_CLOEXEC; Windows: CreateFileA with GENERIC_WRITE,
  /// FILE_SHARE_READ and CREATE_NEW).
  virtual OpenResult CreateNew(const std::string& name, std::uint32_t mode) = 0;
  /// Makes an open file empty, its position 0 (ftruncate and lseek;
  /// Windows: SetFilePointerEx and SetEndOfFile).
  virtual Error Empty(FileHandle file) = 0;
  /// Gives the open file everything of the file from that a copy keeps:
  /// owner and group where this user may give them (root: both; anyone
  /// else: a group they belong to), the permission bits exactly, umask or
  /// not, and the extended attributes and access control lists, the same
  /// set as from's (fchown, fchmod, then the xattrs, the ACLs among them;
  /// Windows: the access control list, and the read-only, hidden and system
  /// attributes, which Publish's move would not keep). A refusal of any of
  /// them is an error; an owner or group that this user may not give is no
  /// error, and the caller compares the new file's status with from's.
  virtual Error CopyAttributes(FileHandle file, const std::string& from_name, const FileStatus& from) = 0;
  /// Everything written to file is on the disk when this returns (fsync;
  /// Windows: FlushFileBuffers).
  virtual Error FlushToDisk(FileHandle file) = 0;
  /// Moves file, which CreateBeside made (name: the name it gave, or empty
  /// for none), over to in one step: to is the old file or the new one at
  /// every moment, for every reader and after a crash; file stays open.
  /// POSIX: an unnamed file is first linked under a fresh name as
  /// CreateBeside makes one (linkat through /proc/self/fd); the name is
  /// looked at (it must still be file) right before rename moves it over
  /// to. Windows: a rename through the open handle,
  /// SetFileInformationByHandle with FileRenameInfo, the old file's
  /// attributes and security having come with CopyAttributes; a to that
  /// another program holds open is a sharing violation. A name that is no
  /// longer file is an error, and nothing is moved.
  virtual Error Publish(FileHandle file, const std::string& name, const std::string& to) = 0;
  /// Removes name, which this process holds open as file, only while the
  /// name still leads to that file, looked at right before; a name that
  /// leads elsewhere or nowhere is left as it is, and that is no error
  /// (POSIX: lstat and fstat, then unlink; Windows: a delete through the
  /// handle, FileDispositionInfo, the read-only attribute cleared first).
  virtual Error Remove(FileHandle file, const std::string& name) = 0;
  /// The folder's list of names on the disk, a Publish in it included
  /// (open with O_RDONLY | O_DIRECTORY, fsync, close; Windows, which flushes
  /// no folder: FlushFileBuffers on the file that the last Publish moved,
  /// which writes its metadata, its new name among it).
  virtual Error FlushFolder(const std::string& folder) = 0;
};

/// How a program that the user names runs: Windows has no shell to divide a
/// command line, and a program there divides its own.
enum class CommandStyle {
  kPosix,    // an argument vector; a command line goes through /bin/sh
  kWindows,  // one command line, which the program divides itself
};

struct ProgramRun {
  /// The program could not be started, or, when started is true, its end
  /// could not be waited for (it may have done its work).
  Error error;
  /// How it ended: by itself with an exit status; or ended by a signal
  /// (POSIX), or by an exception (Windows: a status such as 0xC0000005),
  /// status being that signal or exception.
  enum class Ending { kExit, kSignal, kException };
  Ending ending = Ending::kExit;
  int status = 0;
  bool started = false;
};

/// The controlling terminal, which a person types at: the same handle for
/// both on POSIX (/dev/tty), the console's input and output on Windows
/// (CONIN$ and CONOUT$); kNoFile for both when there is none.
struct Terminal {
  FileHandle input = kNoFile;
  FileHandle output = kNoFile;
};

/// What an editing session needs of the system besides files: a private
/// place for the text, the editor, the terminal and the signals that
/// interrupt it.
class EditSession {
 public:
  virtual ~EditSession() = default;

  /// Creates a new folder that only this user may read, list or write, with
  /// a name no other process has taken: prefix and some unique characters,
  /// in the folder for temporary files (TMPDIR, else /tmp; mkdtemp; Windows:
  /// GetTempPathA, then CreateDirectoryA with a unique name, retried while it
  /// exists; its default security gives other users no access). Returns the
  /// new folder's absolute name, whatever TMPDIR holds.
  virtual NameResult MakePrivateFolder(const std::string& prefix) = 0;
  /// Removes a folder that MakePrivateFolder made, with everything in it,
  /// without following a symbolic link inside (unlinkat and rmdir; Windows:
  /// DeleteFileW and RemoveDirectoryW, a link or junction removed as itself,
  /// a read-only entry once its attribute is cleared).
  virtual Error RemoveFolder(const std::string& name) = 0;
  /// Runs a program with the process's standard streams and environment and
  /// waits for it to end. POSIX: words[0] is found through PATH as execvp
  /// finds it, and words are its arguments (posix_spawnp); SIGINT and
  /// SIGQUIT are ignored while it runs, so that the Ctrl-C meant for it does
  /// not end this process. It starts with every signal that was not ignored
  /// when this process started at its default, SIGINT included, and the
  /// ignored ones (nohup, a background job) still ignored. An interruption
  /// (SIGTERM, SIGHUP) noted at any moment of the run, even just before it,
  /// is passed on to it, and the wait (poll on a pidfd, or without one on a
  /// pipe that a SIGCHLD handler writes to, and on the interruptions' pipe)
  /// goes on until it has ended. SIGCHLD is not ignored during the wait
  /// (its default, or that handler), whatever this process started with,
  /// so that the editor's end and status stay this process's to collect
  /// (an editor that ends before that, from a start with SIGCHLD ignored,
  /// is reaped by the system: the wait fails, started is true). Windows:
  /// words[0] is a command line used as it stands, each further word is
  /// added as one more argument in double quotes (the C runtime's rules: backslashes before a
  /// quote doubled), CreateProcessA with handles inherited,
  /// WaitForSingleObject, GetExitCodeProcess; Ctrl-C is the editor's
  /// meanwhile (the console's handler lets it pass, and the editor, which
  /// shares the console, gets its own), Ctrl-Break and the console closing
  /// are noted, the console gives them to the editor too, and the wait goes
  /// on until it has ended.
  /// A program that cannot be started is an error, or, where the system
  /// finds that out only after the start, an exit status of 127, as a shell
  /// gives it.
  virtual ProgramRun RunAndWait(const std::vector<std::string>& words) = 0;
  /// Opens a text to read it once, never waiting at the open: a FIFO
  /// without a writer yet opens at once, and WaitAndRead waits for one
  /// (open with O_NONBLOCK; Windows: OpenForReading, shared with readers
  /// and writers). A folder is refused. Closed through Files::Close.
  virtual OpenResult OpenText(const std::string& name) = 0;
  /// One read of up to size bytes that may wait (a terminal, a pipe, a
  /// FIFO): the one place where a session waits for input, together with
  /// the interruptions, so that one noted at any moment, before the call
  /// or during it, ends the wait at once and the read comes back refused.
  /// Count 0 is the end. POSIX: poll on the file and on a pipe that the
  /// signal handler writes to, then read; Windows: Read, which the console
  /// handler cancels (CancelSynchronousIo) until the session has seen the
  /// interruption.
  virtual TransferResult WaitAndRead(FileHandle file, void* buffer, std::size_t size) = 0;
  /// Opens the controlling terminal for reading and writing (/dev/tty;
  /// Windows: CONIN$ and CONOUT$); kNoFile when the process has none. The
  /// caller closes what it opened through Files::Close.
  virtual Terminal OpenTerminal() = 0;

  /// From now on, an interruption (SIGINT, SIGQUIT, SIGTERM, SIGHUP; Windows: Ctrl-C,
  /// Ctrl-Break and the console closing) no longer ends the process at once:
  /// it is noted, a call that waits (a read of a terminal or a pipe, an open
  /// of a FIFO, the wait for the editor) comes back refused, and
  /// Interruption() tells it, so that the session can put things right and
  /// then end as the signal would have ended it: ExitProcess with 128 + the
  /// signal's number ends the process by that signal (no core file for
  /// SIGQUIT). A signal ignored when the process started stays ignored.
  /// Windows, where nothing is SIGQUIT: the console
  /// calls a handler on a thread of its own; a read of the console or a
  /// pipe is cancelled (CancelSynchronousIo), and for the console closing
  /// the handler waits, since the system ends the process once it returns.
  /// ExitProcess with 128 + the number then ends the process as Ctrl-C ends
  /// a Windows program, with STATUS_CONTROL_C_EXIT (0xC000013A), which cmd
  /// shows as ^C.
  virtual void CatchInterruptions() = 0;
  /// The signal of the first interruption noted since CatchInterruptions
  /// (Windows: 2 for Ctrl-C and the console closing, 21 for Ctrl-Break), or
  /// 0.
  virtual int Interruption() = 0;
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
/// A folder's name and a name in it joined with the system's own separator.
std::string JoinPath(const std::string& folder, const std::string& name);
/// The folder that a file's name is in, as the system reads the name: "."
/// for a bare name, the root with its separator ("/"; Windows: "C:\"),
/// else the name up to its last separator; on Windows also "D:" for the
/// drive-relative "D:r.uns" and "\\?\D:\" for "\\?\D:\r.uns".
std::string FolderOfName(const std::string& name);
/// A name's last component, as the system reads the name: after its last
/// separator; on Windows also after the root, so that the drive-relative
/// "D:r.uns" gives "r.uns", never a name with the drive's colon.
std::string BaseNameOf(const std::string& name);
/// A name for a file that the user's editor opens, made from name: as it
/// stands where the system takes any name; on Windows without the
/// characters that cmd expands in a batch file's arguments (% and !) and
/// short enough for any folder of temporary files.
std::string EditableFileName(const std::string& name);
/// The setting that names the folder for temporary files, for messages:
/// "TMPDIR", or "TMP or TEMP" on Windows.
std::string_view TemporaryFolderSetting();
/// How the system runs a program that the user names.
CommandStyle NativeCommandStyle();

}  // namespace delvox::platform
