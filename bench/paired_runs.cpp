// Times programs against each other: runs each command once per round, in a
// rotating order so that none always goes first, and prints for each the
// median wall time, the median of its per-round ratio to the first command,
// the same two for CPU time (user + system, which other load disturbs less),
// and the median of its peak resident memory (ru_maxrss from wait4), which
// varies by about 100 KiB from run to run of the same program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<char*> argv;  // null-terminated
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
  std::vector<double> peak_kib;
};

struct Run {
  double seconds;
  double cpu_seconds;
  long max_rss_kib;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// posix_spawn rather than fork: it does not copy this process's page tables,
// so the time measured is the child's, and the child's ru_maxrss starts from
// this small static program's own footprint, not from a copy of a larger one.
Run RunOnce(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  const double start = Now();
  pid_t pid = 0;
  if (posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), environ) != 0) {
    std::fprintf(stderr, "paired_runs: cannot start %s\n", command.argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) == -1) {
    if (errno != EINTR) {
      std::perror("paired_runs: wait4");
      std::exit(1);
    }
  }
  const double seconds = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "paired_runs: %s failed (status %d)\n", command.label.c_str(), status);
    std::exit(1);
  }
  return {seconds, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds with a precision that suits both 0.5 ms starts and 2 s runs.
std::string Milliseconds(double seconds) {
  char text[32];
  double ms = seconds * 1e3;
  std::snprintf(text, sizeof text, ms < 10 ? "%.3f" : ms < 100 ? "%.2f" : "%.1f", ms);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[2], "--") != 0) {
    std::fputs(
        "usage: delvox_paired_runs ROUNDS -- LABEL PROGRAM [ARG...] [-- LABEL PROGRAM [ARG...]]...\n"
        "The first command is the reference of the ratios.\n",
        stderr);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      if (i + 2 >= argc) return 2;
      commands.push_back({argv[i + 1], {}, {}, {}, {}});
      ++i;
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& command : commands) command.argv.push_back(nullptr);

  // One round to warm the page cache and the binaries, then the measured ones.
  for (Command& command : commands) RunOnce(command);
  const std::size_t n = commands.size();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      Command& command = commands[(static_cast<std::size_t>(round) + k) % n];
      Run run = RunOnce(command);
      command.seconds.push_back(run.seconds);
      command.cpu_seconds.push_back(run.cpu_seconds);
      command.peak_kib.push_back(static_cast<double>(run.max_rss_kib));
    }
  }

  std::printf("| %-28s | %9s | %9s | %10s | %9s | %10s | %9s |\n", "program", "wall ms", "min ms", "wall ratio",
              "CPU ms", "CPU ratio", "peak KiB");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(12, '-').c_str(), std::string(11, '-').c_str(),
              std::string(12, '-').c_str(), std::string(11, '-').c_str());
  for (const Command& command : commands) {
    std::string wall_ratio = "1";
    std::string cpu_ratio = "1";
    if (&command != &commands[0]) {
      std::vector<double> wall, cpu;
      for (std::size_t r = 0; r < command.seconds.size(); ++r) {
        wall.push_back(command.seconds[r] / commands[0].seconds[r]);
        cpu.push_back(command.cpu_seconds[r] / commands[0].cpu_seconds[r]);
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", Median(wall));
      wall_ratio = text;
      std::snprintf(text, sizeof text, "%.3f", Median(cpu));
      cpu_ratio = text;
    }
    std::printf("| %-28s | %9s | %9s | %10s | %9s | %10s | %9.0f |\n", command.label.c_str(),
                Milliseconds(Median(command.seconds)).c_str(),
                Milliseconds(*std::min_element(command.seconds.begin(), command.seconds.end())).c_str(),
                wall_ratio.c_str(), Milliseconds(Median(command.cpu_seconds)).c_str(), cpu_ratio.c_str(),
                Median(command.peak_kib));
  }
  return 0;
}
