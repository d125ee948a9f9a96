// The platform layer on POSIX systems, the save that replaces a file whole:
// the status of a file (statx), the lock that is also the new file (an
// exclusive create and flock), its mode, owner and extended attributes, its
// rename over the old file, and the folder's flush.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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
      // Made without a name, locked, and only then named: no other session
      // ever finds it at the lock's name unlocked, and takes a live
      // session's lock in the making for a leftover.
      if (const std::optional<LockResult> named = LockNamelessFirst(name, mode)) {
        if (named->file != kNoFile || named->error) {
          LockResult lock = *named;
          lock.taken_over = taken_over && lock.file != kNoFile;
          return lock;
        }
        errno = EEXIST;
      }
      const int made = errno == EEXIST ? -1
                                       : open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                              static_cast<mode_t>(mode));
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

  Error Replace(FileHandle file, const std::string& from, const std::string& to) override {
    std::string aside;
    if (const Error error = TakeAside(file, from, aside)) return error;
    if (aside.empty()) return ErrorOf(ESTALE);  // from is no longer this file: nothing moved
    if (rename(aside.c_str(), to.c_str()) == -1) {
      const Error error = LastError();
      // Back under its own name, which stays the session's lock.
      renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE);
      return error;
    }
    return {};
  }

  Error Remove(FileHandle file, const std::string& name) override {
    // Whatever someone else put at the name stays.
    std::string aside;
    if (const Error error = TakeAside(file, name, aside); error || aside.empty()) return error;
    return unlink(aside.c_str()) == -1 && errno != ENOENT ? LastError() : Error{};
  }

  Error FlushFolder(const std::string& folder) override {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return LastError();
    const Error error = fsync(fd) == -1 ? LastError() : Error{};
    close(fd);
    return error;
  }

 private:
  /// The lock made as an unnamed file in name's folder (O_TMPFILE), locked,
  /// then linked to name, which must not exist. Nothing, with errno EEXIST,
  /// when something is at name; nothing, with errno otherwise, where the
  /// file system or the system cannot make an unnamed file, and the lock is
  /// made by name instead.
  static std::optional<LockResult> LockNamelessFirst(const std::string& name, std::uint32_t mode) {
    const int made = open(FolderOfName(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (made == -1) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        errno = 0;
        return std::nullopt;
      }
      return LockResult{kNoFile, LastError()};
    }
    const int fd = AboveStandardStreams(made);
    if (fd == -1) return LockResult{kNoFile, LastError()};
    if (flock(fd, LOCK_EX | LOCK_NB) == -1) {
      const Error error = LastError();
      close(fd);
      return LockResult{kNoFile, error};
    }
    // Named through /proc, which links a file that has no name yet.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == -1) {
      const int error = errno;
      close(fd);
      errno = error;
      if (error == EEXIST) return std::nullopt;
      // No /proc: made by name instead, which says what else is wrong.
      if (error == ENOENT && access("/proc/self/fd", F_OK) == -1) {
        errno = 0;
        return std::nullopt;
      }
      return LockResult{kNoFile, ErrorOf(error)};
    }
    return LockResult{fd, {}};
  }

  /// Moves name, only while it is file, to name + ".moving", where it is
  /// moved on or removed: a rename or an unlink by name acts on whatever
  /// is at the name at that moment, and a hand may have removed the lock
  /// and another session made its own there since any look. The name aside
  /// is this save's own, and what is moved there is looked at before
  /// anything more is done; anyone else's file goes back at once. aside is
  /// left empty when name is not file (or nothing). A file at the aside
  /// name that a killed save left is removed first, as a leftover is.
  Error TakeAside(FileHandle file, const std::string& name, std::string& aside) {
    const std::string moving = name + ".moving";
    for (int round = 0;; ++round) {
      if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, moving.c_str(), RENAME_NOREPLACE) == 0) break;
      if (errno == ENOENT) return {};
      // A file system without the flag: only the look right before is had.
      if (errno == EINVAL || errno == ENOSYS) {
        if (Names(name, file)) aside = name;
        return {};
      }
      if (errno != EEXIST || round == 1) return LastError();
      const Leftover left = RemoveLeftover(moving, 0);
      if (!left.removed) return ErrorOf(EEXIST);
    }
    if (!Names(moving, file)) {
      renameat2(AT_FDCWD, moving.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
      return {};
    }
    aside = moving;
    return {};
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

  /// What is at name, when it is what an ended session leaves: removed,
  /// while locked and still of that name. Anything else is left as it is.
  Leftover RemoveLeftover(const std::string& name, std::uint32_t unit) {
    struct stat named {};
    if (lstat(name.c_str(), &named) == -1) {
      if (errno == ENOENT) return {};  // removed meanwhile
      return {{kNoFile, LastError()}};
    }
    if (const InTheWay way = NoLeftover(named, unit); way != InTheWay::kNothing)
      return {{kNoFile, {}, false, false, way}};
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

}  // namespace

SaveFiles& RealSaveFiles() {
  static PosixSaveFiles files;
  return files;
}

}  // namespace delvox::platform
