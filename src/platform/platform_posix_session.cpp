// The platform layer on POSIX systems, the editing session: the private
// folder for the text, the editor's run, the controlling terminal, and the
// interruptions (SIGINT, SIGQUIT, SIGTERM, SIGHUP), noted by a handler that also
// writes to a pipe, so that the one wait, which polls that pipe, never
// misses one.
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_posix.h"

namespace delvox::platform {
namespace posix {

volatile std::sig_atomic_t noted_interruption = 0;

namespace {
// The signals that a program started by the session may get at their
// default; one ignored when this process started is left ignored, as a
// shell leaves it for the programs it starts (nohup, a background job).
constexpr int kPassedOnDefaults[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP};
}  // namespace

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

}  // namespace posix

namespace {

using posix::AboveStandardStreams;
using posix::ErrorOf;
using posix::IgnoredAtStart;
using posix::kPassedOnDefaults;
using posix::LastError;
using posix::noted_interruption;

// The write end of a pipe that the one wait polls, beside the noted signal:
// the handler can reach nothing else.
volatile std::sig_atomic_t interruption_pipe = -1;

extern "C" void NoteInterruption(int signal_number) {
  if (noted_interruption == 0) noted_interruption = signal_number;
  // Never read: once a byte is in it, every wait ends at once.
  const int saved = errno;
  if (interruption_pipe != -1) (void)!write(interruption_pipe, "", 1);
  errno = saved;
}

// Without a pidfd, the write end of a pipe that SIGCHLD's handler writes to
// while the session waits for its editor, so that the one wait sees the
// editor's end as it sees an interruption.
volatile std::sig_atomic_t child_end_pipe = -1;

extern "C" void NoteChildEnd(int) {
  const int saved = errno;
  if (child_end_pipe != -1) (void)!write(child_end_pipe, "", 1);
  errno = saved;
}

// The only signals that the program catches (with SIGCHLD while it waits
// for an editor without a pidfd): a call can come back with EINTR only once
// one of them has been noted, and then the session acts on it.
constexpr int kInterruptions[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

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
    run.started = true;
    // Its end is ours to collect: with SIGCHLD ignored (a start under
    // trap '' CHLD) the system would reap it, and its status with it. Set
    // once it has started, so that it starts with the SIGCHLD it was given.
    struct sigaction child_default {};
    child_default.sa_handler = SIG_DFL;
    struct sigaction old_child {};
    sigaction(SIGCHLD, &child_default, &old_child);
    // The editor's end and the interruptions' pipe, waited for together.
    // The end is a pidfd, or without one (an old kernel, a sandbox) a pipe
    // that SIGCHLD's handler writes to; without either, a blocking wait
    // that a signal breaks.
    int ended = AboveStandardStreams(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    int child_end[2] = {-1, -1};
    if (ended == -1 && pipe2(child_end, O_CLOEXEC | O_NONBLOCK) == 0) {
      child_end[0] = AboveStandardStreams(child_end[0]);
      child_end[1] = AboveStandardStreams(child_end[1]);
      if (child_end[0] != -1 && child_end[1] != -1) {
        ended = child_end[0];
        child_end_pipe = child_end[1];
        struct sigaction note_end {};
        note_end.sa_handler = NoteChildEnd;
        note_end.sa_flags = SA_NOCLDSTOP;
        sigemptyset(&note_end.sa_mask);
        sigaction(SIGCHLD, &note_end, nullptr);
      }
    }
    bool passed_on = false;
    int status = 0;
    for (;;) {
      // SIGTERM or SIGHUP for the session is the editor's too: it ends,
      // and the session after it.
      if (noted_interruption != 0 && !passed_on) {
        kill(child, noted_interruption);
        passed_on = true;
      }
      // Asked before each poll: an editor that ended before SIGCHLD's
      // handler was set has written nothing to the pipe.
      const pid_t waited = waitpid(child, &status, ended != -1 ? WNOHANG : 0);
      if (waited == child) break;
      if (waited == -1 && errno != EINTR) {
        run.error = LastError();
        break;
      }
      if (ended == -1) continue;
      struct pollfd waits[2] = {{ended, POLLIN, 0}, {interruption_reader_, POLLIN, 0}};
      const nfds_t count = interruption_reader_ != -1 && !passed_on ? 2 : 1;
      if (poll(waits, count, -1) == -1 && errno != EINTR) {
        run.error = LastError();
        break;
      }
      if (ended == child_end[0] && waits[0].revents != 0) {
        char drained[16];
        while (read(ended, drained, sizeof drained) > 0) {
        }
      }
    }
    // The handler no longer writes before its pipe is closed.
    sigaction(SIGCHLD, &old_child, nullptr);
    child_end_pipe = -1;
    if (ended != -1 && ended != child_end[0]) close(ended);
    for (const int fd : child_end) {
      if (fd != -1) close(fd);
    }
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

EditSession& RealEditSession() {
  static PosixEditSession session;
  return session;
}

}  // namespace delvox::platform
