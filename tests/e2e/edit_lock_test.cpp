// delvox-edit end to end: a hand at the lock's name at each step of a
// session, what may stand at that name before one begins, the leftovers of
// sessions that ended without removing it, and a save that lands while a
// session takes its lock. Some steps are too short to reach from outside:
// strace holds the session there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"
#include "edit_support.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

const uid_t kNobody = 65534;
const std::string kLockName = "r.uns.delvox-edit";
/// A user's file, whole records long: only its links, its owner or its kind
/// can tell it from a leftover.
const std::string kKeep = "keep\nme\n";
/// The text of kFixed.
const std::string kFixedText = "100\n5\n-11\n0\n";
/// What session b of gate.sh saves.
const std::string kSecond = Records({7, 12, 2, 2});

const std::string kTakenOver =
    "delvox-edit: r.uns.delvox-edit was left by a session that ended without removing it; taken over as a new "
    "file\n";

std::string LockLost(bool text_kept, const std::string& kept = {}) {
  return "delvox-edit: the lock r.uns.delvox-edit was removed or replaced while this session held it; another "
         "session may have saved r.uns; r.uns is unchanged" +
         (text_kept ? "; your text is kept at " + kept : std::string()) + "\n";
}

/// The path after "your text is kept at " at the end of a message, or "".
std::string KeptText(const std::string& err) {
  const std::string said = "; your text is kept at ";
  const std::size_t at = err.rfind(said);
  if (at == std::string::npos || !err.ends_with("\n")) return {};
  return err.substr(at + said.size(), err.size() - at - said.size() - 1);
}

/// Everything that tells a file from another as lstat sees it, and its
/// bytes: a symbolic link's target, a folder's names.
struct Snapshot {
  bool exists = false;
  struct stat status {};
  std::string content;
};

Snapshot Look(const fs::path& path) {
  Snapshot look;
  if (lstat(path.c_str(), &look.status) != 0) return look;
  look.exists = true;
  if (S_ISREG(look.status.st_mode)) {
    look.content = ReadFile(path);
  } else if (S_ISLNK(look.status.st_mode)) {
    look.content = fs::read_symlink(path).string();
  } else if (S_ISDIR(look.status.st_mode)) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) look.content += name + "\n";
  }
  return look;
}

/// The file at path is exactly the one that before saw: not emptied,
/// replaced, moved, linked or touched.
void ExpectUntouched(const fs::path& path, const Snapshot& before) {
  SCOPED_TRACE(path.filename().string());
  const Snapshot now = Look(path);
  ASSERT_EQ(now.exists, before.exists);
  if (!now.exists) return;
  EXPECT_EQ(now.status.st_ino, before.status.st_ino) << "another file";
  EXPECT_EQ(now.status.st_mode, before.status.st_mode);
  EXPECT_EQ(now.status.st_nlink, before.status.st_nlink);
  EXPECT_EQ(now.status.st_uid, before.status.st_uid);
  EXPECT_EQ(now.status.st_size, before.status.st_size);
  EXPECT_EQ(now.status.st_mtim.tv_sec, before.status.st_mtim.tv_sec);
  EXPECT_EQ(now.status.st_mtim.tv_nsec, before.status.st_mtim.tv_nsec);
  // A file moved aside and back, or given another owner, shows only here.
  EXPECT_EQ(now.status.st_ctim.tv_sec, before.status.st_ctim.tv_sec) << "changed";
  EXPECT_EQ(now.status.st_ctim.tv_nsec, before.status.st_ctim.tv_nsec) << "changed";
  EXPECT_EQ(now.content, before.content);
}

/// The bytes of r.uns, read only when it is a regular file: a save that
/// moves what a hand put at the lock's name may make it a FIFO.
std::string RecordsIn(const fs::path& folder) {
  const fs::path records = folder / "r.uns";
  if (!fs::is_regular_file(fs::symlink_status(records))) return "(r.uns is no regular file)";
  return ReadFile(records);
}

/// The lines of a file so far.
std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

/// The sandbox of edit_support.h, keep.txt, good.txt (kFixedText), and
/// gate.sh: the editor of session a or b, which makes its change, says so
/// (ran-a), and waits for its gate (go-a) before it ends.
class Lock : public EditSandbox {
 protected:
  // No stopped session outlives a test that failed before it let it go.
  void TearDown() override {
    if (held_ > 0) kill(held_, SIGKILL);
  }

  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: the editors are shell scripts, the hands POSIX calls";
    EditSandbox::SetUp();
    WriteFile(sandbox_ / "keep.txt", kKeep);
    WriteFile(sandbox_ / "good.txt", kFixedText);
    Script("gate.sh",
           "case $1 in a) sed -i '3s/.*/-11/' \"$2\" ;; b) sed -i '1s/.*/7/' \"$2\" ;; esac\n"
           "touch ran-$1\n"
           // Gone with the sandbox when a failed test leaves the gate shut.
           "while [ ! -e go-$1 ] && [ -e gate.sh ]; do sleep 0.01; done\n");
  }

  fs::path LockPath() { return sandbox_ / kLockName; }

  /// A session of gate.sh, started, and at its editor (or ended).
  std::unique_ptr<Child> AtTheGate(const std::string& who) {
    auto session = std::make_unique<Child>(Options("./gate.sh " + who));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(sandbox_ / ("ran-" + who)) || !session->Running(); }));
    EXPECT_TRUE(fs::exists(sandbox_ / ("ran-" + who))) << "its editor never ran";
    return session;
  }

  void Open(const std::string& who) { WriteFile(sandbox_ / ("go-" + who), ""); }

  /// strace on the session and what it starts, logging to trace, with
  /// these options.
  std::vector<std::string> Strace(const std::vector<std::string>& options) {
    std::vector<std::string> words = {"strace", "-f", "-o", (sandbox_ / "trace").string(),
                                      "--quiet=attach,exit,path-resolution"};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }

  /// strace, logging the calls named, and stopping the session right after
  /// the count-th of them with SIGSTOP until a SIGCONT. An absolute path of
  /// the lock picks its calls through a descriptor, the session's own name
  /// of it those through its name.
  std::vector<std::string> StopAfter(const std::string& calls, const std::string& path, int count = 1) {
    const std::string inject = "inject=" + calls + ":signal=SIGSTOP:when=" + std::to_string(count);
    return Strace({"-e", "trace=" + calls, "-P", path, "-e", inject});
  }

  /// The process that strace stopped, once strace has seen it stop (-1 when
  /// it never does); strace numbers each line with it. A SIGCONT any
  /// earlier could come before the stop, which would then last.
  int Stopped(Child& traced) {
    WaitFor([&] {
      for (const std::string& line : Lines(sandbox_ / "trace")) {
        if (line.ends_with(" --- stopped by SIGSTOP ---")) held_ = std::stoi(line);
      }
      return held_ != -1 || !traced.Running();
    });
    return held_;
  }

  /// Lets the stopped process go on.
  void Continue() {
    kill(held_, SIGCONT);
    held_ = -1;
  }

  /// The lines of the trace that are calls of name.
  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> calls;
    for (const std::string& line : Lines(sandbox_ / "trace")) {
      // After the process number, padded to five places.
      const std::size_t at = line.find_first_not_of("0123456789 ");
      if (at != std::string::npos && line.compare(at, name.size() + 1, name + "(") == 0) calls.push_back(line);
    }
    return calls;
  }

 private:
  int held_ = -1;
};

// ---------------------------------------------------------------------------
// A hand at the lock's name while a session holds it

enum class Step { kWaitingForItsText, kEditorOpen, kSavingItsRecords };
enum class Hand { kRemoved, kUsersFileMovedOver, kUsersNewFile, kHardLink, kSymbolicLink, kFifo, kSecondSession };

std::string StepName(Step step) {
  switch (step) {
    case Step::kWaitingForItsText:
      return "WaitingForItsText";
    case Step::kEditorOpen:
      return "EditorOpen";
    case Step::kSavingItsRecords:
      return "SavingItsRecords";
  }
  return {};
}

std::string HandName(Hand hand) {
  switch (hand) {
    case Hand::kRemoved:
      return "Removed";
    case Hand::kUsersFileMovedOver:
      return "UsersFileMovedOver";
    case Hand::kUsersNewFile:
      return "UsersNewFile";
    case Hand::kHardLink:
      return "HardLinkToAUsersFile";
    case Hand::kSymbolicLink:
      return "SymbolicLinkToAUsersFile";
    case Hand::kFifo:
      return "Fifo";
    case Hand::kSecondSession:
      return "SecondSession";
  }
  return {};
}

void PrintTo(Step step, std::ostream* out) { *out << StepName(step); }
void PrintTo(Hand hand, std::ostream* out) { *out << HandName(hand); }

class HandAtTheLock : public Lock, public ::testing::WithParamInterface<std::tuple<Step, Hand>> {
 protected:
  /// What the hand does to the lock that session a holds; the second
  /// session it starts, at its editor, or nothing.
  std::unique_ptr<Child> Act(Hand hand) {
    const fs::path lock = LockPath();
    const fs::path keep = sandbox_ / "keep.txt";
    if (hand == Hand::kUsersFileMovedOver) {
      fs::rename(keep, lock);
      return nullptr;
    }
    EXPECT_TRUE(fs::remove(lock)) << "the session held no lock";
    switch (hand) {
      case Hand::kUsersNewFile:
        WriteFile(lock, "notes\n");
        break;
      case Hand::kHardLink:
        fs::create_hard_link(keep, lock);
        break;
      case Hand::kSymbolicLink:
        fs::create_symlink("keep.txt", lock);
        break;
      case Hand::kFifo:
        EXPECT_EQ(mkfifo(lock.c_str(), 0644), 0);
        break;
      case Hand::kSecondSession:
        return AtTheGate("b");
      default:
        break;
    }
    return nullptr;
  }
};

// Whatever has the lock's name by the time the session saves is not the
// session's own file: it is neither moved over r.uns nor removed, the
// session says that nothing was saved, and a second session that made the
// lock anew saves as if the first had never been.
TEST_P(HandAtTheLock, IsNeverMovedOverTheRecordsNorRemoved) {
  const auto [step, hand] = GetParam();
  if (step == Step::kSavingItsRecords) {
    SKIP_WITHOUT_STRACE();
  }
  std::unique_ptr<Child> session;
  int fifo = -1;
  switch (step) {
    case Step::kWaitingForItsText:
      ASSERT_EQ(mkfifo((sandbox_ / "t.fifo").c_str(), 0600), 0);
      session = std::make_unique<Child>(Options("touch ran", {"--from", "t.fifo", "r.uns"}));
      fifo = OpenFifoForWriting(sandbox_ / "t.fifo");
      ASSERT_NE(fifo, -1) << "the session never opened its text";
      break;
    case Step::kEditorOpen:
      session = AtTheGate("a");
      break;
    case Step::kSavingItsRecords: {
      RunOptions options = Options("touch ran", {"--from", "good.txt", "r.uns"});
      // Stopped at the flush of its new records, before the last looks (the
      // new file, which has no name yet, is flushed through a descriptor
      // that strace cannot name; it is the first fsync).
      options.tracer = Strace({"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGSTOP:when=1"});
      session = std::make_unique<Child>(options);
      ASSERT_NE(Stopped(*session), -1) << "never reached its save";
      break;
    }
  }
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(LockPath())));
  const std::unique_ptr<Child> second = Act(hand);
  const Snapshot at_lock = Look(LockPath());
  const Snapshot keep = Look(sandbox_ / "keep.txt");

  switch (step) {
    case Step::kWaitingForItsText:
      EXPECT_EQ(write(fifo, kFixedText.data(), kFixedText.size()), static_cast<ssize_t>(kFixedText.size()));
      close(fifo);
      break;
    case Step::kEditorOpen:
      Open("a");
      break;
    case Step::kSavingItsRecords:
      Continue();
      break;
  }
  const RunResult result = session->Finish();
  const bool edited = step == Step::kEditorOpen;
  const std::string kept = KeptText(result.err);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, LockLost(edited, kept));
  EXPECT_EQ(RecordsIn(sandbox_.path()), kOld);
  ExpectUntouched(LockPath(), at_lock);
  ExpectUntouched(sandbox_ / "keep.txt", keep);
  if (hand != Hand::kUsersFileMovedOver) {
    EXPECT_EQ(ReadFile(sandbox_ / "keep.txt"), kKeep);
  }
  if (edited) {
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadFile(kept), kFixedText);
  }

  if (second) {
    Open("b");
    const RunResult after = second->Finish();
    EXPECT_EQ(after.exit_status, 0);
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(RecordsIn(sandbox_.path()), kSecond);
    EXPECT_FALSE(LockLeft());
  }
  const std::vector<fs::path> left = TmpEntries();
  EXPECT_EQ(left, edited ? std::vector<fs::path>{fs::path(kept).parent_path()} : std::vector<fs::path>{});
}

std::string HandCaseName(const ::testing::TestParamInfo<std::tuple<Step, Hand>>& info) {
  return StepName(std::get<0>(info.param)) + "_" + HandName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HandAtTheLock,
    ::testing::Combine(::testing::Values(Step::kWaitingForItsText, Step::kEditorOpen, Step::kSavingItsRecords),
                       ::testing::Values(Hand::kRemoved, Hand::kUsersFileMovedOver, Hand::kUsersNewFile,
                                         Hand::kHardLink, Hand::kSymbolicLink, Hand::kFifo, Hand::kSecondSession)),
    HandCaseName);

// The last look at the lock's name and the rename that moves the new
// records over r.uns are two calls: a hand between them, and a second
// session that makes the lock anew, never has anything but the first
// session's own records moved over r.uns, and the second session never
// undoes them.
TEST_F(Lock, AHandBetweenTheLastLookAndTheRenameMovesNoOtherSessionsLock) {
  SKIP_WITHOUT_STRACE();
  // Where the last look is: the last call on the lock's name before the
  // rename, in a save like the one below.
  RunOptions options = Options("touch ran", {"--from", "good.txt", "r.uns"});
  options.tracer = Strace({"-e", "signal=none", "-e", "trace=newfstatat,rename", "-P", kLockName, "-P", "r.uns"});
  ASSERT_EQ(RunWithin(options).exit_status, 0);
  ASSERT_EQ(RecordsIn(sandbox_.path()), kFixed);
  int looks = 0;
  for (const std::string& line : Lines(sandbox_ / "trace")) {
    if (line.find("rename(") != std::string::npos) break;
    if (line.find("newfstatat(") != std::string::npos && line.find(kLockName) != std::string::npos) ++looks;
  }
  ASSERT_GT(looks, 0);
  WriteFile(sandbox_ / "r.uns", kOld);
  fs::remove(sandbox_ / "trace");

  options.tracer = StopAfter("newfstatat", kLockName, looks);
  Child first(options);
  ASSERT_NE(Stopped(first), -1) << "the save never looked at its lock";
  EXPECT_TRUE(fs::remove(LockPath())) << "the session held no lock";
  const std::unique_ptr<Child> second = AtTheGate("b");
  Continue();
  const RunResult result = first.Finish();

  // Either the first session's records are saved, or nothing is; never the
  // second session's empty lock.
  const std::string now = RecordsIn(sandbox_.path());
  EXPECT_TRUE(now == kOld || now == kFixed) << now.size() << " bytes, neither the old records nor the new ones";
  if (result.exit_status == 0) {
    EXPECT_EQ(now, kFixed) << "said it saved, and its records are not there";
  } else {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, LockLost(false));
    EXPECT_EQ(now, kOld);
  }

  Open("b");
  const RunResult after = second->Finish();
  const std::string last = RecordsIn(sandbox_.path());
  EXPECT_EQ(after.exit_status == 0, last == kSecond) << after.err;
  EXPECT_TRUE(last == now || last == kSecond) << last.size() << " bytes";
  EXPECT_FALSE(LockLeft());
}

// Bytes that someone writes into the live lock are not records: the lock
// holds nothing that the save uses, and r.uns gets exactly the text's
// records.
TEST_F(Lock, BytesWrittenIntoTheLiveLockNeverReachTheRecords) {
  const std::unique_ptr<Child> session = AtTheGate("a");
  {
    std::ofstream lock(LockPath(), std::ios::binary | std::ios::app);
    lock << "garbage";
  }
  Open("a");
  const RunResult result = session->Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  EXPECT_FALSE(LockLeft());
}

// Root editing another user's file: the lock stays root's, so a second root
// session is told that the file is being edited, never that the lock is
// another user's; the new r.uns is the owner's.
TEST_F(Lock, RootEditingAnotherUsersFileKeepsItsLockAndASecondRootSessionIsToldSo) {
  ASSERT_EQ(chown((sandbox_ / "r.uns").c_str(), kNobody, kNobody), 0);
  const std::unique_ptr<Child> session = AtTheGate("a");
  struct stat lock {};
  ASSERT_EQ(lstat(LockPath().c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, geteuid()) << "the lock was given away";
  const RunResult second = RunWithin(Options("touch ran", {"--from", "good.txt", "r.uns"}));
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err,
            "delvox-edit: r.uns is being edited in another session, the one that holds r.uns.delvox-edit open; end "
            "that one, then try again; nothing is changed\n");
  Open("a");
  const RunResult result = session->Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  struct stat records {};
  ASSERT_EQ(lstat((sandbox_ / "r.uns").c_str(), &records), 0);
  EXPECT_EQ(records.st_uid, kNobody);
  EXPECT_FALSE(LockLeft());
}

// ---------------------------------------------------------------------------
// Something at the lock's name before a session begins (what is in the way
// is one table, in edit_sessions_test.cpp)

struct FromTheLockCase {
  const char* name;
  std::string text;  // the --from operand
  std::function<void(const fs::path& folder)> make;
};

void PrintTo(const FromTheLockCase& c, std::ostream* out) { *out << c.name; }

class FromTheLock : public Lock, public ::testing::WithParamInterface<FromTheLockCase> {};

// A text at the lock's name, whole records long and this user's alone: as a
// lock it would be a leftover, taken over and removed. As --from's text,
// under any name, it is refused before anything is made.
TEST_P(FromTheLock, IsRefusedUpFront) {
  const FromTheLockCase& c = GetParam();
  WriteFile(LockPath(), "7\n8\n");
  c.make(sandbox_.path());
  const Snapshot at_lock = Look(LockPath());
  const RunResult result = RunWithin(Options("touch ran", {"--from", c.text, "r.uns"}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "delvox-edit: " + c.text +
                            ": it is the lock that editing r.uns takes (r.uns.delvox-edit); give the text another "
                            "name; nothing is changed\n");
  EXPECT_EQ(RecordsIn(sandbox_.path()), kOld);
  ExpectUntouched(LockPath(), at_lock);
  EXPECT_EQ(ReadFile(LockPath()), "7\n8\n");
  EXPECT_TRUE(TmpEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, FromTheLock,
                         ::testing::Values(FromTheLockCase{"ItsName", kLockName, [](const fs::path&) {}},
                                           FromTheLockCase{"AnotherPath", "./" + kLockName, [](const fs::path&) {}},
                                           FromTheLockCase{"ASymbolicLink", "t.txt",
                                                           [](const fs::path& folder) {
                                                             fs::create_symlink(kLockName, folder / "t.txt");
                                                           }},
                                           FromTheLockCase{"AHardLink", "t.txt",
                                                           [](const fs::path& folder) {
                                                             fs::create_hard_link(folder / kLockName, folder / "t.txt");
                                                           }}),
                         test::ByName());

// A record file of the lock's name, whole records and this user's, is no
// lock, which holds nothing: editing x refuses it and leaves it as it is.
TEST_F(Lock, ARecordFileNamedAsTheLockIsNeverTakenOver) {
  WriteFile(sandbox_ / "x", kOld);
  WriteFile(sandbox_ / "x.delvox-edit", Records({1, 2}));
  const Snapshot other = Look(sandbox_ / "x.delvox-edit");
  const RunResult result = RunWithin(Options("touch ran", {"--from", "good.txt", "x"}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "delvox-edit: x.delvox-edit is in the way: editing x takes its lock under that name, and it holds bytes, "
            "and a lock holds none, which no session of delvox-edit leaves; move it elsewhere, then try again; "
            "nothing is changed\n");
  EXPECT_EQ(ReadFile(sandbox_ / "x"), kOld);
  ExpectUntouched(sandbox_ / "x.delvox-edit", other);
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// Leftovers of sessions that ended without removing the lock

struct LeftoverCase {
  const char* name;
  /// The leftover's bytes; nothing: those of a session killed while it read
  /// its text from a FIFO, half written.
  std::optional<std::string> bytes;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class Leftover : public Lock, public ::testing::WithParamInterface<LeftoverCase> {
 protected:
  /// A --from session killed while its text, through a FIFO, is half
  /// written: its lock is left, empty.
  void KillWhileItReadsItsText() {
    ASSERT_EQ(mkfifo((sandbox_ / "t.fifo").c_str(), 0600), 0);
    Child killed(Options("touch ran", {"--from", "t.fifo", "r.uns"}));
    const int fifo = OpenFifoForWriting(sandbox_ / "t.fifo");
    ASSERT_NE(fifo, -1);
    EXPECT_EQ(write(fifo, "100\n5\n", 6), 6);
    const int pid = SessionIn(sandbox_.path());
    EXPECT_TRUE(WaitFor([&] { return WaitsInPoll(pid); }));
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Finish().signal, SIGKILL);
    close(fifo);
    EXPECT_EQ(RecordsIn(sandbox_.path()), kOld);
    EXPECT_EQ(Look(LockPath()).status.st_size, 0);
    // Its copy of the text is left too; the next session is tested alone.
    for (const fs::path& entry : TmpEntries()) fs::remove_all(entry);
  }
};

// Taken over as a new file, said so, and the session saves. Another
// process still holds the leftover open: what it writes there, before the
// save or after it, never reaches r.uns.
TEST_P(Leftover, IsTakenOverAsANewFile) {
  const LeftoverCase& c = GetParam();
  if (c.bytes) {
    WriteFile(LockPath(), *c.bytes);
    fs::permissions(LockPath(), fs::perms(0600));
  } else {
    ASSERT_NO_FATAL_FAILURE(KillWhileItReadsItsText());
  }
  const struct stat leftover = Look(LockPath()).status;
  ASSERT_TRUE(S_ISREG(leftover.st_mode)) << "no leftover";
  const int held = open(LockPath().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_NE(held, -1);

  const std::unique_ptr<Child> session = AtTheGate("a");
  const Snapshot lock = Look(LockPath());
  ASSERT_TRUE(lock.exists);
  EXPECT_NE(lock.status.st_ino, leftover.st_ino) << "the leftover itself became the lock";
  struct stat old {};
  ASSERT_EQ(fstat(held, &old), 0);
  EXPECT_EQ(old.st_nlink, 0u) << "the leftover still has a name";
  EXPECT_EQ(pwrite(held, "late", 4, 64), 4);
  Open("a");
  const RunResult result = session->Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kTakenOver);
  EXPECT_EQ(write(held, "even", 4), 4);
  close(held);
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Leftover,
                         ::testing::Values(LeftoverCase{"Empty", ""},
                                           LeftoverCase{"OfASessionKilledWhileItReadItsText", std::nullopt}),
                         test::ByName());

// Two sessions find the same leftover: the one held between opening it and
// removing it finds, once it goes on, that the name is now the other's live
// lock, and is refused; it never removes that lock, and both never edit.
TEST_F(Lock, ASessionHeldWhileItTakesOverALeftoverNeverRemovesAnotherSessionsLock) {
  SKIP_WITHOUT_STRACE();
  WriteFile(LockPath(), "");
  RunOptions options = Options("touch ran", {"--from", "good.txt", "r.uns"});
  options.tracer = StopAfter("openat", kLockName);
  Child first(options);
  ASSERT_NE(Stopped(first), -1) << "never opened the leftover";
  const std::unique_ptr<Child> second = AtTheGate("b");
  struct stat live {};
  ASSERT_EQ(lstat(LockPath().c_str(), &live), 0);
  Continue();
  const RunResult result = first.Finish();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "delvox-edit: r.uns is being edited in another session, the one that holds r.uns.delvox-edit open; end "
            "that one, then try again; nothing is changed\n");
  struct stat now {};
  ASSERT_EQ(lstat(LockPath().c_str(), &now), 0) << "the live lock was removed";
  EXPECT_EQ(now.st_ino, live.st_ino);
  Open("b");
  const RunResult after = second->Finish();
  EXPECT_EQ(after.exit_status, 0);
  EXPECT_EQ(after.err, kTakenOver);
  EXPECT_EQ(RecordsIn(sandbox_.path()), kSecond);
  EXPECT_FALSE(LockLeft());
}

// A leftover made under a umask that takes its user's read bit (0200):
// whether a session holds it is still asked, through a descriptor open for
// writing, which changes nothing, and it is taken over.
TEST_F(Lock, ALeftoverThatItsUserMayOnlyWriteIsTakenOver) {
  for (const fs::path& path : {sandbox_ / "r.uns", sandbox_ / "tmp", LockPath()}) {
    if (path == LockPath()) WriteFile(path, "");
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(LockPath(), fs::perms(0200));
  ASSERT_EQ(chmod(sandbox_.path().c_str(), 01777), 0);
  RunOptions options = Options("touch ran", {"--from", "good.txt", "r.uns"});
  options.as_nobody = true;
  const RunResult result = RunWithin(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kTakenOver);
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// What a system may lack: unnamed files, /proc, renameat2

struct LackCase {
  const char* name;
  /// The preloaded library's switches that take it away.
  std::vector<std::string> switches;
  /// Whether the new records then have a name of their own from the start.
  bool named;
};

void PrintTo(const LackCase& c, std::ostream* out) { *out << c.name; }

class WithoutIt : public Lock, public ::testing::WithParamInterface<LackCase> {
 protected:
  RunOptions Lacking(RunOptions options) { return WithPreload(std::move(options), GetParam().switches); }

  /// The names of the sandbox that a save made for its new records.
  std::vector<std::string> NewRecordsNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sandbox_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".delvox-edit-")) names.push_back(name);
    }
    return names;
  }
};

// Each path that a system without it takes: the lock made by name and
// locked, the new records made under a fresh name of their own; a save,
// a refused text, a second session and a leftover all end as they do with
// it, and leave nothing.
TEST_P(WithoutIt, TheSessionEndsAsWithItAndLeavesNothing) {
  SKIP_WITHOUT_PRELOAD();
  // A second session while the first is at its editor: refused.
  auto first = std::make_unique<Child>(Lacking(Options("./gate.sh a")));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(sandbox_ / "ran-a") || !first->Running(); }));
  ASSERT_TRUE(fs::exists(LockPath())) << first->Finish().err;
  EXPECT_EQ(ReadFile(LockPath()), "");
  EXPECT_EQ(NewRecordsNames().size(), GetParam().named ? 1u : 0u) << "not the path of a system without it";
  const RunResult second = RunWithin(Lacking(Options("touch ran", {"--from", "good.txt", "r.uns"})));
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err,
            "delvox-edit: r.uns is being edited in another session, the one that holds r.uns.delvox-edit open; end "
            "that one, then try again; nothing is changed\n");
  Open("a");
  const RunResult saved = first->Finish();
  EXPECT_EQ(saved.exit_status, 0);
  EXPECT_EQ(saved.err, "");
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  EXPECT_FALSE(LockLeft());
  EXPECT_EQ(NewRecordsNames(), std::vector<std::string>{});

  // A refused text: nothing saved, nothing left.
  WriteFile(sandbox_ / "bad.txt", "1\nx\n");
  const RunResult refused = RunWithin(Lacking(Options("touch ran", {"--from", "bad.txt", "r.uns"})));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  EXPECT_FALSE(LockLeft());

  // A leftover: taken over, and the save goes on.
  WriteFile(LockPath(), "");
  WriteFile(sandbox_ / "r.uns", kOld);
  const RunResult taken = RunWithin(Lacking(Options("touch ran", {"--from", "good.txt", "r.uns"})));
  EXPECT_EQ(taken.exit_status, 0);
  EXPECT_EQ(taken.err, kTakenOver);
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Lacks, WithoutIt,
                         ::testing::Values(LackCase{"NoUnnamedFiles", {"DELVOX_PRELOAD_NO_TMPFILE=1"}, true},
                                           LackCase{"NoProc", {"DELVOX_PRELOAD_NO_PROC=1"}, true},
                                           // The save renames with rename(2) alone: nothing changes.
                                           LackCase{"NoRenameat2", {"DELVOX_PRELOAD_NO_RENAMEAT2=1"}, false},
                                           LackCase{"NoneOfThem",
                                                    {"DELVOX_PRELOAD_NO_TMPFILE=1", "DELVOX_PRELOAD_NO_PROC=1",
                                                     "DELVOX_PRELOAD_NO_RENAMEAT2=1"},
                                                    true}),
                         test::ByName());

// ---------------------------------------------------------------------------
// A save that lands while a session takes its lock

// Session b looks at r.uns, then finds the lock held by session a (strace
// stops it right there); a saves and ends; b goes on, takes the lock and
// looks again. What it edits and what its save compares with are a's
// records: no "changed while you edited it" for a save that came before b
// held the lock.
TEST_F(Lock, ASaveThatLandsAsASessionTakesItsLockIsWhereThatSessionStarts) {
  SKIP_WITHOUT_STRACE();
  Script("seen.sh", "cp \"$1\" seen.txt\nsed -i '1s/.*/7/' \"$1\"\n");
  const std::unique_ptr<Child> first = AtTheGate("a");
  RunOptions options = Options("./seen.sh");
  // The lock is made without a name, then linked to it: the link finds a's.
  options.tracer = StopAfter("linkat", kLockName);
  Child second(options);
  ASSERT_NE(Stopped(second), -1) << "never tried to take its lock";
  const std::vector<std::string> tries = Calls("linkat");
  ASSERT_EQ(tries.size(), 1u);
  ASSERT_NE(tries[0].find("EEXIST"), std::string::npos) << "not held by the first session: " << tries[0];

  Open("a");
  const RunResult saved = first->Finish();
  EXPECT_EQ(saved.exit_status, 0);
  EXPECT_EQ(saved.err, "");
  EXPECT_EQ(RecordsIn(sandbox_.path()), kFixed);
  Continue();
  const RunResult result = second.Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "seen.txt"), kFixedText);
  EXPECT_EQ(RecordsIn(sandbox_.path()), Records({7, 12, 1, 1}));
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

}  // namespace
}  // namespace delvox::e2e
