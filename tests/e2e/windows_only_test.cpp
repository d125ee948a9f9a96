// Windows only: files that other programs hold open, and delvox-edit with
// the editor of the tests, through programs of our own built for the tests
// (tests/e2e/windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

#define SKIP_UNLESS_WINDOWS()                     \
  if (!ProgramBinary("delvox").ends_with(".exe")) \
  GTEST_SKIP() << "Windows only: other programs' sharing of open files is a Windows matter"

/// The test program of that name beside the programs under test.
std::string WindowsTestProgram(const std::string& name) {
  return (fs::path(ProgramBinary("delvox")).parent_path() / (name + ".exe")).string();
}

// delvox opens its source shared with readers only, so a text that another
// program has open for writing cannot be converted now; delvox-check says so
// (trouble) and still gives the findings of its bytes. Once the other program
// has let go, both agree again.
TEST(SharedFiles, TextHeldOpenForWritingByAnotherProgram) {
  SKIP_UNLESS_WINDOWS();
  Sandbox sandbox;
  const std::string text = "1\r\ny\r\n";
  WriteFile(sandbox / "held.txt", text);
  RunOptions hold = sandbox.Options({});
  hold.command = {WindowsTestProgram("delvox_hold_open"), "held.txt"};
  hold.standard_input = "end";  // fed, and its pipe closed, only by Finish()
  Child holder(hold);
  ASSERT_EQ(holder.ReadStandardOutput(8), "holding\n");

  const RunResult converted = RunDelvox(sandbox.Options({"held.txt", "out.uns"}));
  RunOptions check = sandbox.Options({"held.txt"});
  check.program = "delvox-check";
  const RunResult checked = RunDelvox(check);
  const RunResult released = holder.Finish();
  EXPECT_EQ(released.exit_status, 0);
  EXPECT_EQ(released.err, "");

  EXPECT_EQ(converted.exit_status, 0);
  EXPECT_EQ(converted.out, kError);
  EXPECT_EQ(converted.err, "");
  EXPECT_FALSE(fs::exists(sandbox / "out.uns"));
  const std::string findings =
      "held.txt:2:1: error: 'y' is not a number: 'y' cannot begin a number\r\n"
      "held.txt: delvox stops at line 2 and keeps 1 record; 1 line fails in all\r\n";
  EXPECT_EQ(checked.exit_status, 2);
  EXPECT_EQ(checked.out, findings);
  // The system's words for a sharing violation: Wine's, or Windows' own.
  const std::string trouble = "delvox-check: held.txt: delvox cannot open it now: ";
  EXPECT_TRUE(checked.err == trouble + "Sharing violation\r\n" ||
              checked.err == trouble +
                                 "The process cannot access the file because it is being used by another "
                                 "process\r\n")
      << checked.err;

  const RunResult free = RunDelvox(check);
  EXPECT_EQ(free.exit_status, 1);
  EXPECT_EQ(free.out, findings);
  EXPECT_EQ(free.err, "");
  EXPECT_EQ(ReadFile(sandbox / "held.txt"), text);
}

// delvox-edit on Windows, where a table cannot say it: the text kept in a
// folder of a random name in the system's folder for temporary files (in
// Wine's prefix), with the editor of the tests (tests/e2e/windows).

/// The Linux path of a name on Wine's drive C:, which lies in its prefix.
fs::path InWinePrefix(std::string windows) {
  const char* prefix = std::getenv("WINEPREFIX");
  fs::path drive = prefix != nullptr ? fs::path(prefix) : fs::path(std::getenv("HOME")) / ".wine";
  std::replace(windows.begin(), windows.end(), '\\', '/');
  return windows.starts_with("C:/") ? drive / "drive_c" / windows.substr(3) : fs::path();
}

TEST(EditOnWindows, AFailedEditorOrABrokenLineKeepsTheTextAndTheRecords) {
  SKIP_UNLESS_WINDOWS();
  const std::string old_records = Records({100, 105, 95, 95});
  struct {
    const char* editor;
    std::string findings;  // before the last line, with the text's name for NAME
    std::string last_line;
    std::string text;  // the kept text
  } const cases[] = {
      {"delvox_test_editor fail", "",
       "delvox-edit: the editor 'delvox_test_editor fail' failed (exit status 1); r.uns is unchanged; your text is "
       "kept at ",
       "100\r\n5\r\n-10\r\n0\r\n"},
      {"delvox_test_editor crash", "",
       "delvox-edit: the editor 'delvox_test_editor crash' failed (ended by exception 0xC0000005); r.uns is "
       "unchanged; your text is kept at ",
       "100\r\n5\r\n-10\r\n0\r\n"},
      {"delvox_test_editor set 3 -1O",
       "NAME:3:3: error: '-1O' is not a number: 'O' cannot follow the digits\r\n"
       "NAME: delvox stops at line 3 and keeps 2 records; 1 line fails in all\r\n",
       "delvox-edit: r.uns is unchanged; your text is kept at ", "100\r\n5\r\n-1O\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    WriteFile(sandbox / "r.uns", old_records);
    RunOptions options = sandbox.Options({"r.uns"});
    options.program = "delvox-edit";
    // The editor is found by name: Wine adds WINEPATH to PATH.
    std::string programs = "Z:" + fs::path(ProgramBinary("delvox")).parent_path().string();
    std::replace(programs.begin(), programs.end(), '/', '\\');
    options.environment = {"EDITOR=" + std::string(c.editor), "WINEPATH=" + programs};
    const RunResult result = RunDelvox(options);
    const std::size_t kept = result.err.rfind(" kept at ");
    ASSERT_NE(kept, std::string::npos) << result.err;
    const std::string name = result.err.substr(kept + 9, result.err.size() - kept - 9 - 2);
    std::string expected = c.findings;
    for (std::size_t at; (at = expected.find("NAME")) != std::string::npos;) expected.replace(at, 4, name);
    EXPECT_EQ(result.err, expected + c.last_line + name + "\r\n") << c.editor;
    EXPECT_EQ(result.exit_status, 1) << c.editor;
    EXPECT_EQ(result.out, "") << c.editor;
    EXPECT_EQ(ReadFile(sandbox / "r.uns"), old_records) << c.editor;
    const fs::path text = InWinePrefix(name);
    EXPECT_EQ(text.filename(), "r.uns.txt") << name;
    EXPECT_TRUE(text.parent_path().filename().string().starts_with("delvox-edit-")) << name;
    EXPECT_EQ(ReadFile(text), c.text) << c.editor;
    std::error_code ignored;
    if (!text.empty()) fs::remove_all(text.parent_path(), ignored);
  }
}

// An editor whose path holds a blank, quoted inside EDITOR as Windows users
// quote it; the text's path is added in quotes of its own.
TEST(EditOnWindows, EditorPathWithABlank) {
  SKIP_UNLESS_WINDOWS();
  Sandbox sandbox;
  WriteFile(sandbox / "r.uns", Records({100, 105, 95, 95}));
  fs::create_directory(sandbox / "my editor");
  fs::copy_file(WindowsTestProgram("delvox_test_editor"), sandbox / "my editor" / "ed.exe");
  RunOptions options = sandbox.Options({"r.uns"});
  options.program = "delvox-edit";
  options.environment = {"EDITOR=\"my editor\\ed.exe\" set 1 7"};
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox / "r.uns"), Records({7, 12, 2, 2}));
}

/// The folder of the programs under test as Wine names it, for WINEPATH,
/// through which Wine finds the programs of the tests by name.
std::string ProgramsOnWine() {
  std::string programs = "Z:" + fs::path(ProgramBinary("delvox")).parent_path().string();
  std::replace(programs.begin(), programs.end(), '/', '\\');
  return programs;
}

/// delvox-edit on r.uns in the sandbox, with the editor of the tests.
RunResult EditWithTestEditor(const Sandbox& sandbox, const std::string& editor) {
  RunOptions options = sandbox.Options({"r.uns"});
  options.program = "delvox-edit";
  options.environment = {"EDITOR=" + editor, "WINEPATH=" + ProgramsOnWine()};
  return RunDelvox(options);
}

/// What Wine's attrib says of r.uns in the sandbox, after setting what
/// change asks for ("+h"), if anything: its letters (A, H, R, S) before the
/// file's name.
std::string AttributesOf(const Sandbox& sandbox, const std::string& change = "") {
  RunOptions options = sandbox.Options({});
  options.command = {"cmd", "/c", "attrib"};
  if (!change.empty()) options.command.push_back(change);
  options.command.push_back("r.uns");
  options.environment = {"DELVOX_WINE_PROGRAM=attrib.exe"};  // the program that must start
  const RunResult result = RunDelvox(options);
  const std::size_t name = result.out.find("Z:\\");
  return result.exit_status != 0 || name == std::string::npos ? "(attrib: " + result.err + ")"
                                                              : result.out.substr(0, name);
}

// The save keeps what Windows users give a file: a hidden record file stays
// hidden, as a new file in its place would not be.
TEST(EditOnWindows, AHiddenRecordFileStaysHidden) {
  SKIP_UNLESS_WINDOWS();
  Sandbox sandbox;
  WriteFile(sandbox / "r.uns", Records({1, 2}));
  AttributesOf(sandbox, "+h");
  ASSERT_NE(AttributesOf(sandbox).find('H'), std::string::npos) << AttributesOf(sandbox);
  const RunResult result = EditWithTestEditor(sandbox, "delvox_test_editor set 1 5");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(sandbox / "r.uns"), Records({5, 6}));
  EXPECT_NE(AttributesOf(sandbox).find('H'), std::string::npos) << AttributesOf(sandbox);
}

// A record file that another program holds open when the session saves:
// the system's words for it, the record file as it was, the text kept, and
// the new file gone.
TEST(EditOnWindows, RecordsHeldOpenByAnotherProgramAtTheSaveAreNotReplaced) {
  SKIP_UNLESS_WINDOWS();
  Sandbox sandbox;
  WriteFile(sandbox / "r.uns", Records({1, 2}));
  RunOptions hold = sandbox.Options({});
  hold.command = {WindowsTestProgram("delvox_hold_open"), "r.uns"};
  hold.standard_input = "end";  // fed, and its pipe closed, only by Finish()
  Child holder(hold);
  ASSERT_EQ(holder.ReadStandardOutput(8), "holding\n");

  const RunResult result = EditWithTestEditor(sandbox, "delvox_test_editor set 1 7");
  const RunResult released = holder.Finish();
  EXPECT_EQ(released.exit_status, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  const std::size_t kept = result.err.rfind(" kept at ");
  ASSERT_NE(kept, std::string::npos) << result.err;
  const std::string name = result.err.substr(kept + 9, result.err.size() - kept - 9 - 2);
  // The system's words for a sharing violation: Wine's, or Windows' own.
  const std::string after = "; r.uns is unchanged; your text is kept at " + name + "\r\n";
  const std::string windows_words = "The process cannot access the file because it is being used by another process";
  EXPECT_TRUE(result.err == "delvox-edit: r.uns: Sharing violation" + after ||
              result.err == "delvox-edit: r.uns: " + windows_words + after)
      << result.err;
  EXPECT_EQ(ReadFile(sandbox / "r.uns"), Records({1, 2}));
  EXPECT_FALSE(fs::exists(sandbox / "r.uns.delvox-edit"));
  const fs::path text = InWinePrefix(name);
  EXPECT_EQ(ReadFile(text), "7\r\n1\r\n");
  std::error_code ignored;
  if (!text.empty()) fs::remove_all(text.parent_path(), ignored);
}

}  // namespace
}  // namespace delvox::e2e
