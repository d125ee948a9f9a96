// delvox-edit's sessions end to end on Linux: two of them on one record file
// at once, the lock of a live session and the leftover of a killed one, what
// changes underneath while the editor is open, what a save keeps (mode,
// owner, extended attributes, ACLs), the refusals and the warning that a run
// as nobody meets, and the private folder's name and end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "edit_support.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

const uid_t kNobody = 65534;

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

/// The value of an extended attribute, or nothing when the file has none of
/// that name.
std::optional<std::string> Attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

/// The sandbox of edit_support.h, r.uns readable by all, and the tools of
/// ACLs.
class Sessions : public EditSandbox {
 protected:
  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: the editors are shell scripts, the users and ACLs Linux's";
    EditSandbox::SetUp();
    fs::permissions(sandbox_ / "r.uns", fs::perms(0644));
  }

  /// Another program, run in the sandbox (setfacl, getfacl).
  RunResult Command(std::vector<std::string> words) {
    RunOptions options = sandbox_.Options({});
    options.command = std::move(words);
    return RunDelvox(options);
  }

  /// getfacl's entries for a file of the sandbox, as they are set (the mask
  /// is among them).
  std::string Acl(const std::string& name) {
    const RunResult result = Command({"getfacl", "--omit-header", "--no-effective", name});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  }

  /// Skips the test when setfacl is missing or the file system takes no ACL.
  bool AclsWork() {
    WriteFile(sandbox_ / "probe", "");
    const RunResult result = Command({"setfacl", "-m", "u:nobody:r", "probe"});
    fs::remove(sandbox_ / "probe");
    return result.exit_status == 0;
  }
};

/// The path after "your text is kept at " at the end of a message, or "".
std::string KeptText(const std::string& err) {
  const std::string said = "; your text is kept at ";
  const std::size_t at = err.rfind(said);
  if (at == std::string::npos || !err.ends_with("\n")) return {};
  return err.substr(at + said.size(), err.size() - at - said.size() - 1);
}

// ---------------------------------------------------------------------------
// One session at a time

const std::string kLockRefusal =
    "delvox-edit: r.uns is being edited in another session, the one that holds r.uns.delvox-edit open; end that "
    "one, then try again; nothing is changed\n";

// Two sessions started together, each editor changing a line of its own and
// then waiting at a gate that opens once both sessions have reached it or
// ended, so that their saves come as close together as they can: one saves,
// the other is refused, and no save is ever lost.
TEST_F(Sessions, TwoAtOnceNeverBothSaveAndNoSaveIsLost) {
  Script("gate.sh",
         "case $1 in a) sed -i '1s/.*/7/' \"$2\" ;; b) sed -i '3s/.*/-11/' \"$2\" ;; esac\n"
         "echo \"$2\" > ran-$1\n"
         // Gone with the sandbox when a failed test leaves the gate shut.
         "while [ ! -e go ] && [ -e gate.sh ]; do sleep 0.001; done\n");
  const std::string who[2] = {"a", "b"};
  const std::string records[2] = {Records({7, 12, 2, 2}), Records({100, 105, 94, 94})};
  const std::string texts[2] = {"7\n5\n-10\n0\n", "100\n5\n-11\n0\n"};
  constexpr int kRounds = 24;
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  int saved[2] = {0, 0};
  int refused_at_save = 0;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    WriteFile(sandbox_ / "r.uns", kOld);
    for (const char* name : {"ran-a", "ran-b", "go"}) fs::remove(sandbox_ / name);
    for (const fs::path& entry : TmpEntries()) fs::remove_all(entry);

    // Either may start first, by a few hundred microseconds at most.
    const int first = round % 2;
    std::unique_ptr<Child> sessions[2];
    sessions[first] = std::make_unique<Child>(Options("./gate.sh " + who[first]));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    sessions[1 - first] = std::make_unique<Child>(Options("./gate.sh " + who[1 - first]));
    const auto at_gate = [&](int i) { return fs::exists(sandbox_ / ("ran-" + who[i])) || !sessions[i]->Running(); };
    ASSERT_TRUE(WaitFor([&] { return at_gate(0) && at_gate(1); })) << "neither at the gate nor ended";
    WriteFile(sandbox_ / "go", "");
    const RunResult results[2] = {sessions[0]->Finish(), sessions[1]->Finish()};

    const std::string now = ReadFile(sandbox_ / "r.uns");
    std::vector<fs::path> kept;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("session " + who[i]);
      const RunResult& result = results[i];
      ASSERT_EQ(result.signal, 0);
      if (result.exit_status == 0) {
        ++saved[i];
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(now, records[i]) << "a session said it saved, and its records are not there";
        continue;
      }
      ASSERT_EQ(result.exit_status, 1) << result.err;
      if (result.err == kLockRefusal) {
        EXPECT_FALSE(fs::exists(sandbox_ / ("ran-" + who[i]))) << "refused by the lock after its editor ran";
        continue;
      }
      // Refused at its save: the text is the user's work, and kept.
      ++refused_at_save;
      const fs::path text = KeptText(result.err);
      EXPECT_EQ(result.err,
                "delvox-edit: r.uns changed while you edited it; your text is kept at " + text.string() + "\n");
      EXPECT_EQ(text.parent_path().parent_path(), sandbox_ / "tmp");
      EXPECT_EQ(ReadFile(text), texts[i]);
      kept.push_back(text.parent_path());
    }
    EXPECT_FALSE(results[0].exit_status == 0 && results[1].exit_status == 0) << "both sessions said they saved";
    EXPECT_TRUE(results[0].exit_status == 0 || results[1].exit_status == 0) << "neither session saved";
    EXPECT_TRUE(now == kOld || now == records[0] || now == records[1]) << "r.uns is a mix";
    EXPECT_FALSE(LockLeft()) << "the lock stayed";
    std::vector<fs::path> left = TmpEntries();
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept) << "tmp holds more than the kept texts";
  }
  std::cout << "[ RACE     ] " << kRounds << " rounds: a saved " << saved[0] << ", b saved " << saved[1] << ", "
            << refused_at_save << " refused at the save (seed " << seed << ")\n";
}

// A session whose editor is open keeps every other out, under any name of
// the record file and with --from too, before their editors run; once it has
// saved, the next one edits its records.
TEST_F(Sessions, ALiveSessionRefusesASecondOneBeforeItsEditorUntilItEnds) {
  Script("first.sh",
         "sed -i '1s/.*/7/' \"$1\"\ntouch ran-first\nwhile [ ! -e go ] && [ -e first.sh ]; do sleep 0.01; done\n");
  Script("second.sh", "touch ran-second\nsed -i '3s/.*/-11/' \"$1\"\n");
  WriteFile(sandbox_ / "t.txt", "1\n");
  fs::create_symlink("r.uns", sandbox_ / "link.uns");
  Child first(Options("./first.sh"));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(sandbox_ / "ran-first") || !first.Running(); }));
  ASSERT_TRUE(fs::exists(sandbox_ / "ran-first")) << first.Finish().err;

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"r.uns"}, {"link.uns"}, {"--from", "t.txt", "r.uns"}}) {
    SCOPED_TRACE(arguments.front());
    const RunResult second = RunDelvox(Options("./second.sh", arguments));
    // The name as given; the lock is the record file's own.
    const std::string& name = arguments.back();
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.err, "delvox-edit: " + name +
                              " is being edited in another session, the one that holds r.uns.delvox-edit open; end "
                              "that one, then try again; nothing is changed\n");
    EXPECT_FALSE(fs::exists(sandbox_ / "ran-second")) << "the second session's editor ran";
    EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
    // The first session's lock is left to it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sandbox_ / "r.uns.delvox-edit")));
  }
  EXPECT_EQ(TmpEntries().size(), 1u) << "only the first session's private folder";

  WriteFile(sandbox_ / "go", "");
  const RunResult ended = first.Finish();
  EXPECT_EQ(ended.exit_status, 0);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({7, 12, 2, 2}));
  EXPECT_FALSE(LockLeft());

  const RunResult after = RunDelvox(Options("./second.sh"));
  EXPECT_EQ(after.exit_status, 0);
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(fs::exists(sandbox_ / "ran-second"));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({7, 12, 1, 1}));
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// What a killed session leaves, longer than the new records and open to all:
// the next session takes it over, empties it, and gives it r.uns's mode.
TEST_F(Sessions, ALeftoverOfAKilledSessionIsTakenOver) {
  fs::permissions(sandbox_ / "r.uns", fs::perms(0640));
  WriteFile(sandbox_ / "r.uns.delvox-edit", std::string(1000, 'x'));
  fs::permissions(sandbox_ / "r.uns.delvox-edit", fs::perms(0777));
  const RunResult result = RunDelvox(Options("sed -i 3s/.*/-11/"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({100, 105, 94, 94}));
  EXPECT_EQ(StatusOf(sandbox_ / "r.uns").st_mode & 07777, 0640u);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// Changed while the editor is open: never overwritten, the change kept

struct ChangeCase {
  const char* name;
  std::string change;  // a shell command on r.uns, run by the editor
  mode_t mode;
  uid_t owner;
  gid_t group;
  std::string acl;  // getfacl's entries afterwards; empty: no ACL, and getfacl not needed
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedUnderneath : public Sessions, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedUnderneath, IsNeverUndoneAndTheTextIsKept) {
  const ChangeCase& c = GetParam();
  if (!c.acl.empty() && !AclsWork()) GTEST_SKIP() << "setfacl is missing or the file system takes no ACL";
  Script("ed.sh", c.change + " r.uns\nsed -i '3s/.*/-11/' \"$1\"\n");
  const RunResult result = RunDelvox(Options("./ed.sh"));
  const fs::path text = KeptText(result.err);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "delvox-edit: r.uns changed while you edited it; your text is kept at " + text.string() + "\n");
  EXPECT_EQ(text.parent_path().parent_path(), sandbox_ / "tmp");
  EXPECT_EQ(ReadFile(text), "100\n5\n-11\n0\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  const struct stat now = StatusOf(sandbox_ / "r.uns");
  EXPECT_EQ(now.st_mode & 07777, c.mode);
  EXPECT_EQ(now.st_uid, c.owner);
  EXPECT_EQ(now.st_gid, c.group);
  if (c.acl.empty()) {
    EXPECT_FALSE(Attribute(sandbox_ / "r.uns", "system.posix_acl_access"));
  } else {
    EXPECT_EQ(Acl("r.uns"), c.acl);
  }
  EXPECT_FALSE(LockLeft());
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderneath,
                         ::testing::Values(ChangeCase{"Mode", "chmod 600", 0600, 0, 0, ""},
                                           ChangeCase{"Owner", "chown 12345", 0644, 12345, 0, ""},
                                           ChangeCase{"Group", "chgrp 12345", 0644, 0, 12345, ""},
                                           // The mode stays 0644: only the change time tells it.
                                           ChangeCase{
                                               "Acl", "setfacl -m u:nobody:r", 0644, 0, 0,
                                               "user::rw-\nuser:nobody:r--\ngroup::r--\nmask::r--\nother::r--\n\n"}),
                         test::ByName());

// ---------------------------------------------------------------------------
// What a save keeps

TEST_F(Sessions, ASaveKeepsTheModeOwnerGroupAttributesAndAcl) {
  if (!AclsWork()) GTEST_SKIP() << "setfacl is missing or the file system takes no ACL";
  const fs::path records = sandbox_ / "r.uns";
  ASSERT_EQ(chown(records.c_str(), 12345, 12345), 0);
  ASSERT_EQ(Command({"setfacl", "-m", "u:nobody:rw", "r.uns"}).exit_status, 0);
  // After the ACL: the group bits of the mode are then its mask.
  fs::permissions(records, fs::perms(0640));
  if (lsetxattr(records.c_str(), "user.delvox.test", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the file system takes no user.* attribute: " << std::strerror(errno);
  }
  const std::string acl = Acl("r.uns");
  ASSERT_EQ(acl, "user::rw-\nuser:nobody:rw-\ngroup::r--\nmask::r--\nother::---\n\n");
  const std::optional<std::string> acl_bytes = Attribute(records, "system.posix_acl_access");
  const ino_t before = StatusOf(records).st_ino;

  const RunResult result = RunDelvox(Options("sed -i 3s/.*/-11/"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(records), Records({100, 105, 94, 94}));
  const struct stat now = StatusOf(records);
  EXPECT_NE(now.st_ino, before) << "not replaced by a new file";
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_uid, 12345u);
  EXPECT_EQ(now.st_gid, 12345u);
  EXPECT_EQ(Attribute(records, "user.delvox.test"), "kept");
  EXPECT_EQ(Attribute(records, "system.posix_acl_access"), acl_bytes);
  EXPECT_EQ(Acl("r.uns"), acl);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// As nobody

TEST_F(Sessions, ItsOwnReadOnlyFileIsRefusedBeforeTheEditor) {
  const fs::path records = sandbox_ / "r.uns";
  ASSERT_EQ(chown(records.c_str(), kNobody, kNobody), 0);
  fs::permissions(records, fs::perms(0444));
  RunOptions options = Options("touch ran");
  options.as_nobody = true;
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "delvox-edit: r.uns: it is read-only for you; make it writable to edit it; nothing is changed\n");
  EXPECT_FALSE(fs::exists(sandbox_ / "ran"));
  EXPECT_EQ(ReadFile(records), kOld);
  EXPECT_EQ(StatusOf(records).st_mode & 07777, 0444u);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// A folder that nobody may write and enter but not read: the save is made,
// and only the flush of the folder, which needs it open, fails. The records
// are there: status 0, and a warning.
TEST_F(Sessions, AFolderThatCannotBeFlushedIsStillASave) {
  const fs::path folder = sandbox_ / "d";
  fs::create_directory(folder);
  WriteFile(folder / "r.uns", kOld);
  WriteFile(sandbox_ / "t.txt", "1\n2\n");
  for (const fs::path& path : {folder, folder / "r.uns", sandbox_ / "tmp"}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(folder, fs::perms(0300));
  RunOptions options = Options("false", {"--from", "t.txt", "d/r.uns"});
  options.as_nobody = true;
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err,
            "delvox-edit: d/r.uns was saved, but d: Permission denied; the folder may not be on the disk yet\n");
  EXPECT_EQ(ReadFile(folder / "r.uns"), Records({1, 3}));
  EXPECT_EQ(StatusOf(folder / "r.uns").st_uid, kNobody);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "r.uns.delvox-edit")));
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// The private folder's name

// A TMPDIR relative to the current folder, or one that an editor would take
// for an option: the editor is given an absolute path all the same.
TEST_F(Sessions, ARelativeTmpdirGivesTheEditorAnAbsolutePath) {
  Script("ed.sh", "printf '%s' \"$1\" > arg.txt\nsed -i '3s/.*/-11/' \"$1\"\n");
  for (const std::string tmpdir : {"tmp", "-tmp"}) {
    SCOPED_TRACE("TMPDIR=" + tmpdir);
    fs::create_directories(sandbox_ / tmpdir);
    WriteFile(sandbox_ / "r.uns", kOld);
    RunOptions options = Options("./ed.sh");
    options.environment.back() = "TMPDIR=" + tmpdir;
    const RunResult result = RunDelvox(options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({100, 105, 94, 94}));
    const fs::path given = ReadFile(sandbox_ / "arg.txt");
    EXPECT_EQ(given.filename(), "r.uns.txt");
    EXPECT_EQ(given.parent_path().parent_path(), fs::canonical(sandbox_ / tmpdir)) << given;
    EXPECT_TRUE(given.parent_path().filename().string().starts_with("delvox-edit-")) << given;
    EXPECT_TRUE(fs::is_empty(sandbox_ / tmpdir));
  }
}

}  // namespace
}  // namespace delvox::e2e
