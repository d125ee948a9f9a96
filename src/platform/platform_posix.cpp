// The platform layer on POSIX systems (Linux first).
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

Error ErrorOf(int error_number) {
  for (const ErrnoCode& known : kErrnoCodes) {
    if (known.error_number == error_number) return {known.code, error_number};
  }
  return {kErrnoBase + error_number, error_number};
}

// Out of line: a refused call is rare, and the per-record write path keeps
// only the test for it.
[[gnu::noinline]] Error LastError() { return ErrorOf(errno); }

// The signal of the first interruption since an editing session began to
// catch them, and the write end of a pipe that the one wait polls: the
// handler can reach nothing else.
volatile std::sig_atomic_t noted_interruption = 0;
volatile std::sig_atomic_t interruption_pipe = -1;

extern "C" void NoteInterruption(int signal_number) {
  if (noted_interruption == 0) noted_interruption = signal_number;
  // Never read: once a byte is in it, every wait ends at once.
  const int saved = errno;
  if (interruption_pipe != -1) (void)!write(interruption_pipe, "", 1);
  errno = saved;
}

// The signals that a program started by the session may get at their
// default; one ignored when this process started is left ignored, as a
// shell leaves it for the programs it starts (nohup, a background job).
constexpr int kPassedOnDefaults[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP};

/// Those of kPassedOnDefaults that were ignored when the process started,
/// looked at before it ignores any itself.
const sigset_t& IgnoredAtStart() {
  static const sigset_t ignored = [] {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kPassedOnDefaults) {
      struct sigaction old {};
      if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) sigaddset(&set, signal_number);
    }
    return set;
  }();
  return ignored;
}

// The only signals that the program catches: a call can come back with EINTR
// only once one of them has been noted, and then the session acts on it.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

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

FileStatus StatusFrom(const struct statx& status) {
  const auto nanoseconds = [](const struct statx_timestamp& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  FileStatus file;
  file.type = S_ISREG(status.stx_mode)   ? FileType::kRegular
              : S_ISDIR(status.stx_mode) ? FileType::kDirectory
                                         : FileType::kOther;
  file.size = status.stx_size;
  file.modified = nanoseconds(status.stx_mtime);
  file.changed = nanoseconds(status.stx_ctime);
  file.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  file.file_number = status.stx_ino;
  // Older kernels have no mount id: the device then tells most mounts apart.
  file.mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : file.device;
  file.mode = status.stx_mode & 07777;
  file.owner = status.stx_uid;
  file.group = status.stx_gid;
  file.links = status.stx_nlink;
  return file;
}

/// The names of a file's extended attributes, each ended by a zero byte.
std::optional<std::string> AttributeNames(const std::string& name, int fd) {
  for (;;) {
    const ssize_t size = fd >= 0 ? flistxattr(fd, nullptr, 0) : listxattr(name.c_str(), nullptr, 0);
    if (size == -1) return errno == ENOTSUP ? std::optional<std::string>("") : std::nullopt;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got =
        fd >= 0 ? flistxattr(fd, names.data(), names.size()) : listxattr(name.c_str(), names.data(), names.size());
    if (got >= 0) return names.substr(0, static_cast<std::size_t>(got));
    if (errno != ERANGE) return std::nullopt;  // it grew meanwhile: ask again
  }
}

std::optional<std::string> AttributeValue(const std::string& name, int fd, const char* attribute) {
  for (;;) {
    const ssize_t size = fd >= 0 ? fgetxattr(fd, attribute, nullptr, 0) : getxattr(name.c_str(), attribute, nullptr, 0);
    if (size == -1) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fd >= 0 ? fgetxattr(fd, attribute, value.data(), value.size())
                                : getxattr(name.c_str(), attribute, value.data(), value.size());
    if (got >= 0) return value.substr(0, static_cast<std::size_t>(got));
    if (errno != ERANGE) return std::nullopt;
  }
}

/// The list of zero-ended names as views.
std::vector<std::string_view> Split(const std::string& names) {
  std::vector<std::string_view> list;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    list.emplace_back(names.data() + at, (end == std::string::npos ? names.size() : end) - at);
    at = end == std::string::npos ? names.size() : end + 1;
  }
  return list;
}

/// Makes fd's extended attributes (the POSIX ACLs among them) the same set,
/// with the same values, as from's. An attribute that is already the same
/// is not set again: a security label that the system gave the new file
/// needs no right to set it.
Error CopyExtendedAttributes(int fd, const std::string& from) {
  const std::optional<std::string> wanted = AttributeNames(from, -1);
  const std::optional<std::string> present = AttributeNames({}, fd);
  if (!wanted || !present) return LastError();
  const std::vector<std::string_view> wanted_names = Split(*wanted);
  for (std::string_view attribute : wanted_names) {
    const std::string key(attribute);
    const std::optional<std::string> value = AttributeValue(from, -1, key.c_str());
    if (!value) return LastError();
    if (AttributeValue({}, fd, key.c_str()) == value) continue;
    if (fsetxattr(fd, key.c_str(), value->data(), value->size(), 0) == -1) return LastError();
  }
  for (std::string_view attribute : Split(*present)) {
    if (std::find(wanted_names.begin(), wanted_names.end(), attribute) != wanted_names.end()) continue;
    const std::string key(attribute);
    if (fremovexattr(fd, key.c_str()) == -1 && errno != ENODATA) return LastError();
  }
  return {};
}

class PosixSaveFiles final : public SaveFiles {
 public:
  StatusResult StatusOf(const std::string& name) override {
    struct statx status {};
    if (statx(AT_FDCWD, name.c_str(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &status) == -1) {
      if (errno == ENOENT) return {};
      return {{}, LastError()};
    }
    return {StatusFrom(status), {}};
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

  WriteAccess MayWrite(const std::string& name) override {
    // EACCES is the permissions, which the user can change; anything else
    // (a read-only mount, an immutable file) is told in the system's words.
    if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == -1) {
      return errno == EACCES ? WriteAccess{true, {}} : WriteAccess{false, LastError()};
    }
    struct stat status {};
    if (stat(name.c_str(), &status) == -1) return {false, LastError()};
    return {(status.st_mode & 0222) == 0, {}};
  }

  LockResult TakeLock(const std::string& name, std::uint32_t mode, std::uint32_t unit) override {
    bool taken_over = false;
    // A few rounds at most: each further one means that another session
    // made, took over or removed the file between the looks.
    for (int round = 0; round < 100; ++round) {
      const int made =
          open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
      if (made != -1) {
        LockResult lock = LockMade(name, made);
        if (lock.file == kNoFile && !lock.error && !lock.held) continue;
        lock.taken_over = taken_over && lock.file != kNoFile;
        return lock;
      }
      if (errno != EEXIST) return {kNoFile, LastError()};
      const Leftover leftover = RemoveLeftover(name, unit);
      if (leftover.lock.held || leftover.lock.error || leftover.lock.in_the_way != InTheWay::kNothing) {
        return leftover.lock;
      }
      taken_over = taken_over || leftover.removed;
    }
    return {kNoFile, ErrorOf(EAGAIN)};
  }

  bool Names(const std::string& name, FileHandle file) override {
    struct stat named {};
    struct stat held {};
    return lstat(name.c_str(), &named) == 0 && fstat(static_cast<int>(file), &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  OpenResult CreateNew(const std::string& name, std::uint32_t mode) override {
    const int fd = AboveStandardStreams(
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (fd == -1) return {kNoFile, LastError()};
    return {fd, {}};
  }

  Error Empty(FileHandle file) override {
    const int fd = static_cast<int>(file);
    return ftruncate(fd, 0) == -1 || lseek(fd, 0, SEEK_SET) == -1 ? LastError() : Error{};
  }

  Error CopyAttributes(FileHandle file, const std::string& from_name, const FileStatus& from) override {
    const int fd = static_cast<int>(file);
    // Only root may give a file away. Anyone else may give it a group they
    // belong to; any other group is refused, and the caller, which compares,
    // says so.
    if (geteuid() == 0) {
      if (fchown(fd, from.owner, from.group) == -1) return LastError();
    } else if (fchown(fd, static_cast<uid_t>(-1), from.group) == -1 && errno != EPERM) {
      return LastError();
    }
    // After the owner, since a change of owner clears the set-id bits; before
    // the ACLs, which set the group bits of the mode to their mask.
    if (fchmod(fd, static_cast<mode_t>(from.mode)) == -1) return LastError();
    return CopyExtendedAttributes(fd, from_name);
  }

  Error FlushToDisk(FileHandle file) override { return fsync(static_cast<int>(file)) == -1 ? LastError() : Error{}; }

  Error Replace(FileHandle, const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == -1 ? LastError() : Error{};
  }

  Error Remove(FileHandle file, const std::string& name) override {
    // Whatever someone else put at the name stays.
    if (!Names(name, file)) return {};
    return unlink(name.c_str()) == -1 && errno != ENOENT ? LastError() : Error{};
  }

  Error FlushFolder(const std::string& folder) override {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return LastError();
    const Error error = fsync(fd) == -1 ? LastError() : Error{};
    close(fd);
    return error;
  }

 private:
  struct Leftover {
    LockResult lock;  // held, an error, or what is in the way
    bool removed = false;
  };

  /// Locks the file just made as name, or removes it again. No file and no
  /// error: another session took the name over meanwhile; try again.
  LockResult LockMade(const std::string& name, int made) {
    const int fd = AboveStandardStreams(made);
    if (fd == -1) {
      const Error error = LastError();
      unlink(name.c_str());  // made a moment ago, never locked: nobody else's yet
      return {kNoFile, error};
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == -1) {
      const int error = errno;
      // Another session took over this very file the moment it was made:
      // that one goes on, this one stops.
      if (error == EWOULDBLOCK) {
        close(fd);
        return {kNoFile, {}, true};
      }
      Remove(fd, name);
      close(fd);
      return {kNoFile, ErrorOf(error)};
    }
    // Locked; but another session may have taken the file over and made
    // its own before the lock was granted.
    if (!Names(name, fd)) {
      close(fd);
      return {};
    }
    return {fd, {}};
  }

  /// What is at name, when it is what an ended session leaves: removed,
  /// while locked and still of that name. Anything else is left as it is.
  Leftover RemoveLeftover(const std::string& name, std::uint32_t unit) {
    struct stat named {};
    if (lstat(name.c_str(), &named) == -1) {
      if (errno == ENOENT) return {};  // removed meanwhile
      return {{kNoFile, LastError()}};
    }
    if (const InTheWay way = NoLeftover(named, unit); way != InTheWay::kNothing) return {{kNoFile, {}, false, false, way}};
    // Not blocking, and not followed: what is opened is looked at again. A
    // leftover that this user may only write (the mode of its record file)
    // opens for writing, which changes nothing.
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1 && errno == EACCES) fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
      if (errno == ENOENT) return {};
      if (errno == ELOOP || errno == ENXIO) return {{kNoFile, {}, false, false, InTheWay::kNotAFile}};
      return {{kNoFile, LastError()}};
    }
    Leftover leftover;
    struct stat held {};
    if (fstat(fd, &held) == -1) {
      leftover.lock.error = LastError();
    } else if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      // Replaced between the looks: look again.
    } else if (const InTheWay way = NoLeftover(held, unit); way != InTheWay::kNothing) {
      leftover.lock.in_the_way = way;
    } else if (flock(fd, LOCK_EX | LOCK_NB) == -1) {
      if (errno == EWOULDBLOCK) {
        leftover.lock.held = true;
      } else {
        leftover.lock.error = LastError();
      }
    } else if (Names(name, fd)) {
      // Removed while locked: a session that opens it meanwhile waits, then
      // finds its name gone and looks again.
      if (unlink(name.c_str()) == -1 && errno != ENOENT) {
        leftover.lock.error = LastError();
      } else {
        leftover.removed = true;
      }
    }
    close(fd);
    return leftover;
  }

  /// Why a file at the lock's name is not what an ended session leaves, or
  /// kNothing.
  static InTheWay NoLeftover(const struct stat& file, std::uint32_t unit) {
    if (!S_ISREG(file.st_mode)) return InTheWay::kNotAFile;
    if (file.st_nlink != 1) return InTheWay::kOtherNames;
    if (file.st_uid != geteuid()) return InTheWay::kOtherOwner;
    if (unit != 0 && static_cast<std::uint64_t>(file.st_size) % unit != 0) return InTheWay::kNotWhole;
    return InTheWay::kNothing;
  }
};

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? rmdir(path) : unlink(path)) == -1 ? -1 : 0;
}

class PosixEditSession final : public EditSession {
 public:
  NameResult MakePrivateFolder(const std::string& prefix) override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && base[0] != '\0' ? base : "/tmp";
    // Absolute, so that the editor takes the text's name for a name, even
    // when TMPDIR is relative or begins with "-".
    if (pattern[0] != '/') {
      std::string here(4096, '\0');
      if (getcwd(here.data(), here.size()) == nullptr) return {pattern, LastError()};
      pattern = JoinPath(here.c_str(), pattern);
    }
    pattern = JoinPath(pattern, prefix + "XXXXXX");
    // mkdtemp makes it 0700: no other user may look inside.
    if (mkdtemp(pattern.data()) == nullptr) return {pattern, LastError()};
    return {pattern, {}};
  }

  Error RemoveFolder(const std::string& name) override {
    // Depth first, links not followed: the editor's backups and swap files
    // go with the text.
    return nftw(name.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == -1 ? LastError() : Error{};
  }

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
    ProgramRun run;
    if (noted_interruption != 0) {
      // Noted after the session's last look and before the ignore: no
      // editor starts for a session that is ending.
      run.error = ErrorOf(EINTR);
    } else {
      run = SpawnAndWait(argv);
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return run;
  }

  Terminal OpenTerminal() override {
    const int fd = AboveStandardStreams(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    return {fd == -1 ? kNoFile : fd, fd == -1 ? kNoFile : fd};
  }

  OpenResult OpenText(const std::string& name) override {
    // Not blocking: a FIFO without a writer yet opens at once, and the wait
    // for one is WaitAndRead's, where an interruption ends it.
    const int fd = AboveStandardStreams(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd == -1) return {kNoFile, LastError()};
    struct stat status {};
    if (fstat(fd, &status) == -1 || S_ISDIR(status.st_mode)) {
      const Error error = S_ISDIR(status.st_mode) ? ErrorOf(EISDIR) : LastError();
      close(fd);
      return {kNoFile, error};
    }
    return {fd, {}};
  }

  TransferResult WaitAndRead(FileHandle file, void* buffer, std::size_t size) override {
    const int fd = static_cast<int>(file);
    for (;;) {
      // The pipe holds a byte from the moment an interruption is noted, so
      // one noted before the poll ends it as surely as one noted during it.
      if (noted_interruption != 0) return {0, ErrorOf(EINTR)};
      struct pollfd waits[2] = {{fd, POLLIN, 0}, {interruption_reader_, POLLIN, 0}};
      const nfds_t count = interruption_reader_ != -1 ? 2 : 1;
      if (poll(waits, count, -1) == -1) {
        if (errno == EINTR) continue;
        return {0, LastError()};
      }
      if (noted_interruption != 0) return {0, ErrorOf(EINTR)};
      if (waits[0].revents == 0) continue;
      const ssize_t got = read(fd, buffer, size);
      if (got >= 0) return {static_cast<std::size_t>(got), {}};
      // A FIFO opened without blocking: nothing yet after all.
      if (errno != EAGAIN && errno != EINTR) return {0, LastError()};
    }
  }

  void CatchInterruptions() override {
    // The pipe first, so that no interruption is noted without its byte.
    if (interruption_pipe == -1) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        const int read_end = AboveStandardStreams(ends[0]);
        const int write_end = AboveStandardStreams(ends[1]);
        if (read_end != -1 && write_end != -1) {
          interruption_reader_ = read_end;
          interruption_pipe = write_end;
        }
      }
    }
    // No SA_RESTART: a call that a signal interrupts comes back, and the
    // session acts on it.
    struct sigaction note {};
    note.sa_handler = NoteInterruption;
    sigemptyset(&note.sa_mask);
    for (int signal_number : kInterruptions) {
      // A signal ignored when the program started (nohup) stays ignored.
      if (!sigismember(&IgnoredAtStart(), signal_number)) sigaction(signal_number, &note, nullptr);
    }
  }

  int Interruption() override { return noted_interruption; }

 private:
  /// Starts the editor and waits for it to end, passing on an interruption
  /// noted at any moment of the run.
  ProgramRun SpawnAndWait(std::vector<char*>& argv) {
    // The editor starts as any program would, not with this program's
    // caught signals, nor the ignores of a session that edits: every
    // signal at its default unless it was ignored when we started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : kPassedOnDefaults) {
      if (!sigismember(&IgnoredAtStart(), signal_number)) sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    ProgramRun run;
    pid_t child = 0;
    const int refused = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (refused != 0) {
      run.error = ErrorOf(refused);
      return run;
    }
    // The editor's end and the interruptions' pipe, waited for together;
    // without a pidfd (an old kernel), a blocking wait that a signal breaks.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool passed_on = false;
    int status = 0;
    for (;;) {
      // SIGTERM or SIGHUP for the session is the editor's too: it ends,
      // and the session after it.
      if (noted_interruption != 0 && !passed_on) {
        kill(child, noted_interruption);
        passed_on = true;
      }
      if (ended != -1) {
        struct pollfd waits[2] = {{ended, POLLIN, 0}, {interruption_reader_, POLLIN, 0}};
        const nfds_t count = interruption_reader_ != -1 && !passed_on ? 2 : 1;
        if (poll(waits, count, -1) == -1 && errno != EINTR) {
          run.error = LastError();
          break;
        }
        if (waits[0].revents == 0) continue;
      }
      const pid_t waited = waitpid(child, &status, 0);
      if (waited != -1) break;
      if (errno != EINTR) {
        run.error = LastError();
        break;
      }
    }
    if (ended != -1) close(ended);
    if (!run.error) {
      run.ending = WIFEXITED(status) ? ProgramRun::Ending::kExit : ProgramRun::Ending::kSignal;
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return run;
  }

  /// The read end of the interruptions' pipe, kept open for the polls.
  int interruption_reader_ = -1;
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
