// The platform layer on POSIX systems (Linux first), its system: open, read,
// write and close with exactly the rules that the programs' file model needs
// (no share modes here: the rule that no writer may open a source while it is
// read is kept for this process), the command line, the environment, the
// system's words for an error and the end of the process. The save's calls
// are in platform_posix_save.cpp, the editing session's in
// platform_posix_session.cpp.
#include "platform/platform_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "error_codes.h"
#include "platform/platform.h"

namespace delvox::platform {
namespace {

// A code is shown only by the failure report, and only for a refused write
// to standard output: these are the errno values such a write can meet whose
// meaning matches a code of the report. Every other errno N is reported as
// kErrnoBase + N.
struct ErrnoCode {
  int error_number;
  int code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOSPC, kDiskFull}, {EDQUOT, kDiskFull}, {EPERM, kFileAccessDenied},  // a sealed file
};

}  // namespace

namespace posix {

Error ErrorOf(int error_number) {
  for (const ErrnoCode& known : kErrnoCodes) {
    if (known.error_number == error_number) return {known.code, error_number};
  }
  return {kErrnoBase + error_number, error_number};
}

Error LastError() { return ErrorOf(errno); }

int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

}  // namespace posix

namespace {

using posix::AboveStandardStreams;
using posix::ErrorOf;
using posix::IgnoredAtStart;
using posix::LastError;
using posix::noted_interruption;

// What makes a file the same file, whatever name or descriptor reached it.
struct FileId {
  dev_t device;
  ino_t inode;
  mode_t type;  // the S_IFMT bits
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino, status.st_mode & S_IFMT}; }

class PosixSystem final : public System {
 public:
  PosixSystem(int argc, char** argv) : argc_(argc), argv_(argv) {
    for (int fd = 0; fd <= 2; ++fd) closed_[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    IgnoredAtStart();  // before this program ignores any itself
    // A refused write must come back as a failure, not end the process: a
    // record file or standard output that is a pipe without a reader (EPIPE),
    // and a record file at the file size limit (EFBIG).
    // Both are ignored, not handled: with no handler installed, the kernel
    // restarts a call that a signal interrupts, so no call here sees EINTR.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
  }

  std::optional<std::string> Environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::string> Arguments() override {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc_; ++i) {
      if (argv_[i][0] != '\0') arguments.emplace_back(argv_[i]);
    }
    return arguments;
  }

  OpenResult OpenForReading(const std::string& name, ReadSharing sharing) override {
    // A FIFO waits here for its writer, or for an interruption.
    const int fd = AboveStandardStreams(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd == -1) return {kNoFile, LastError()};
    struct stat status {};
    if (fstat(fd, &status) == -1) return CloseAndFail(fd, LastError());
    // Linux opens a directory for reading; it is never a text to read.
    if (S_ISDIR(status.st_mode)) return CloseAndFail(fd, ErrorOf(EISDIR));
    open_files_.push_back({fd, IdOf(status), sharing == ReadSharing::kReadersOnly});
    return {fd, {}};
  }

  OpenResult CreateAlways(const std::string& name) override {
    // Open without O_TRUNC: the file may turn out to be the open source text,
    // and then nothing may be emptied. Write only: a reader of our own would
    // keep a FIFO open after its real reader has gone, and a file that may be
    // written but not read is still a record file.
    const int fd = AboveStandardStreams(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (fd == -1) return {kNoFile, LastError()};
    struct stat status {};
    if (fstat(fd, &status) == -1) return CloseAndFail(fd, LastError());
    const FileId id = IdOf(status);
    for (const OpenFile& file : open_files_) {
      if (file.readers_only && file.id == id) return CloseAndFail(fd, {kSharingViolation, EBUSY});
    }
    // Only a regular file can be emptied; a pipe or a device is written as is.
    if (S_ISREG(status.st_mode) && status.st_size != 0 && ftruncate(fd, 0) == -1) {
      return CloseAndFail(fd, LastError());
    }
    // Kept, so that asking which standard streams lead here costs no second
    // look at the file.
    open_files_.push_back({fd, id, false});
    return {fd, {}};
  }

  TransferResult Read(FileHandle file, void* buffer, std::size_t size) override {
    // A read of a terminal or a pipe may wait long: one that an interruption
    // would end is not begun after it.
    if (noted_interruption != 0) [[unlikely]]
      return {0, ErrorOf(EINTR)};
    const ssize_t count = read(static_cast<int>(file), buffer, size);
    if (count == -1) return {0, LastError()};
    return {static_cast<std::size_t>(count), {}};
  }

  TransferResult Write(FileHandle file, const void* data, std::size_t size) override {
    const ssize_t count = write(static_cast<int>(file), data, size);
    if (count < 0) [[unlikely]]
      return {0, LastError()};
    return {static_cast<std::size_t>(count), {}};
  }

  Error Close(FileHandle file) override {
    std::erase_if(open_files_, [&](const OpenFile& open) { return open.fd == file; });
    return close(static_cast<int>(file)) == -1 ? LastError() : Error{};
  }

  FileHandle StandardInput() override { return closed_[0] ? kNoFile : 0; }
  FileHandle StandardOutput() override { return closed_[1] ? kNoFile : 1; }
  FileHandle StandardError() override { return closed_[2] ? kNoFile : 2; }

  DeviceType DeviceTypeOf(FileHandle file) override {
    struct stat status {};
    if (file == kNoFile || fstat(static_cast<int>(file), &status) == -1) return DeviceType::kUnknown;
    return S_ISCHR(status.st_mode) ? DeviceType::kCharacter : DeviceType::kOther;
  }

  StandardStreams StandardStreamsLeadingTo(FileHandle file) override {
    return StreamsWith(Identify(static_cast<int>(file)));
  }

  StandardStreams StandardStreamsLeadingTo(const std::string& name) override {
    struct stat status {};
    if (stat(name.c_str(), &status) == -1) return {};
    return StreamsWith(IdOf(status));
  }

  std::string ErrorText(Error error) override { return std::strerror(error.number); }

  bool IsBrokenPipe(Error error) override { return error.number == EPIPE; }

  std::string ProgramFileName() override {
    std::string path(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return argc_ > 0 ? std::string(argv_[0]) : std::string();
    path.resize(static_cast<std::size_t>(length));
    return path.substr(path.rfind('/') + 1);
  }

  std::uintptr_t OffsetInImage(const void* address) override {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return 0;
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }

  // The console shows the program's bytes as they are.
  void ToConsoleCharset(std::string&) override {}

 protected:
  void EndProcess(int status) override {
    // After an interruption, the session ends as the signal would have ended
    // it, so that a shell or make sees the signal and not just a status.
    const int interruption = noted_interruption;
    if (interruption != 0 && status == 128 + interruption) {
      // Put right and ended on purpose: no core for SIGQUIT.
      const struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signal(interruption, SIG_DFL);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, interruption);
      sigprocmask(SIG_UNBLOCK, &only, nullptr);
      raise(interruption);
    }
    std::exit(status);
  }

 private:
  struct OpenFile {
    int fd;
    FileId id;
    bool readers_only;
  };

  static OpenResult CloseAndFail(int fd, Error error) {
    close(fd);
    return {kNoFile, error};
  }

  StandardStreams StreamsWith(const std::optional<FileId>& id) {
    // Only a regular file or a pipe can be the same file: two names of one
    // terminal are still a terminal.
    if (!id || (id->type != S_IFREG && id->type != S_IFIFO)) return {};
    return {StandardStreamId(1) == id, StandardStreamId(2) == id};
  }

  /// The identity of an open descriptor: from the look taken when this
  /// program opened it, or a fresh one.
  std::optional<FileId> Identify(int fd) {
    for (const OpenFile& open : open_files_) {
      if (open.fd == fd) return open.id;
    }
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) == -1) return std::nullopt;
    return IdOf(status);
  }

  /// A standard stream's identity, looked at once: nothing in the program
  /// changes what a standard descriptor leads to.
  const std::optional<FileId>& StandardStreamId(int fd) {
    if (!standard_looked_at_[fd]) {
      standard_ids_[fd] = closed_[fd] ? std::nullopt : Identify(fd);
      standard_looked_at_[fd] = true;
    }
    return standard_ids_[fd];
  }

  int argc_;
  char** argv_;
  bool closed_[3] = {false, false, false};
  bool standard_looked_at_[3] = {false, false, false};
  std::optional<FileId> standard_ids_[3];
  // Files this program has open. POSIX has no share modes, so the "no
  // writers while a reader holds it" rule is kept here, for this process.
  std::vector<OpenFile> open_files_;
};

}  // namespace

std::string_view PathSeparators() { return "/"; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOfName(const std::string& name) {
  const std::size_t last = name.rfind('/');
  if (last == std::string::npos) return ".";
  if (last == 0) return "/";
  return name.substr(0, last);
}

std::string BaseNameOf(const std::string& name) { return name.substr(name.rfind('/') + 1); }

// Any name will do; a name too long for a folder is cut, keeping its end,
// which holds the extension that tells the editor its kind.
std::string EditableFileName(const std::string& name) {
  constexpr std::size_t kLongest = 200;
  return name.size() <= kLongest ? name : name.substr(name.size() - kLongest);
}

std::string_view TemporaryFolderSetting() { return "TMPDIR"; }

CommandStyle NativeCommandStyle() { return CommandStyle::kPosix; }

System& StartRealSystem(int argc, char** argv) {
  static PosixSystem system(argc, argv);
  return system;
}

std::string_view NativeLineEnd() { return "\n"; }

}  // namespace delvox::platform
