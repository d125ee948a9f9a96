// The platform layer on POSIX systems (Linux first).
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The errno values whose meaning matches a code of the failure report; every
// other errno N is reported as kErrnoBase + N.
struct ErrnoCode {
  int error_number;
  int code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, kFileNotFound},     {ENOTDIR, kInvalidFilename}, {ENAMETOOLONG, kInvalidFilename},
    {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles}, {EACCES, kFileAccessDenied},
    {EPERM, kFileAccessDenied},  {EISDIR, kFileAccessDenied}, {EROFS, kFileAccessDenied},
    {ENOSPC, kDiskFull},         {EDQUOT, kDiskFull},
};

Error ErrorOf(int error_number) {
  for (const ErrnoCode& known : kErrnoCodes) {
    if (known.error_number == error_number) return {known.code, error_number};
  }
  return {kErrnoBase + error_number, error_number};
}

// Out of line: a refused call is rare, and the per-record write path keeps
// only the test for it.
[[gnu::noinline]] Error LastError() { return ErrorOf(errno); }

// What makes a file the same file, whatever name or descriptor reached it.
struct FileId {
  dev_t device;
  ino_t inode;
  mode_t type;  // the S_IFMT bits
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino, status.st_mode & S_IFMT}; }

// A descriptor below 3 can only be free because that standard stream was
// closed when the program started. A file left there would become that
// stream: the console's lines would land in it, and /dev/stdout would name
// it. So it moves up, and the standard stream stays closed.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

class PosixSystem final : public System {
 public:
  PosixSystem(int argc, char** argv) : argc_(argc), argv_(argv) {
    for (int fd = 0; fd <= 2; ++fd) closed_[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    // A refused write must come back as a failure, not end the process: a
    // record file or standard output that is a pipe without a reader (EPIPE),
    // and a record file at the file size limit (EFBIG).
    // Both are ignored, not handled: with no handler installed, the kernel
    // restarts a call that a signal interrupts, so no call here sees EINTR.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
  }

  std::vector<std::string> Arguments() override {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc_; ++i) {
      if (argv_[i][0] != '\0') arguments.emplace_back(argv_[i]);
    }
    return arguments;
  }

  OpenResult OpenForReading(const std::string& name, ReadSharing sharing) override {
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
    ssize_t count = read(static_cast<int>(file), buffer, size);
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
  void EndProcess(int status) override { std::exit(status); }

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

class PosixSaveFiles final : public SaveFiles {
 public:
  StatusResult StatusOf(const std::string& name) override {
    struct stat status {};
    if (stat(name.c_str(), &status) == -1) {
      if (errno == ENOENT) return {};
      return {{}, LastError()};
    }
    FileStatus file;
    file.type = S_ISREG(status.st_mode)   ? FileType::kRegular
                : S_ISDIR(status.st_mode) ? FileType::kDirectory
                                          : FileType::kOther;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    file.device = status.st_dev;
    file.file_number = status.st_ino;
    file.mode = status.st_mode & 07777;
    file.owner = status.st_uid;
    file.group = status.st_gid;
    file.links = status.st_nlink;
    return {file, {}};
  }

  NameResult FinalName(const std::string& name) override {
    std::string current = name;
    for (int depth = 0; depth <= 40; ++depth) {
      std::string target(4096, '\0');
      const ssize_t length = readlink(current.c_str(), target.data(), target.size());
      if (length == -1) {
        // No link (EINVAL) or nothing there: this is the name.
        if (errno == EINVAL || errno == ENOENT) return {current, {}};
        return {current, LastError()};
      }
      if (static_cast<std::size_t>(length) == target.size()) return {current, ErrorOf(ENAMETOOLONG)};
      target.resize(static_cast<std::size_t>(length));
      const std::size_t slash = current.rfind('/');
      if (target[0] != '/' && slash != std::string::npos) target = current.substr(0, slash + 1) + target;
      current = target;
    }
    return {current, ErrorOf(ELOOP)};
  }

  bool MayCreateIn(const std::string& folder) override {
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  }

  OpenResult CreateNew(const std::string& name, std::uint32_t mode) override {
    const int fd = AboveStandardStreams(
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (fd == -1) return {kNoFile, LastError()};
    return {fd, {}};
  }

  Error CopyModeAndOwner(FileHandle file, const FileStatus& from) override {
    const int fd = static_cast<int>(file);
    // Only root may give a file away; anyone else keeps the file their own,
    // as an editor's save does.
    if (geteuid() == 0 && fchown(fd, from.owner, from.group) == -1) return LastError();
    return fchmod(fd, static_cast<mode_t>(from.mode)) == -1 ? LastError() : Error{};
  }

  Error FlushToDisk(FileHandle file) override { return fsync(static_cast<int>(file)) == -1 ? LastError() : Error{}; }

  Error Replace(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == -1 ? LastError() : Error{};
  }

  Error Remove(const std::string& name) override { return unlink(name.c_str()) == -1 ? LastError() : Error{}; }

  Error FlushFolder(const std::string& folder) override {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return LastError();
    const Error error = fsync(fd) == -1 ? LastError() : Error{};
    close(fd);
    return error;
  }
};

class PosixEditSession final : public EditSession {
 public:
  std::optional<std::string> Environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  NameResult MakePrivateFolder(const std::string& prefix) override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && base[0] != '\0' ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    // mkdtemp makes it 0700: no other user may look inside.
    if (mkdtemp(pattern.data()) == nullptr) return {pattern, LastError()};
    return {pattern, {}};
  }

  Error RemoveFolder(const std::string& name) override { return rmdir(name.c_str()) == -1 ? LastError() : Error{}; }

  ProgramRun RunAndWait(const std::vector<std::string>& words) override {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // The Ctrl-C typed in the editor reaches the whole foreground group; it
    // is the editor's to act on, and the session must live on after it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_interrupt {};
    struct sigaction old_quit {};
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // The editor starts as any program would, not with this program's
    // ignored SIGPIPE and SIGXFSZ.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    ProgramRun run;
    pid_t child = 0;
    const int refused = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (refused != 0) {
      run.error = ErrorOf(refused);
    } else {
      int status = 0;
      while (waitpid(child, &status, 0) == -1) {
        if (errno != EINTR) {
          run.error = LastError();
          break;
        }
      }
      if (!run.error) {
        run.exited = WIFEXITED(status);
        run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
      }
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return run;
  }

  bool IsTerminal(FileHandle file) override { return file != kNoFile && isatty(static_cast<int>(file)) == 1; }
};

}  // namespace

SaveFiles& RealSaveFiles() {
  static PosixSaveFiles files;
  return files;
}

EditSession& RealEditSession() {
  static PosixEditSession session;
  return session;
}

std::string_view PathSeparators() { return "/"; }

CommandStyle NativeCommandStyle() { return CommandStyle::kPosix; }

System& StartRealSystem(int argc, char** argv) {
  static PosixSystem system(argc, argv);
  return system;
}

std::string_view NativeLineEnd() { return "\n"; }

}  // namespace delvox::platform
