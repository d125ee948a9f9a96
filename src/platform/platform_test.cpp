// Tests of the real platform layer: the file rules that the run relies on.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
  EXPECT_EQ(missing.error.code, kFileNotFound) << "a missing file reads as File not found";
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
  FileStatus from;
  from.mode = 0604;
  EXPECT_FALSE(files_.CopyModeAndOwner(created.file, from));
  EXPECT_FALSE(files_.FlushToDisk(created.file));
  Real().Close(created.file);
  EXPECT_EQ(std::filesystem::status(dir_ / "new").permissions(), std::filesystem::perms(0604));
  EXPECT_FALSE(files_.Replace(dir_ / "new", dir_ / "old"));
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "");
  EXPECT_FALSE(files_.FlushFolder(dir_.path().string()));
  EXPECT_FALSE(files_.Remove(dir_ / "old"));
  EXPECT_TRUE(files_.Remove(dir_ / "old"));
  EXPECT_TRUE(files_.MayCreateIn(dir_.path().string()));
  EXPECT_FALSE(files_.MayCreateIn(dir_ / "none"));
}

TEST(RealSession, RunAndWaitTellsTheEnd) {
  EditSession& session = RealEditSession();
  ProgramRun run = session.RunAndWait({"sh", "-c", "exit 3"});
  EXPECT_FALSE(run.error);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 3);
  run = session.RunAndWait({"sh", "-c", "kill -TERM $$"});
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.status, 15);
  // Refused, or, where the system finds out only in the child (as under
  // valgrind), the shell's status for a command not found.
  run = session.RunAndWait({"no-such-program-of-delvox"});
  EXPECT_TRUE(run.error || (run.exited && run.status == 127));
  // Every word arrives as it is, blanks and quotes included.
  TempDir dir;
  run = session.RunAndWait({"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", "a 'b' \"c\"", dir / "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(dir / "out"), "a 'b' \"c\"");
}

TEST(RealSession, PrivateFolderIsForTheUserAlone) {
  EditSession& session = RealEditSession();
  const NameResult folder = session.MakePrivateFolder("delvox-edit-test-");
  ASSERT_FALSE(folder.error);
  EXPECT_EQ(std::filesystem::status(folder.name).permissions(), std::filesystem::perms(0700));
  EXPECT_FALSE(session.RemoveFolder(folder.name));
  EXPECT_FALSE(std::filesystem::exists(folder.name));
  EXPECT_FALSE(session.IsTerminal(kNoFile));
}

}  // namespace
}  // namespace delvox::platform
#endif
