// Tests of the real platform layer: the file rules that the run relies on.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "error_codes.h"
#include "test_support.h"

namespace delvox::platform {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

System& Real() { return StartRealSystem(0, nullptr); }

class RealSystemFiles : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string source_ = dir_ / "source.txt";
};

// The record file can never be created over the open source text, under any
// of its names, and nothing of it is emptied.
TEST_F(RealSystemFiles, CreateIsRefusedForTheOpenSourceUnderAnyName) {
  WriteWholeFile(source_, "1\r\n2\r\n");
  std::filesystem::create_hard_link(source_, dir_ / "hard.txt");
  std::vector<std::string> names = {source_, dir_ / "hard.txt"};
  std::error_code no_symlinks;
  std::filesystem::create_symlink(source_, dir_ / "soft.txt", no_symlinks);
  if (!no_symlinks) names.push_back(dir_ / "soft.txt");

  OpenResult source = Real().OpenForReading(source_, ReadSharing::kReadersOnly);
  ASSERT_EQ(source.error.code, 0);
  for (const std::string& name : names) {
    OpenResult created = Real().CreateAlways(name);
    EXPECT_NE(created.error.code, 0) << name;
    EXPECT_EQ(created.file, kNoFile);
  }
  EXPECT_EQ(ReadWholeFile(source_), "1\r\n2\r\n");
  ASSERT_FALSE(Real().Close(source.file));

  // Closed, it is an ordinary file again.
  OpenResult created = Real().CreateAlways(source_);
  ASSERT_EQ(created.error.code, 0);
  EXPECT_EQ(ReadWholeFile(source_), "");
  EXPECT_FALSE(Real().Close(created.file));
}

TEST_F(RealSystemFiles, CreateEmptiesOrCreatesAndWritesInPlace) {
  const std::string existing = dir_ / "existing.uns";
  WriteWholeFile(existing, std::string(100, 'x'));
  for (const std::string& name : {existing, dir_ / "new.uns"}) {
    OpenResult created = Real().CreateAlways(name);
    ASSERT_EQ(created.error.code, 0);
    EXPECT_EQ(ReadWholeFile(name), "");
    TransferResult written = Real().Write(created.file, "abcd", 4);
    EXPECT_EQ(written.error.code, 0);
    EXPECT_EQ(written.count, 4u);
    EXPECT_EQ(ReadWholeFile(name), "abcd") << "visible before the file is closed";
    EXPECT_FALSE(Real().Close(created.file));
  }
}

TEST_F(RealSystemFiles, DirectoriesAndMissingFoldersAreRefused) {
  EXPECT_NE(Real().OpenForReading(dir_.path().string(), ReadSharing::kReadersOnly).error.code, 0);
  EXPECT_NE(Real().CreateAlways(dir_.path().string()).error.code, 0);
  EXPECT_NE(Real().CreateAlways(dir_ / "no/such/folder.uns").error.code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
  OpenResult missing = Real().OpenForReading(dir_ / "missing.txt", ReadSharing::kReadersOnly);
#ifdef _WIN32
  EXPECT_EQ(missing.error.code, kFileNotFound) << "a missing file reads as File not found";
#else
  // No report shows the code of a refused open: the system's own number
  // stands, above every code of the report.
  EXPECT_EQ(missing.error.code, kErrnoBase + ENOENT);
  EXPECT_EQ(missing.error.number, ENOENT);
#endif
}

// A file that is only looked at (delvox-text's records) may be read while
// another program writes it, and its reader does not stand in the way of a
// writer; the source text does both.
TEST_F(RealSystemFiles, ReadersAndWritersSharingLetsTheWriterGoOn) {
  const std::string records = dir_ / "records.uns";
  OpenResult writer = Real().CreateAlways(records);
  ASSERT_EQ(writer.error.code, 0);
  ASSERT_EQ(Real().Write(writer.file, "abcd", 4).count, 4u);

  OpenResult reader = Real().OpenForReading(records, ReadSharing::kReadersAndWriters);
  ASSERT_EQ(reader.error.code, 0) << "refused while another handle writes the file";
  OpenResult second_writer = Real().CreateAlways(records);
  EXPECT_EQ(second_writer.error.code, 0) << "a reader that shares with writers refused a writer";
  if (!second_writer.error) {
    EXPECT_FALSE(Real().Close(second_writer.file));
  }
  EXPECT_FALSE(Real().Close(reader.file));

  // Only Windows can refuse a readers-only open because of another holder;
  // POSIX has no share modes, and the program's own rule only refuses
  // writers that come after the reader.
  OpenResult source = Real().OpenForReading(records, ReadSharing::kReadersOnly);
#ifdef _WIN32
  EXPECT_EQ(source.error.code, kSharingViolation);
#else
  EXPECT_EQ(source.error.code, 0);
  if (!source.error) {
    EXPECT_FALSE(Real().Close(source.file));
  }
#endif
  EXPECT_FALSE(Real().Close(writer.file));
}

TEST_F(RealSystemFiles, ReadsReturnWhatThereIsThenZero) {
  WriteWholeFile(source_, std::string(200, '5'));
  OpenResult source = Real().OpenForReading(source_, ReadSharing::kReadersOnly);
  ASSERT_EQ(source.error.code, 0);
  char buffer[128];
  EXPECT_EQ(Real().Read(source.file, buffer, sizeof buffer).count, 128u);
  EXPECT_EQ(Real().Read(source.file, buffer, sizeof buffer).count, 72u);
  TransferResult end = Real().Read(source.file, buffer, sizeof buffer);
  EXPECT_EQ(end.count, 0u);
  EXPECT_EQ(end.error.code, 0);
  EXPECT_FALSE(Real().Close(source.file));
}

}  // namespace
}  // namespace delvox::platform

// The save's calls and the editing session on POSIX; Windows has calls of
// its own, with tests of their own.
#ifndef _WIN32
namespace delvox::platform {
namespace {

class RealSave : public ::testing::Test {
 protected:
  SaveFiles& files_ = RealSaveFiles();
  TempDir dir_;
};

TEST_F(RealSave, StatusTellsTheTypeTheLinksAndAMissingFile) {
  WriteWholeFile(dir_ / "a", "1234");
  std::filesystem::create_hard_link(dir_ / "a", dir_ / "b");
  StatusResult status = files_.StatusOf(dir_ / "a");
  EXPECT_FALSE(status.error);
  EXPECT_EQ(status.status.type, FileType::kRegular);
  EXPECT_EQ(status.status.size, 4u);
  EXPECT_EQ(status.status.links, 2u);
  EXPECT_EQ(files_.StatusOf(dir_ / "none").status.type, FileType::kMissing);
  EXPECT_FALSE(files_.StatusOf(dir_ / "none").error);
  EXPECT_EQ(files_.StatusOf(dir_.path().string()).status.type, FileType::kDirectory);
  EXPECT_EQ(files_.StatusOf("/dev/null").status.type, FileType::kOther);
}

TEST_F(RealSave, FinalNameFollowsRelativeLinksFromTheirOwnFolder) {
  std::filesystem::create_directory(dir_ / "sub");
  WriteWholeFile(dir_ / "sub/real", "x");
  std::filesystem::create_symlink("sub/real", dir_ / "first");
  std::filesystem::create_symlink("../first", dir_ / "sub/second");
  EXPECT_EQ(files_.FinalName(dir_ / "sub/second").name, dir_ / "sub/../sub/real");
  EXPECT_EQ(files_.FinalName(dir_ / "sub/real").name, dir_ / "sub/real");
  EXPECT_EQ(files_.FinalName(dir_ / "none").name, dir_ / "none");
  std::filesystem::create_symlink("loop", dir_ / "loop");
  EXPECT_TRUE(files_.FinalName(dir_ / "loop").error);
}

TEST_F(RealSave, CreateNewNeverOpensWhatExists) {
  WriteWholeFile(dir_ / "old", "keep");
  std::filesystem::create_symlink("elsewhere", dir_ / "dangling");
  EXPECT_TRUE(files_.CreateNew(dir_ / "old", 0600).error);
  EXPECT_TRUE(files_.CreateNew(dir_ / "dangling", 0600).error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "keep");
  const OpenResult created = files_.CreateNew(dir_ / "new", 0600);
  ASSERT_FALSE(created.error);
  EXPECT_EQ(std::filesystem::status(dir_ / "new").permissions(), std::filesystem::perms(0600));
  Real().Close(created.file);
}

/// The names in a folder, for what a save leaves.
std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The lock of an editing session: empty, one holder at a time, a leftover
// taken over as a new file.
TEST_F(RealSave, TakeLockHoldsOffASecondSessionAndTakesOverALeftover) {
  const std::string lock = dir_ / "r.uns.delvox-edit";
  const mode_t mask = umask(022);
  const LockResult first = files_.TakeLock(lock);
  umask(mask);
  ASSERT_FALSE(first.error);
  EXPECT_FALSE(first.held);
  EXPECT_FALSE(first.taken_over);
  EXPECT_EQ(std::filesystem::status(lock).permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(ReadWholeFile(lock), "");
  // flock belongs to the open file: a second open, even in this process, is
  // another session; and bytes that someone writes into a live lock do not
  // make it anything else.
  WriteWholeFile(lock, "garbage");
  const LockResult second = files_.TakeLock(lock);
  EXPECT_TRUE(second.held);
  EXPECT_EQ(second.file, kNoFile);
  EXPECT_FALSE(second.error);
  ASSERT_EQ(truncate(lock.c_str(), 0), 0);
  // The holder ends without removing it: a leftover. Someone still holds it
  // open, and writes through that descriptor after the takeover.
  const int someone = open(lock.c_str(), O_WRONLY | O_APPEND);
  ASSERT_NE(someone, -1);
  EXPECT_FALSE(Real().Close(first.file));
  struct stat left {};
  ASSERT_EQ(stat(lock.c_str(), &left), 0);
  const LockResult taker = files_.TakeLock(lock);
  ASSERT_FALSE(taker.error);
  EXPECT_TRUE(taker.taken_over);
  struct stat made {};
  ASSERT_EQ(stat(lock.c_str(), &made), 0);
  EXPECT_NE(made.st_ino, left.st_ino) << "made anew, not reused";
  ASSERT_EQ(write(someone, "more", 4), 4);
  close(someone);
  EXPECT_EQ(ReadWholeFile(lock), "") << "the old descriptor no longer reaches the lock";
  EXPECT_TRUE(files_.Names(lock, taker.file));
  EXPECT_TRUE(files_.TakeLock(lock).held);
  // Removed while held: the name is free again, and a new lock no leftover.
  EXPECT_FALSE(files_.Remove(taker.file, lock));
  EXPECT_FALSE(std::filesystem::exists(lock));
  const LockResult after = files_.TakeLock(lock);
  ASSERT_FALSE(after.error);
  EXPECT_FALSE(after.taken_over);
  EXPECT_FALSE(files_.Remove(after.file, lock));
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{});
  Real().Close(after.file);
  Real().Close(taker.file);
}

// What no session of this user leaves is never taken over: refused, and left
// exactly as it was.
TEST_F(RealSave, TakeLockLeavesWhatIsInTheWay) {
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "link.delvox-edit");
  std::filesystem::create_directory(dir_ / "dir.delvox-edit");
  ASSERT_EQ(mkfifo((dir_ / "fifo.delvox-edit").c_str(), 0600), 0);
  WriteWholeFile(dir_ / "notes.delvox-edit", "1234");
  WriteWholeFile(dir_ / "keep.txt", "");
  std::filesystem::create_hard_link(dir_ / "keep.txt", dir_ / "linked.delvox-edit");
  WriteWholeFile(dir_ / "theirs.delvox-edit", "");
  ASSERT_EQ(chown((dir_ / "theirs.delvox-edit").c_str(), 12345, 12345), 0);
  const struct {
    const char* name;
    InTheWay way;
  } cases[] = {
      {"link.delvox-edit", InTheWay::kLink},         {"dir.delvox-edit", InTheWay::kNotAFile},
      {"fifo.delvox-edit", InTheWay::kNotAFile},     {"notes.delvox-edit", InTheWay::kNotEmpty},
      {"linked.delvox-edit", InTheWay::kOtherNames}, {"theirs.delvox-edit", InTheWay::kOtherOwner},
  };
  std::map<std::string, struct stat> before;
  for (const auto& c : cases) ASSERT_EQ(lstat((dir_ / c.name).c_str(), &before[c.name]), 0);
  for (const auto& c : cases) {
    const LockResult lock = files_.TakeLock(dir_ / c.name);
    EXPECT_EQ(lock.in_the_way, c.way) << c.name;
    EXPECT_EQ(lock.file, kNoFile) << c.name;
    EXPECT_FALSE(lock.held) << c.name;
    EXPECT_FALSE(lock.error) << c.name;
    struct stat after {};
    ASSERT_EQ(lstat((dir_ / c.name).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before[c.name].st_ino) << c.name;
    EXPECT_EQ(after.st_ctim.tv_nsec, before[c.name].st_ctim.tv_nsec) << c.name << ": neither moved nor changed";
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere")) << "a link is not followed";
  EXPECT_EQ(ReadWholeFile(dir_ / "notes.delvox-edit"), "1234");
  EXPECT_EQ(std::filesystem::hard_link_count(dir_ / "keep.txt"), 2u);
  EXPECT_TRUE(files_.TakeLock(dir_ / "none/r.delvox-edit").error);
  EXPECT_TRUE(files_.TakeLock(dir_ / (std::string(300, 'n') + ".delvox-edit")).error);
}

// A name is removed only while it still leads to the held file: what a hand
// put there instead stays.
TEST_F(RealSave, RemoveLeavesWhatIsNoLongerTheHeldFile) {
  const std::string lock = dir_ / "r.uns.delvox-edit";
  const LockResult held = files_.TakeLock(lock);
  ASSERT_FALSE(held.error);
  ASSERT_EQ(unlink(lock.c_str()), 0);
  WriteWholeFile(lock, "someone's");
  EXPECT_FALSE(files_.Names(lock, held.file));
  EXPECT_FALSE(files_.Remove(held.file, lock));
  EXPECT_EQ(ReadWholeFile(lock), "someone's");
  ASSERT_EQ(unlink(lock.c_str()), 0);
  std::filesystem::create_symlink(dir_ / "elsewhere", lock);
  EXPECT_FALSE(files_.Names(lock, held.file)) << "a link of that name is not followed";
  EXPECT_FALSE(files_.Remove(held.file, lock));
  EXPECT_TRUE(std::filesystem::is_symlink(lock));
  Real().Close(held.file);
}

// The new records: a file without a name, given the old file's mode and
// attributes, written, and named only as it moves over the old one.
TEST_F(RealSave, CreateBesideCopyAttributesAndPublishReplaceTheFileWhole) {
  WriteWholeFile(dir_ / "old", "keep");
  const std::string old = dir_ / "old";
  ASSERT_EQ(setxattr(old.c_str(), "user.delvox", "kept", 4, 0), 0);
  std::filesystem::permissions(old, std::filesystem::perms(0604));
  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error);
  EXPECT_EQ(made.name, "") << "unnamed where the file system allows it";
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"old"});
  ASSERT_EQ(fsetxattr(static_cast<int>(made.file), "user.stray", "x", 1, 0), 0);
  const StatusResult status = files_.StatusOf(old);
  EXPECT_FALSE(files_.CopyAttributes(made.file, old, status.status));
  const StatusResult copy = files_.StatusOfOpen(made.file);
  ASSERT_FALSE(copy.error);
  EXPECT_EQ(copy.status.mode, 0604u);
  EXPECT_EQ(copy.status.owner, status.status.owner);
  EXPECT_EQ(copy.status.group, status.status.group);
  char value[16] = {};
  EXPECT_EQ(fgetxattr(static_cast<int>(made.file), "user.delvox", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(fgetxattr(static_cast<int>(made.file), "user.stray", value, sizeof value), -1) << "the same set, no more";

  ASSERT_EQ(Real().Write(made.file, "new bytes", 9).count, 9u);
  EXPECT_FALSE(files_.Empty(made.file));
  ASSERT_EQ(Real().Write(made.file, "12", 2).count, 2u);
  EXPECT_FALSE(files_.FlushToDisk(made.file));
  EXPECT_EQ(ReadWholeFile(old), "keep");
  EXPECT_FALSE(files_.Publish(made.file, made.name, old));
  EXPECT_EQ(ReadWholeFile(old), "12") << "emptied, and written from the start again";
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"old"}) << "no name left behind";
  EXPECT_FALSE(files_.FlushFolder(dir_.path().string()));
  EXPECT_TRUE(files_.Names(old, made.file));
  Real().Close(made.file);
}

// A file that never got its name is gone with its handle.
TEST_F(RealSave, CreateBesideLeavesNothingWhenNotPublished) {
  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error);
  ASSERT_EQ(Real().Write(made.file, "1234", 4).count, 4u);
  Real().Close(made.file);
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{});
  EXPECT_TRUE(files_.CreateBeside((dir_ / "none"), 0600).error);
}

TEST_F(RealSave, StatusTellsEveryChangeAndAMountOfItsOwn) {
  WriteWholeFile(dir_ / "a", "1234");
  const FileStatus before = files_.StatusOf(dir_ / "a").status;
  EXPECT_EQ(before.mount, files_.StatusOf(dir_.path().string()).status.mount);
  std::filesystem::permissions(dir_ / "a", std::filesystem::perms(0600));
  const FileStatus after = files_.StatusOf(dir_ / "a").status;
  EXPECT_NE(after.changed, before.changed) << "a chmod changes the change time";
  EXPECT_EQ(after.modified, before.modified);
  EXPECT_EQ(after.mode, 0600u);
  // /proc is a mount of its own under /.
  EXPECT_NE(files_.StatusOf("/proc").status.mount, files_.StatusOf("/").status.mount);
}

TEST_F(RealSave, MayWriteAsACarefulEditorAsks) {
  WriteWholeFile(dir_ / "a", "1234");
  EXPECT_TRUE(files_.MayWrite(dir_ / "a").Allowed());
  // Root may write it, but nobody is meant to.
  std::filesystem::permissions(dir_ / "a", std::filesystem::perms(0444));
  EXPECT_TRUE(files_.MayWrite(dir_ / "a").read_only);
  EXPECT_FALSE(files_.MayWrite(dir_ / "a").error);
  // Another reason than the permissions, in the system's words.
  const WriteAccess missing = files_.MayWrite(dir_ / "none");
  EXPECT_FALSE(missing.read_only);
  EXPECT_EQ(missing.error.number, ENOENT);
}

TEST(RealSession, RunAndWaitTellsTheEnd) {
  EditSession& session = RealEditSession();
  ProgramRun run = session.RunAndWait({"sh", "-c", "exit 3"});
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.ending, ProgramRun::Ending::kExit);
  EXPECT_EQ(run.status, 3);
  run = session.RunAndWait({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(run.ending, ProgramRun::Ending::kSignal);
  EXPECT_EQ(run.status, 15);
  // Refused, or, where the system finds out only in the child (as under
  // valgrind), the shell's status for a command not found.
  run = session.RunAndWait({"no-such-program-of-delvox"});
  EXPECT_TRUE(run.error || (run.ending == ProgramRun::Ending::kExit && run.status == 127));
  // Every word arrives as it is, blanks and quotes included.
  TempDir dir;
  run = session.RunAndWait({"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", "a 'b' \"c\"", dir / "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(dir / "out"), "a 'b' \"c\"");
}

TEST(RealSession, PrivateFolderIsForTheUserAloneAndGoesWithWhatIsInIt) {
  EditSession& session = RealEditSession();
  const NameResult folder = session.MakePrivateFolder("delvox-edit-test-");
  ASSERT_FALSE(folder.error);
  EXPECT_EQ(folder.name[0], '/');
  EXPECT_EQ(std::filesystem::status(folder.name).permissions(), std::filesystem::perms(0700));
  // What an editor leaves: a backup, a swap file, a folder, a link out.
  WriteWholeFile(folder.name + "/r.uns.txt~", "backup");
  WriteWholeFile(folder.name + "/.r.uns.txt.swp", "swap");
  std::filesystem::create_directory(folder.name + "/sub");
  TempDir outside;
  WriteWholeFile(outside / "kept", "x");
  std::filesystem::create_symlink(outside.path(), folder.name + "/sub/out");
  EXPECT_FALSE(session.RemoveFolder(folder.name));
  EXPECT_FALSE(std::filesystem::exists(folder.name));
  EXPECT_EQ(ReadWholeFile(outside / "kept"), "x") << "a link inside is not followed";
}

TEST(RealSession, PrivateFolderIsAbsoluteWhateverTmpdirHolds) {
  TempDir base;
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(base.path());
  std::filesystem::create_directory("-dash");
  setenv("TMPDIR", "-dash", 1);
  const NameResult folder = RealEditSession().MakePrivateFolder("delvox-edit-test-");
  unsetenv("TMPDIR");
  std::filesystem::current_path(here);
  ASSERT_FALSE(folder.error);
  EXPECT_EQ(folder.name.rfind((base.path() / "-dash/delvox-edit-test-").string(), 0), 0u) << folder.name;
  EXPECT_FALSE(RealEditSession().RemoveFolder(folder.name));
}

// In a child of its own: an interruption is noted, a read that waits comes
// back, and the end by 128 + N is the end by signal N.
TEST(RealSession, AnInterruptionIsNotedAndTheEndIsTheSignals) {
  int idle[2];
  int ready[2];
  ASSERT_EQ(pipe(idle), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    System& system = Real();
    EditSession& session = RealEditSession();
    session.CatchInterruptions();
    close(idle[1]);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    // Nobody writes: only the interruption ends this read.
    char byte = 0;
    const TransferResult read = system.Read(idle[0], &byte, 1);
    if (!read.error || session.Interruption() != SIGTERM) _exit(4);
    system.ExitProcess(128 + SIGTERM);
  }
  close(idle[0]);
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Whether it comes before the read begins or during it, the read ends.
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(idle[1]);
  close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// In a child of its own: once an interruption is noted, no editor starts,
// even when the note comes after the session's last look.
TEST(RealSession, NoEditorStartsAfterAnInterruption) {
  TempDir dir;
  const std::string ran = (dir.path() / "ran").string();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    EditSession& session = RealEditSession();
    session.CatchInterruptions();
    raise(SIGTERM);
    const ProgramRun run = session.RunAndWait({"touch", ran});
    _exit(run.error.code == kErrnoBase + EINTR ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(ran));
}

}  // namespace
}  // namespace delvox::platform
#endif
