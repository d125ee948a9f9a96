// What the end-to-end tests of delvox-edit share: a sandbox with a record
// file and a folder for TMPDIR, runs of delvox-edit there with scripted
// editors, and a wait that turns a hang into a failure.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace delvox::e2e {

/// r.uns as each test finds it, and its text.
inline const std::string kOld = Records({100, 105, 95, 95});
inline const std::string kOldText = "100\n5\n-10\n0\n";
/// r.uns once an editor has made line 3 -11.
inline const std::string kFixed = Records({100, 105, 94, 94});

/// Waits until done() holds, or 20 seconds have passed: a hang becomes a
/// failure, never a wait without end. Whether done() held.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

/// The processes of binary whose working folder is folder: a session that
/// the test started there, also where a shell or a tracer started it and
/// the harness knows only their number.
inline std::vector<int> ProcessesOf(const std::string& binary, const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical(binary, error);
  const std::filesystem::path where = std::filesystem::canonical(folder, error);
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends meanwhile has neither.
    if (std::filesystem::read_symlink(entry.path() / "exe", error) == program && !error &&
        std::filesystem::read_symlink(entry.path() / "cwd", error) == where && !error) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

/// The one delvox-edit that runs in folder, once it has started; -1 when
/// none or several ran there until WaitFor's deadline.
inline int SessionIn(const std::filesystem::path& folder) {
  const std::string binary = ProgramBinary("delvox-edit");
  int pid = -1;
  WaitFor([&] {
    const std::vector<int> found = ProcessesOf(binary, folder);
    pid = found.size() == 1 ? found[0] : -1;
    return pid != -1;
  });
  return pid;
}

/// The size of the new records that the session pid writes in folder: a
/// file without a name, which only its descriptors show ("folder/#N
/// (deleted)" under /proc), or under a fresh name of its own; 0 while there
/// is none.
inline std::uintmax_t NewRecordsSize(int pid, const std::filesystem::path& folder) {
  std::error_code ignored;
  const std::string prefix = folder.string() + "/";
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    const std::string name = target.starts_with(prefix) ? target.substr(prefix.size()) : std::string();
    if (name.starts_with("#") || name.starts_with(".delvox-edit-")) {
      const std::uintmax_t size = std::filesystem::file_size(fd.path(), ignored);
      if (!ignored && size != 0) return size;
    }
  }
  return 0;
}

/// Whether the process is in poll, as the session is whenever it waits (for
/// a terminal, a FIFO, standard input or its editor): the number of the call
/// that /proc/PID/syscall gives first.
inline bool WaitsInPoll(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return false;  // "running", or gone
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

/// A line of /proc/PID/status that is a signal mask ("SigIgn", "SigCgt"):
/// bit N-1 for signal N; 0 when the process has gone.
inline std::uint64_t SignalMask(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << "no " << name << " in the status:\n" << status;
  return 0;
}

inline std::uint64_t SignalBit(int signal) { return std::uint64_t{1} << (signal - 1); }

/// The writing end of a FIFO, opened once a reader has it open (or -1 after
/// WaitFor's deadline), blocking from then on: a writer that comes while the
/// reader waits.
inline int OpenFifoForWriting(const std::filesystem::path& fifo) {
  int fd = -1;
  // Not blocking: ENXIO until a reader has it open.
  WaitFor([&] {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd != -1 || errno != ENXIO;
  });
  if (fd != -1) fcntl(fd, F_SETFL, 0);
  return fd;
}

/// A run of delvox-edit that must end within WaitFor's deadline: one that
/// hangs is killed and fails the test, never waited for without end.
inline RunResult RunWithin(const RunOptions& options) {
  Child child(options);
  if (!WaitFor([&] { return !child.Running(); })) {
    ADD_FAILURE() << "still running after the deadline: killed";
    child.Signal(SIGKILL);
  }
  return child.Finish();
}

/// A sandbox with r.uns (kOld) and an empty folder tmp for TMPDIR. Each
/// fixture that derives from it skips first where its tests cannot run.
class EditSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(sandbox_ / "r.uns", kOld);
    std::filesystem::create_directory(sandbox_ / "tmp");
  }

  /// A shell script in the sandbox, executable by anyone.
  void Script(const std::string& name, const std::string& body) {
    WriteFile(sandbox_ / name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(sandbox_ / name, std::filesystem::perms(0755));
  }

  /// delvox-edit with these arguments, the editor, and TMPDIR the tmp folder.
  RunOptions Options(const std::string& editor, std::vector<std::string> arguments = {"r.uns"}) {
    RunOptions options = sandbox_.Options(std::move(arguments));
    options.program = "delvox-edit";
    options.environment = {"EDITOR=" + editor, "TMPDIR=" + (sandbox_ / "tmp").string()};
    return options;
  }

  /// What runs left in tmp: the private folders of the texts kept.
  std::vector<std::filesystem::path> TmpEntries() {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_ / "tmp")) entries.push_back(entry.path());
    return entries;
  }

  /// The one private folder that a run left in tmp, or an empty path.
  std::filesystem::path KeptFolder() {
    const std::vector<std::filesystem::path> entries = TmpEntries();
    EXPECT_LE(entries.size(), 1u);
    return entries.empty() ? std::filesystem::path() : entries[0];
  }

  /// Whether a lock, or a new file of a save under its fresh name, is left
  /// beside r.uns.
  bool LockLeft() {
    if (std::filesystem::exists(std::filesystem::symlink_status(sandbox_ / "r.uns.delvox-edit"))) return true;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_.path())) {
      if (entry.path().filename().string().starts_with(".delvox-edit-")) return true;
    }
    return false;
  }

  Sandbox sandbox_;
};

}  // namespace delvox::e2e
