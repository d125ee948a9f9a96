// What the end-to-end tests of delvox-edit share: a sandbox with a record
// file and a folder for TMPDIR, runs of delvox-edit there with scripted
// editors, and a wait that turns a hang into a failure.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

  /// Whether a lock, or the new file of a save, is left beside r.uns.
  bool LockLeft() { return std::filesystem::exists(std::filesystem::symlink_status(sandbox_ / "r.uns.delvox-edit")); }

  Sandbox sandbox_;
};

}  // namespace delvox::e2e
