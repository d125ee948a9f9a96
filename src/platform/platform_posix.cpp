// The platform layer on POSIX systems (Linux first).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace delvox::platform {
namespace {

int ErrorCode(int error_number) {
  switch (error_number) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    default: return kErrnoBase + error_number;
  }
}

// The errno behind the latest refused call, for ErrorText. Kept here, not in
// the system object, so that the call paths need no object: the record write
// runs once a line.
int last_error_number = 0;

int Failed(int error_number) {
  last_error_number = error_number;
  return ErrorCode(error_number);
}

int LastError() { return Failed(errno); }

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

class PosixSystem final : public System {
 public:
  PosixSystem(int argc, char** argv) : argc_(argc), argv_(argv) {
    // A closed standard descriptor would be handed to the next file opened, and
    // the console lines would then land in the source or the record file.
    // Occupy it with /dev/null, and remember that standard output is missing.
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd != fd && null_fd != -1) close(null_fd);
        missing_[fd] = true;
      }
    }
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

  OpenResult OpenForReading(const std::string& name) override {
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) return {kNoFile, LastError()};
    struct stat status {};
    if (fstat(fd, &status) == -1) return CloseAndFail(fd, LastError());
    // Linux opens a directory for reading; it is never a source text.
    if (S_ISDIR(status.st_mode)) return CloseAndFail(fd, Failed(EISDIR));
    readers_.push_back({fd, {status.st_dev, status.st_ino}});
    return {fd, 0};
  }

  OpenResult CreateAlways(const std::string& name) override {
    // Open without O_TRUNC: the file may turn out to be the open source text,
    // and then nothing may be emptied. Write only: a reader of our own would
    // keep a FIFO open after its real reader has gone, and a file that may be
    // written but not read is still a record file.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd == -1) return {kNoFile, LastError()};
    struct stat status {};
    if (fstat(fd, &status) == -1) return CloseAndFail(fd, LastError());
    const FileId id{status.st_dev, status.st_ino};
    for (const Reader& reader : readers_) {
      if (reader.id == id) return CloseAndFail(fd, kSharingViolation);
    }
    // Only a regular file can be emptied; a pipe or a device is written as is.
    if (S_ISREG(status.st_mode) && status.st_size != 0 && ftruncate(fd, 0) == -1) {
      return CloseAndFail(fd, LastError());
    }
    return {fd, 0};
  }

  TransferResult Read(FileHandle file, void* buffer, std::size_t size) override {
    ssize_t count = read(static_cast<int>(file), buffer, size);
    if (count == -1) return {0, LastError()};
    return {static_cast<std::size_t>(count), 0};
  }

  TransferResult Write(FileHandle file, const void* data, std::size_t size) override {
    const ssize_t count = write(static_cast<int>(file), data, size);
    if (count < 0) [[unlikely]] return {0, LastError()};
    return {static_cast<std::size_t>(count), 0};
  }

  int Close(FileHandle file) override {
    std::erase_if(readers_, [&](const Reader& reader) { return reader.fd == file; });
    return close(static_cast<int>(file)) == -1 ? LastError() : 0;
  }

  FileHandle StandardInput() override { return missing_[0] ? kNoFile : 0; }
  FileHandle StandardOutput() override { return missing_[1] ? kNoFile : 1; }
  FileHandle StandardError() override { return missing_[2] ? kNoFile : 2; }

  DeviceType FileType(FileHandle file) override {
    struct stat status {};
    if (file == kNoFile || fstat(static_cast<int>(file), &status) == -1) return DeviceType::kUnknown;
    return S_ISCHR(status.st_mode) ? DeviceType::kCharacter : DeviceType::kOther;
  }

  bool SameFileOrPipe(FileHandle a, FileHandle b) override {
    struct stat first {};
    struct stat second {};
    if (a == kNoFile || b == kNoFile || fstat(static_cast<int>(a), &first) == -1 ||
        fstat(static_cast<int>(b), &second) == -1) {
      return false;
    }
    const bool file_or_pipe = S_ISREG(first.st_mode) || S_ISFIFO(first.st_mode);
    return file_or_pipe && (first.st_mode & S_IFMT) == (second.st_mode & S_IFMT) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  std::string ErrorText(int code) override {
    // A code may stand for several errno values (EACCES and EISDIR are both
    // 5), so the words come from the errno behind the latest failure when it
    // gave this code.
    int error_number = 0;
    if (last_error_number != 0 && ErrorCode(last_error_number) == code) {
      error_number = last_error_number;
    } else if (code > kErrnoBase) {
      error_number = code - kErrnoBase;
    } else {
      switch (code) {
        case 2: error_number = ENOENT; break;
        case 3: error_number = ENOTDIR; break;
        case 4: error_number = EMFILE; break;
        case 5: error_number = EACCES; break;
        case 101: error_number = ENOSPC; break;
        default: return "error " + std::to_string(code);
      }
    }
    return std::strerror(error_number);
  }

  bool IsBrokenPipe(int code) override { return code == ErrorCode(EPIPE); }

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
  struct Reader {
    int fd;
    FileId id;
  };

  static OpenResult CloseAndFail(int fd, int error) {
    close(fd);
    return {kNoFile, error};
  }

  int argc_;
  char** argv_;
  bool missing_[3] = {false, false, false};
  // Files open through OpenForReading: POSIX has no share modes, so the
  // "no writers while a reader holds it" rule is kept here, for this process.
  std::vector<Reader> readers_;
};

}  // namespace

System& StartRealSystem(int argc, char** argv) {
  static PosixSystem system(argc, argv);
  return system;
}

std::string_view NativeLineEnd() { return "\n"; }

}  // namespace delvox::platform
