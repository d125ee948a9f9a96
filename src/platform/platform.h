// The operating system as Delvox uses it: files, standard streams, the command
// line and the end of the process. One implementation per operating system
// (platform_posix.cpp, ...); everything above this header is portable, and tests
// substitute their own System to make any call fail or come back short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

/// Prepares the process (standard descriptors, signals, ...) once and returns
/// the real operating system. argc/argv are what main() received.
System& StartRealSystem(int argc, char** argv);

/// The line end of the system's text files: LF, or CR LF on Windows.
std::string_view NativeLineEnd();

}  // namespace delvox::platform
