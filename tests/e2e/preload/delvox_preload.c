/*
 * A library that the end-to-end tests preload (LD_PRELOAD) into a program of
 * Delvox, to place a moment exactly or to take away what a system may lack,
 * so that the paths taken then are run by a test rather than guessed at.
 * It acts only in a program whose name begins with "delvox": an editor or a
 * tracer that inherits the environment runs as it would without it.
 *
 * Each switch is a variable of the environment; unset, nothing changes.
 *
 *   DELVOX_PRELOAD_NO_TMPFILE=1   open and openat with O_TMPFILE fail with
 *                                 EOPNOTSUPP (a file system without unnamed
 *                                 files).
 *   DELVOX_PRELOAD_NO_PROC=1      /proc is absent: open, openat, opendir,
 *                                 linkat, access, faccessat, the stat family
 *                                 and readlink on a path that begins with
 *                                 "/proc" fail with ENOENT.
 *   DELVOX_PRELOAD_NO_RENAMEAT2=1 renameat2 fails with ENOSYS (an old kernel,
 *                                 or a sandbox that refuses it), also through
 *                                 syscall(SYS_renameat2, ...).
 *   DELVOX_PRELOAD_NO_PIDFD=1     pidfd_open fails with ENOSYS, also through
 *                                 syscall(SYS_pidfd_open, ...).
 *   DELVOX_PRELOAD_RAISE_AT_POLL=S:N
 *                                 raises signal S just before the Nth call of
 *                                 poll or ppoll (counted from 1), after the
 *                                 program's last look and before it blocks:
 *                                 a wait that does not watch its signals then
 *                                 blocks for good.
 *   DELVOX_PRELOAD_CHILD_END_AT_POLL=N
 *                                 just before the Nth call of poll or ppoll,
 *                                 waits until a child of the program has
 *                                 ended (not collecting it): the end falls
 *                                 after the program's last look and before
 *                                 it blocks.
 *   DELVOX_PRELOAD_POLL_LIMIT=N   a call of poll or ppoll beyond the Nth ends
 *                                 the program with status 125 and
 *                                 "delvox-preload: more than N polls" on
 *                                 standard error: a wait that spins, caught
 *                                 without a clock.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static int active;
static int no_tmpfile;
static int no_proc;
static int no_renameat2;
static int no_pidfd;
static int raise_signal;
static long raise_at_poll;
static long poll_limit;
static long child_end_at_poll;
static long polls;

static int Switch(const char* name) {
  const char* value = getenv(name);
  return value != NULL && value[0] != '\0' && strcmp(value, "0") != 0;
}

__attribute__((constructor)) static void ReadSwitches(void) {
  active = strncmp(program_invocation_short_name, "delvox", 6) == 0;
  if (!active) return;
  no_tmpfile = Switch("DELVOX_PRELOAD_NO_TMPFILE");
  no_proc = Switch("DELVOX_PRELOAD_NO_PROC");
  no_renameat2 = Switch("DELVOX_PRELOAD_NO_RENAMEAT2");
  no_pidfd = Switch("DELVOX_PRELOAD_NO_PIDFD");
  const char* at_poll = getenv("DELVOX_PRELOAD_RAISE_AT_POLL");
  if (at_poll != NULL && sscanf(at_poll, "%d:%ld", &raise_signal, &raise_at_poll) != 2) raise_signal = 0;
  const char* child_end = getenv("DELVOX_PRELOAD_CHILD_END_AT_POLL");
  if (child_end != NULL) child_end_at_poll = strtol(child_end, NULL, 10);
  const char* limit = getenv("DELVOX_PRELOAD_POLL_LIMIT");
  if (limit != NULL) poll_limit = strtol(limit, NULL, 10);
}

/* The next definition of a call, the one the program would have reached. */
static void* Next(const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  if (next == NULL) abort();
  return next;
}

/* A pointer to a function from dlsym: POSIX allows what ISO C does not. */
#define NEXT(type, name) (__extension__(type) Next(name))

static int Refuse(int error) {
  errno = error;
  return -1;
}

static int InProc(const char* path) { return no_proc && path != NULL && strncmp(path, "/proc", 5) == 0; }

static int Unnamed(int flags) { return no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE; }

/* ---- polls ---- */

static void BeforePoll(void) {
  if (!active) return;
  ++polls;
  if (poll_limit > 0 && polls > poll_limit) {
    char words[80];
    const int length = snprintf(words, sizeof words, "delvox-preload: more than %ld polls\n", poll_limit);
    if (length > 0) (void)!write(2, words, (size_t)length);
    _exit(125);
  }
  if (child_end_at_poll != 0 && polls == child_end_at_poll) {
    const int saved = errno;
    siginfo_t ended;
    while (waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
    }
    errno = saved;
  }
  if (raise_signal != 0 && polls == raise_at_poll) raise(raise_signal);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  BeforePoll();
  return NEXT(int (*)(struct pollfd*, nfds_t, int), "poll")(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  BeforePoll();
  return NEXT(int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*), "ppoll")(fds, count, timeout,
                                                                                                 mask);
}

/* ---- opens ---- */

static mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN(name)                                                         \
  int name(const char* path, int flags, ...) {                             \
    va_list arguments;                                                     \
    va_start(arguments, flags);                                            \
    const mode_t mode = ModeOf(flags, arguments);                          \
    va_end(arguments);                                                     \
    if (Unnamed(flags)) return Refuse(EOPNOTSUPP);                         \
    if (InProc(path)) return Refuse(ENOENT);                               \
    return NEXT(int (*)(const char*, int, ...), #name)(path, flags, mode); \
  }
OPEN(open)
OPEN(open64)

#define OPENAT(name)                                                                    \
  int name(int folder, const char* path, int flags, ...) {                              \
    va_list arguments;                                                                  \
    va_start(arguments, flags);                                                         \
    const mode_t mode = ModeOf(flags, arguments);                                       \
    va_end(arguments);                                                                  \
    if (Unnamed(flags)) return Refuse(EOPNOTSUPP);                                      \
    if (InProc(path)) return Refuse(ENOENT);                                            \
    return NEXT(int (*)(int, const char*, int, ...), #name)(folder, path, flags, mode); \
  }
OPENAT(openat)
OPENAT(openat64)

/* What a fortified build calls instead. */
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open(path, flags); }
int __openat_2(int folder, const char* path, int flags) { return openat(folder, path, flags); }
int __openat64_2(int folder, const char* path, int flags) { return openat(folder, path, flags); }

DIR* opendir(const char* path) {
  if (InProc(path)) {
    errno = ENOENT;
    return NULL;
  }
  return NEXT(DIR * (*)(const char*), "opendir")(path);
}

/* ---- names ---- */

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  if (InProc(from) || InProc(to)) return Refuse(ENOENT);
  return NEXT(int (*)(int, const char*, int, const char*, int), "linkat")(from_folder, from, to_folder, to, flags);
}

int access(const char* path, int how) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(int (*)(const char*, int), "access")(path, how);
}

int faccessat(int folder, const char* path, int how, int flags) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(int (*)(int, const char*, int, int), "faccessat")(folder, path, how, flags);
}

#define STAT(name, status_type)                                                  \
  int name(const char* path, struct status_type* status) {                       \
    if (InProc(path)) return Refuse(ENOENT);                                     \
    return NEXT(int (*)(const char*, struct status_type*), #name)(path, status); \
  }
STAT(stat, stat)
STAT(lstat, stat)
STAT(stat64, stat64)
STAT(lstat64, stat64)

int fstatat(int folder, const char* path, struct stat* status, int flags) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(int (*)(int, const char*, struct stat*, int), "fstatat")(folder, path, status, flags);
}

int fstatat64(int folder, const char* path, struct stat64* status, int flags) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(int (*)(int, const char*, struct stat64*, int), "fstatat64")(folder, path, status, flags);
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(int (*)(int, const char*, int, unsigned int, struct statx*), "statx")(folder, path, flags, mask, status);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(ssize_t(*)(const char*, char*, size_t), "readlink")(path, buffer, size);
}

ssize_t readlinkat(int folder, const char* path, char* buffer, size_t size) {
  if (InProc(path)) return Refuse(ENOENT);
  return NEXT(ssize_t(*)(int, const char*, char*, size_t), "readlinkat")(folder, path, buffer, size);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) {
  if (active && no_renameat2) return Refuse(ENOSYS);
  return NEXT(int (*)(int, const char*, int, const char*, unsigned int), "renameat2")(from_folder, from, to_folder, to,
                                                                                      flags);
}

/* ---- processes ---- */

int pidfd_open(pid_t pid, unsigned int flags) {
  if (active && no_pidfd) return Refuse(ENOSYS);
  return NEXT(int (*)(pid_t, unsigned int), "pidfd_open")(pid, flags);
}

/* Any call by number: the six words that the kernel takes are passed on,
   whatever the call uses of them. */
long syscall(long number, ...) {
  va_list arguments;
  va_start(arguments, number);
  long words[6];
  for (int i = 0; i < 6; ++i) words[i] = va_arg(arguments, long);
  va_end(arguments);
  if (active && no_pidfd && number == SYS_pidfd_open) return Refuse(ENOSYS);
  if (active && no_renameat2 && number == SYS_renameat2) return Refuse(ENOSYS);
  return NEXT(long (*)(long, ...), "syscall")(number, words[0], words[1], words[2], words[3], words[4], words[5]);
}
