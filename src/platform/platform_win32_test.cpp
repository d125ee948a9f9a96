// Tests of delvox-edit's calls on Windows (under Wine in the cross build):
// the status of a file, the save's files, the private folder and the editor's
// run. The editor is the program of the end-to-end tests, built beside this
// one.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace delvox::platform {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

System& Real() { return StartRealSystem(0, nullptr); }

/// The editor of the tests, beside this program, quoted for a command line.
std::string TestEditor() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string quoted = "\"";
  quoted += (std::filesystem::path(path).parent_path() / "delvox_test_editor.exe").string();
  return quoted += '"';
}

class RealSaveOnWindows : public ::testing::Test {
 protected:
  SaveFiles& files_ = RealSaveFiles();
  TempDir dir_;
};

TEST_F(RealSaveOnWindows, StatusTellsTheTypeTheLinksTheModeAndAMissingFile) {
  WriteWholeFile(dir_ / "a", "1234");
  ASSERT_TRUE(CreateHardLinkA((dir_ / "b").c_str(), (dir_ / "a").c_str(), nullptr));
  StatusResult status = files_.StatusOf(dir_ / "a");
  EXPECT_FALSE(status.error);
  EXPECT_EQ(status.status.type, FileType::kRegular);
  EXPECT_EQ(status.status.size, 4u);
  EXPECT_EQ(status.status.links, 2u);
  EXPECT_EQ(status.status.mode, 0666u);
  EXPECT_EQ(status.status.file_number, files_.StatusOf(dir_ / "b").status.file_number);
  ASSERT_TRUE(SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(files_.StatusOf(dir_ / "a").status.mode, 0444u);
  SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_NORMAL);

  for (const std::string& missing : {dir_ / "none", dir_ / "none\\deeper"}) {
    EXPECT_EQ(files_.StatusOf(missing).status.type, FileType::kMissing) << missing;
    EXPECT_FALSE(files_.StatusOf(missing).error) << missing;
  }
  EXPECT_EQ(files_.StatusOf(dir_.path().string()).status.type, FileType::kDirectory);
  EXPECT_EQ(files_.StatusOf("NUL").status.type, FileType::kOther);
  EXPECT_EQ(files_.FinalName(dir_ / "a").name, dir_ / "a");
}

TEST_F(RealSaveOnWindows, CreateNewFlushReplaceAndRemove) {
  WriteWholeFile(dir_ / "old", "keep");
  EXPECT_TRUE(files_.CreateNew(dir_ / "old", 0666).error);
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "keep");

  const OpenResult created = files_.CreateNew(dir_ / "new", 0666);
  ASSERT_FALSE(created.error);
  EXPECT_EQ(Real().Write(created.file, "new!", 4).count, 4u);
  EXPECT_FALSE(files_.CopyModeAndOwner(created.file, FileStatus{}));
  EXPECT_FALSE(files_.FlushToDisk(created.file));
  Real().Close(created.file);
  EXPECT_FALSE(files_.Replace(dir_ / "new", dir_ / "old"));
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "new!");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
  EXPECT_FALSE(files_.FlushFolder(dir_.path().string()));

  // A read-only original gives a read-only new file, which can still be
  // written through its handle and removed when nothing was saved.
  const OpenResult read_only = files_.CreateNew(dir_ / "read-only", 0444);
  ASSERT_FALSE(read_only.error);
  EXPECT_EQ(Real().Write(read_only.file, "x", 1).count, 1u);
  Real().Close(read_only.file);
  EXPECT_NE(GetFileAttributesA((dir_ / "read-only").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(files_.Remove(dir_ / "read-only"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "read-only"));

  EXPECT_FALSE(files_.Remove(dir_ / "old"));
  EXPECT_TRUE(files_.Remove(dir_ / "old"));
  EXPECT_TRUE(files_.MayCreateIn(dir_.path().string()));
  EXPECT_FALSE(files_.MayCreateIn(dir_ / "none"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "the probe of MayCreateIn is gone";
}

TEST(RealSessionOnWindows, RunAndWaitAddsEachWordInQuotesAndTellsTheEnd) {
  EditSession& session = RealEditSession();
  TempDir dir;
  std::filesystem::create_directory(dir / "a folder");
  const std::string text = dir / "a folder\\t x.txt";
  WriteWholeFile(text, "1\r\n2\r\n");
  ProgramRun run = session.RunAndWait({TestEditor() + " set 2 -5", text});
  EXPECT_FALSE(run.error);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(text), "1\r\n-5\r\n");

  run = session.RunAndWait({TestEditor() + " fail", text});
  EXPECT_FALSE(run.error);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);

  run = session.RunAndWait({"no-such-program-of-delvox", text});
  EXPECT_TRUE(run.error);
}

TEST(RealSessionOnWindows, EnvironmentPrivateFolderAndTerminal) {
  EditSession& session = RealEditSession();
  const std::string long_value(1000, 'v');
  ASSERT_TRUE(SetEnvironmentVariableA("DELVOX_TEST_VALUE", long_value.c_str()));
  EXPECT_EQ(session.Environment("DELVOX_TEST_VALUE"), long_value);
  ASSERT_TRUE(SetEnvironmentVariableA("DELVOX_TEST_VALUE", ""));
  EXPECT_EQ(session.Environment("DELVOX_TEST_VALUE"), std::string());
  ASSERT_TRUE(SetEnvironmentVariableA("DELVOX_TEST_VALUE", nullptr));
  EXPECT_EQ(session.Environment("DELVOX_TEST_VALUE"), std::nullopt);

  const NameResult folder = session.MakePrivateFolder("delvox-edit-test-");
  const NameResult other = session.MakePrivateFolder("delvox-edit-test-");
  ASSERT_FALSE(folder.error);
  ASSERT_FALSE(other.error);
  EXPECT_NE(folder.name, other.name);
  char temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof temporary, temporary);
  const std::string expected = std::string(temporary, length) + "delvox-edit-test-";
  EXPECT_EQ(folder.name.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::filesystem::is_directory(folder.name));
  EXPECT_FALSE(session.RemoveFolder(folder.name));
  EXPECT_FALSE(session.RemoveFolder(other.name));
  EXPECT_FALSE(std::filesystem::exists(folder.name));
  EXPECT_TRUE(session.RemoveFolder(folder.name));
  EXPECT_FALSE(session.IsTerminal(kNoFile));
}

}  // namespace
}  // namespace delvox::platform
