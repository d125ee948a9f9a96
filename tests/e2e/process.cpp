// Child processes for the end-to-end tests (POSIX).
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace delvox::e2e {

namespace {

[[noreturn]] void Die(const char* what) {
  // In the child: report through stderr (captured by the test) and give up.
  std::string message = std::string("child setup failed: ") + what + ": " + std::strerror(errno) + "\n";
  (void)!write(2, message.data(), message.size());
  _exit(127);
}

std::vector<std::string> Split(const char* text) {
  std::vector<std::string> words;
  std::istringstream stream(text == nullptr ? "" : text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// A copy of the binary that nobody may run: the build tree may lie below a
// folder that only root can enter (mktemp -d makes such folders). Made once
// per binary.
std::string BinaryForNobody(const std::string& binary) {
  static test::TempDir directory;
  static std::map<std::string, std::string> copies;
  auto [copy, made] = copies.try_emplace(binary);
  if (!made) return copy->second;
  std::filesystem::permissions(directory.path(), std::filesystem::perms::all);
  const std::filesystem::path target = directory.path() / std::filesystem::path(binary).filename();
  std::filesystem::copy_file(binary, target);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  copy->second = target.string();
  return copy->second;
}

}  // namespace

std::string ProgramBinary(const std::string& program) {
  const char* binary = std::getenv("DELVOX_BINARY");
  if (binary == nullptr) throw std::runtime_error("DELVOX_BINARY is not set");
  // Absolute, since each run starts in a directory of its own.
  std::filesystem::path path = std::filesystem::absolute(binary);
  if (program != "delvox") {
    // DELVOX_TEXT_BINARY, DELVOX_CHECK_BINARY, or else beside delvox.
    std::string variable = "DELVOX_" + program.substr(program.find('-') + 1) + "_BINARY";
    std::transform(variable.begin(), variable.end(), variable.begin(), [](char c) { return std::toupper(c); });
    const char* own = std::getenv(variable.c_str());
    path = own != nullptr ? std::filesystem::absolute(own) : path.parent_path() / (program + path.extension().string());
  }
  return path.string();
}

std::vector<std::string> Wrapper() { return Split(std::getenv("DELVOX_WRAPPER")); }

bool HasWrapper() { return !Wrapper().empty(); }

Child::Child(const RunOptions& options) {
  std::vector<std::string> command = options.tracer;
  for (const std::string& word : Wrapper()) command.push_back(word);
  if (!options.command.empty()) {
    command.insert(command.end(), options.command.begin(), options.command.end());
  } else {
    const std::string binary = ProgramBinary(options.program);
    command.push_back(options.as_nobody ? BinaryForNobody(binary) : binary);
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  }

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  if (options.standard_input && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int terminal = -1;
  int terminal_slave = -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.standard_output == StandardOutput::kPipe || options.standard_output == StandardOutput::kBrokenPipe) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.standard_output == StandardOutput::kBrokenPipe) {
      close(out_pipe[0]);
      out_pipe[0] = -1;
    }
  } else if (options.standard_output == StandardOutput::kTerminal) {
    struct termios raw {};
    cfmakeraw(&raw);
    if (openpty(&terminal, &terminal_slave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty");
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
  }
  if (options.terminal_input && options.controlling_terminal) {
    throw std::logic_error("terminal_input is the controlling terminal already: set one of them");
  }
  const std::optional<std::string>& typed_ahead =
      options.terminal_input ? options.terminal_input : options.controlling_terminal;
  if (typed_ahead) {
    struct termios raw {};
    cfmakeraw(&raw);
    if (openpty(&terminal_fd_, &terminal_slave_fd_, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty");
    fcntl(terminal_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(terminal_slave_fd_, F_SETFD, FD_CLOEXEC);
    // Typing never blocks the test: Type() reads what the child writes while
    // it waits for room.
    fcntl(terminal_fd_, F_SETFL, O_NONBLOCK);
    // Typed ahead: the terminal holds these bytes until they are read.
    if (write(terminal_fd_, typed_ahead->data(), typed_ahead->size()) != static_cast<ssize_t>(typed_ahead->size())) {
      throw std::runtime_error("typing ahead on the terminal: more than it holds");
    }
  }

  // Feeding the input of a program that has ended must fail with EPIPE, not
  // end the test.
  static const bool ignoring_sigpipe = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignoring_sigpipe;

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Each child starts with the signals a program started from a terminal
    // has, whatever the test runner ignores: a runner started in the
    // background of a script ignores SIGINT and SIGQUIT, which the program
    // would rightly keep ignoring.
    for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
    // A session of its own: no controlling terminal, whatever the test
    // runner has, but the one that the options give.
    if (setsid() < 0) Die("setsid");
    if (terminal_slave_fd_ >= 0 && ioctl(terminal_slave_fd_, TIOCSCTTY, 0) != 0) Die("controlling terminal");
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) Die("chdir");
    if (options.stdin_closed) {
      close(0);
    } else if (options.terminal_input) {
      if (dup2(terminal_slave_fd_, 0) < 0) Die("stdin terminal");
    } else {
      const char* from = options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str();
      int in = options.standard_input ? in_pipe[0] : open(from, O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) Die("stdin");
    }
    switch (options.standard_output) {
      case StandardOutput::kPipe:
      case StandardOutput::kBrokenPipe:
        if (dup2(out_pipe[1], 1) < 0) Die("stdout");
        break;
      case StandardOutput::kClosed:
        close(1);
        break;
      case StandardOutput::kPath:
      case StandardOutput::kExistingPath:
      case StandardOutput::kReadOnlyPath:
      case StandardOutput::kAppendPath:
      case StandardOutput::kReadWritePath: {
        int flags = O_RDONLY;
        switch (options.standard_output) {
          case StandardOutput::kPath:
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
          case StandardOutput::kExistingPath:
            flags = O_WRONLY;
            break;
          case StandardOutput::kAppendPath:
            flags = O_WRONLY | O_APPEND;
            break;
          case StandardOutput::kReadWritePath:
            flags = O_RDWR;
            break;
          default:
            break;
        }
        int fd = open(options.stdout_path.c_str(), flags, 0666);
        if (fd < 0 || dup2(fd, 1) < 0) Die("stdout path");
        break;
      }
      case StandardOutput::kTerminal:
        if (dup2(terminal_slave, 1) < 0) Die("stdout terminal");
        break;
    }
    switch (options.standard_error) {
      case StandardError::kPipe:
        if (dup2(err_pipe[1], 2) < 0) Die("stderr");
        break;
      case StandardError::kSameAsOutput:
        if (options.standard_output == StandardOutput::kClosed) {
          close(2);
        } else if (dup2(1, 2) < 0) {
          Die("stderr to stdout");
        }
        break;
      case StandardError::kClosed:
        close(2);
        break;
      case StandardError::kPath:
      case StandardError::kAppendPath: {
        const int flags =
            options.standard_error == StandardError::kPath ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_APPEND;
        int fd = open(options.stderr_path.c_str(), flags, 0666);
        if (fd < 0 || dup2(fd, 2) < 0) Die("stderr path");
        break;
      }
    }
    for (int fd = 3; fd < 64; ++fd) close(fd);
    if (options.file_size_limit >= 0) {
      struct rlimit limit {
        static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)
      };
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Die("RLIMIT_FSIZE");
    }
    if (options.data_limit >= 0) {
      struct rlimit limit {
        static_cast<rlim_t>(options.data_limit), static_cast<rlim_t>(options.data_limit)
      };
      if (setrlimit(RLIMIT_DATA, &limit) != 0) Die("RLIMIT_DATA");
    }
    if (options.address_space_limit >= 0) {
      struct rlimit limit {
        static_cast<rlim_t>(options.address_space_limit), static_cast<rlim_t>(options.address_space_limit)
      };
      if (setrlimit(RLIMIT_AS, &limit) != 0) Die("RLIMIT_AS");
    }
    for (const std::string& variable : options.environment) {
      if (putenv(const_cast<char*>(variable.c_str())) != 0) Die("environment");
    }
    if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) Die("nobody");
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    Die("exec");
  }
  close(err_pipe[1]);
  err_fd_ = err_pipe[0];
  if (in_pipe[0] >= 0) {
    close(in_pipe[0]);
    in_fd_ = in_pipe[1];
    input_ = *options.standard_input;
    // Fed while the output is collected, so that neither side waits for the
    // other; a closed pipe tells the program that the input has ended.
    fcntl(in_fd_, F_SETFL, O_NONBLOCK);
    if (input_.empty()) {
      close(in_fd_);
      in_fd_ = -1;
    }
  }
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  out_fd_ = out_pipe[0];
  if (terminal_slave >= 0) {
    close(terminal_slave);
    out_fd_ = terminal;
  }
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  if (terminal_fd_ >= 0) close(terminal_fd_);
  if (terminal_slave_fd_ >= 0) close(terminal_slave_fd_);
}

bool Child::Running() {
  // Asked without collecting it: a child that has ended stays for Finish() to
  // take its status, and its number is not free for another process to take
  // before the destructor's kill.
  siginfo_t info{};
  return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void Child::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void Child::SignalForeground(int signal) {
  // The master answers for its slave: the group that the terminal would
  // signal.
  const pid_t group = terminal_fd_ >= 0 ? tcgetpgrp(terminal_fd_) : -1;
  if (group <= 0) throw std::runtime_error("signalling: the child has no controlling terminal, or it has closed");
  kill(-group, signal);
}

std::string Child::ReadStandardOutput(std::size_t count) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out_fd_ >= 0 && bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready = {out_fd_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(out_fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

void Child::CloseStandardOutput() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

bool Child::HoldsTerminal() {
  // Once the child has ended, only what it left behind may still hold the
  // terminal open: the master reports EIO after their last close.
  if (terminal_slave_fd_ >= 0 && !Running()) {
    close(terminal_slave_fd_);
    terminal_slave_fd_ = -1;
  }
  return terminal_slave_fd_ >= 0;
}

void Child::ReadTerminal(int timeout_ms) {
  if (terminal_fd_ < 0) return;
  HoldsTerminal();
  struct pollfd ready = {terminal_fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  const ssize_t count = read(terminal_fd_, buffer, sizeof buffer);
  if (count > 0) {
    terminal_.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    close(terminal_fd_);
    terminal_fd_ = -1;
  }
}

void Child::Type(std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!bytes.empty()) {
    if (terminal_fd_ < 0) throw std::runtime_error("typing: the child has no controlling terminal, or it has closed");
    const ssize_t count = write(terminal_fd_, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("typing on the terminal: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the child reads nothing typed");
    // Full: the child may be waiting for us to read before it reads again.
    ReadTerminal(10);
  }
}

std::string Child::WaitForTerminal(std::string_view expected, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const std::size_t at = terminal_.find(expected, waited_); at != std::string::npos) {
      waited_ = at + expected.size();
      return terminal_;
    }
    if (terminal_fd_ < 0 || std::chrono::steady_clock::now() > deadline) return terminal_;
    ReadTerminal(10);
  }
}

RunResult Child::Finish() {
  RunResult result;
  // Feed standard input and read both streams and the controlling terminal
  // until each is closed (a terminal reports EIO once its last writer has
  // gone); a run that hangs is killed after a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int* fds[3] = {&out_fd_, &err_fd_, &terminal_fd_};
  std::string* sinks[3] = {&result.out, &result.err, &terminal_};
  std::size_t fed = 0;
  while (out_fd_ >= 0 || err_fd_ >= 0 || in_fd_ >= 0 || terminal_fd_ >= 0) {
    // Polling the terminal cannot tell that the child has ended, which lets
    // go of our end of it: look often while we hold it.
    const bool holding = HoldsTerminal();
    struct pollfd polls[4];
    for (int i = 0; i < 3; ++i) polls[i] = {*fds[i], POLLIN, 0};
    polls[3] = {in_fd_, POLLOUT, 0};
    int ready = poll(polls, 4, holding ? 10 : 1000);
    if (ready < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      break;
    }
    for (int i = 0; i < 3; ++i) {
      if (*fds[i] < 0 || polls[i].revents == 0) continue;
      char buffer[4096];
      ssize_t count = read(*fds[i], buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(*fds[i]);
        *fds[i] = -1;
      }
    }
    if (in_fd_ >= 0 && polls[3].revents != 0) {
      const ssize_t count = write(in_fd_, input_.data() + fed, input_.size() - fed);
      if (count > 0) fed += static_cast<std::size_t>(count);
      // Done, or the program stopped reading (EPIPE): either way no more.
      if (fed == input_.size() || (count < 0 && errno != EAGAIN && errno != EINTR)) {
        close(in_fd_);
        in_fd_ = -1;
      }
    }
  }
  // The streams are closed, or polling them failed: either way the child
  // still has until the deadline to end, and is killed after it.
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pid_ = -1;
  result.terminal = terminal_;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult RunDelvox(const RunOptions& options) { return Child(options).Finish(); }

Sandbox::Sandbox() { std::filesystem::permissions(path(), std::filesystem::perms::all); }

Sandbox::~Sandbox() {
  const char* keep = std::getenv("DELVOX_KEEP_FAILED");
  if (keep == nullptr || *keep == '\0' || std::string_view(keep) == "0" || !::testing::Test::HasFailure()) return;
  directory_.Keep();
  std::string where = path().string();
  if (HasWrapper()) {
    // The name the program saw: Wine's drive Z: is the root.
    std::string windows = "Z:" + where;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    where += " (" + windows + ")";
  }
  std::cout << "[ KEPT     ] the folder of the failed test: " << where << std::endl;
}

RunOptions Sandbox::Options(std::vector<std::string> arguments) const {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.directory = path().string();
  return options;
}

}  // namespace delvox::e2e
