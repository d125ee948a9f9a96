// The platform layer on POSIX systems, the save that replaces a file whole:
// the status of a file (statx), the session's lock (an empty file, made
// unnamed, locked, then named), the new file of the session's own (unnamed
// until the save), its mode, owner and extended attributes, its rename over
// the old file, and the folder's flush.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_posix.h"

namespace delvox::platform {
namespace {

using posix::AboveStandardStreams;
using posix::ErrorOf;
using posix::LastError;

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

/// Whether /proc/self/fd can name an unnamed file: without it one could
/// never be linked.
bool ProcNamesDescriptors() { return access("/proc/self/fd", X_OK) == 0; }

/// The name through which linkat reaches an open descriptor.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

/// A short name that no one else can guess, in folder: the name of a new
/// file of the session's own. Short, so that any folder that holds the
/// record file holds it too.
std::string FreshName(const std::string& folder) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Still unlikely to be taken, and an exclusive create finds out if it is.
    const auto mixed = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(getpid()) ^ reinterpret_cast<std::uintptr_t>(&random);
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  std::string name = ".delvox-edit-";
  for (unsigned char byte : random) name += kCharacters[byte % (sizeof kCharacters - 1)];
  return JoinPath(folder, name);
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

  StatusResult StatusOfOpen(FileHandle file) override {
    struct statx status {};
    if (statx(static_cast<int>(file), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &status) == -1) {
      return {{}, LastError()};
    }
    return {StatusFrom(status), {}};
  }

  LockResult TakeLock(const std::string& name) override {
    bool taken_over = false;
    // A few rounds at most: each further one means that another session
    // made, took over or removed the file between the looks.
    for (int round = 0; round < 100; ++round) {
      LockResult lock = MakeLock(name);
      if (lock.file != kNoFile || lock.error || lock.held) {
        lock.taken_over = taken_over && lock.file != kNoFile;
        return lock;
      }
      // Something is at the name.
      const Leftover leftover = RemoveLeftover(name);
      if (leftover.lock.held || leftover.lock.error || leftover.lock.in_the_way != InTheWay::kNothing) {
        return leftover.lock;
      }
      taken_over = taken_over || leftover.removed;
    }
    return {kNoFile, ErrorOf(EAGAIN)};
  }

  NewFileResult CreateBeside(const std::string& folder, std::uint32_t mode) override {
    if (ProcNamesDescriptors()) {
      const int made = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
      if (made != -1) {
        const int fd = AboveStandardStreams(made);
        if (fd == -1) return {kNoFile, {}, LastError()};
        return {fd, {}, {}};
      }
      if (!NoUnnamedFiles(errno)) return {kNoFile, {}, LastError()};
    }
    // Named from the start: a name of its own, made exclusively, that a
    // crash may leave behind.
    for (int round = 0; round < 100; ++round) {
      std::string name = FreshName(folder);
      const int made =
          open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
      if (made == -1 && errno == EEXIST) continue;
      if (made == -1) return {kNoFile, {}, LastError()};
      const int fd = AboveStandardStreams(made);
      if (fd == -1) {
        const Error error = LastError();
        unlink(name.c_str());  // made a moment ago: nobody else's yet
        return {kNoFile, {}, error};
      }
      return {fd, std::move(name), {}};
    }
    return {kNoFile, {}, ErrorOf(EEXIST)};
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

  Error Publish(FileHandle file, const std::string& name, const std::string& to) override {
    const int fd = static_cast<int>(file);
    std::string named = name;
    if (named.empty()) {
      // Named only now, under a fresh name of its own; the link fails
      // rather than take a name that someone has.
      for (int round = 0; named.empty(); ++round) {
        std::string fresh = FreshName(FolderOfName(to));
        if (linkat(AT_FDCWD, ProcName(fd).c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          named = std::move(fresh);
        } else if (errno != EEXIST || round == 99) {
          return LastError();
        }
      }
    }
    // The one look right before the move: a name that is no longer this
    // file is left as it is, and nothing moves.
    if (!Names(named, file)) return ErrorOf(ESTALE);
    if (rename(named.c_str(), to.c_str()) == -1) {
      const Error error = LastError();
      // A name given here goes again; one that CreateBeside gave stays for
      // Remove.
      if (name.empty()) Remove(file, named);
      return error;
    }
    return {};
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
  /// Why a refused O_TMPFILE means only that the system makes no unnamed
  /// file here.
  static bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

  /// The lock made at name, which must not exist: a file, or held (another
  /// session took over this very file the moment it was made), or an error;
  /// nothing, when something is at name.
  LockResult MakeLock(const std::string& name) {
    constexpr mode_t kLockMode = 0644;  // empty: nothing to hide, and others can ask its lock
    if (ProcNamesDescriptors()) {
      // Made without a name, locked, and only then named: no other session
      // ever finds it at the lock's name unlocked, and takes a live
      // session's lock in the making for a leftover.
      const int made = open(FolderOfName(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kLockMode);
      if (made != -1) {
        const int fd = AboveStandardStreams(made);
        if (fd == -1) return {kNoFile, LastError()};
        if (flock(fd, LOCK_EX | LOCK_NB) == -1 ||
            linkat(AT_FDCWD, ProcName(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == -1) {
          const int error = errno;
          close(fd);
          return error == EEXIST ? LockResult{} : LockResult{kNoFile, ErrorOf(error)};
        }
        return {fd, {}};
      }
      if (!NoUnnamedFiles(errno)) return {kNoFile, LastError()};
    }
    const int made = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockMode);
    if (made == -1) return errno == EEXIST ? LockResult{} : LockResult{kNoFile, LastError()};
    return LockMade(name, made);
  }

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

  static LockResult InTheWayIs(InTheWay way) { return {kNoFile, {}, false, false, way}; }

  /// What is at name: held by a live session (asked first, of the file
  /// itself), or, when it is what an ended session of this user leaves,
  /// removed while locked and still of that name. Anything else is left as
  /// it is.
  Leftover RemoveLeftover(const std::string& name) {
    struct stat named {};
    if (lstat(name.c_str(), &named) == -1) {
      if (errno == ENOENT) return {};  // removed meanwhile
      return {{kNoFile, LastError()}};
    }
    // A lock is always a regular file: anything else is no session's, and
    // is not opened (a device may act on an open).
    if (S_ISLNK(named.st_mode)) return {InTheWayIs(InTheWay::kLink)};
    if (!S_ISREG(named.st_mode)) return {InTheWayIs(InTheWay::kNotAFile)};
    // Not blocking, and not followed: what is opened is looked at again. A
    // leftover that this user may only write (made under a umask that takes
    // the read bit) opens for writing, which changes nothing.
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1 && errno == EACCES) fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
      if (errno == ENOENT) return {};
      if (errno == ELOOP) return {InTheWayIs(InTheWay::kLink)};
      // Another user's file that this user may not open: whether a session
      // holds it cannot be asked, and it is not this user's to take.
      if (errno == EACCES && named.st_uid != geteuid()) return {InTheWayIs(InTheWay::kOtherOwner)};
      return {{kNoFile, LastError()}};
    }
    Leftover leftover;
    struct stat held {};
    if (fstat(fd, &held) == -1) {
      leftover.lock.error = LastError();
    } else if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      // Replaced between the looks: look again.
    } else if (flock(fd, LOCK_EX | LOCK_NB) == -1) {
      if (errno == EWOULDBLOCK) {
        leftover.lock.held = true;
      } else {
        leftover.lock.error = LastError();
      }
    } else if (!Names(name, fd)) {
      // Taken over by another session between the open and the lock: the
      // name is that session's lock now, or nothing. Look again.
    } else if (const InTheWay way = NoLeftover(held); way != InTheWay::kNothing) {
      leftover.lock.in_the_way = way;
    } else if (unlink(name.c_str()) == -1 && errno != ENOENT) {
      // Removed while locked: a session that opens it meanwhile waits, then
      // finds its name gone and looks again.
      leftover.lock.error = LastError();
    } else {
      leftover.removed = true;
    }
    close(fd);
    return leftover;
  }

  /// Why an unheld regular file at the lock's name is not what an ended
  /// session of this user leaves, or kNothing.
  static InTheWay NoLeftover(const struct stat& file) {
    if (file.st_nlink != 1) return InTheWay::kOtherNames;
    if (file.st_uid != geteuid()) return InTheWay::kOtherOwner;
    if (file.st_size != 0) return InTheWay::kNotEmpty;
    return InTheWay::kNothing;
  }
};

}  // namespace

SaveFiles& RealSaveFiles() {
  static PosixSaveFiles files;
  return files;
}

}  // namespace delvox::platform
