// Records as their totals, where a table cannot say it: delvox-text --totals
// against od on the same files (TotalsAndOd.*), the round trip through
// delvox-edit --totals (TotalsRoundTrip.*), and a record file in a real git
// repository that diffs through them (RecordFilesInGit.*).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

struct SizeClass {
  const char* name;
  std::string records;
  /// Bytes after the whole records: od pads them into one more line, which
  /// delvox-text leaves out and tells of.
  bool partial = false;
};

void PrintTo(const SizeClass& c, std::ostream* out) { *out << c.name; }

std::string ManyRecords() {
  std::string records;
  std::uint32_t value = 1;
  for (int i = 0; i < 100'000; ++i) records += Records({value *= 2654435761u});
  return records;
}

/// od's lines with their blanks taken away.
std::string WithoutBlanks(const std::string& lines) {
  std::string kept;
  for (char c : lines) {
    if (c != ' ') kept += c;
  }
  return kept;
}

class TotalsAndOd : public ::testing::TestWithParam<SizeClass> {};

// The promise of --totals: exactly what od -An -tu4 -w4 -v shows, blanks
// aside, for every whole record; od runs on the host, delvox-text wherever
// the tests run it.
TEST_P(TotalsAndOd, ShowTheSameValues) {
  if (std::system("od --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "od is not installed";
  Sandbox sandbox;
  WriteFile(sandbox / "r.uns", GetParam().records);
  const std::string od =
      "od -An -tu4 -w4 -v '" + (sandbox / "r.uns").string() + "' > '" + (sandbox / "od.txt").string() + "'";
  ASSERT_EQ(std::system(od.c_str()), 0) << od;
  std::string expected = WithoutBlanks(ReadFile(sandbox / "od.txt"));
  if (GetParam().partial) {
    ASSERT_FALSE(expected.empty());
    expected.erase(expected.rfind('\n', expected.size() - 2) + 1);
  }
  RunOptions totals = sandbox.Options({"--totals", "--lf", "r.uns"});
  totals.program = "delvox-text";
  const RunResult run = RunDelvox(totals);
  EXPECT_EQ(run.exit_status, GetParam().partial ? 1 : 0) << run.err;
  EXPECT_TRUE(run.out == expected) << "not what od shows: " << run.out.substr(0, 200)
                                   << "\nod: " << expected.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, TotalsAndOd,
                         ::testing::Values(SizeClass{"Empty", ""}, SizeClass{"OneRecord", Records({100})},
                                           SizeClass{"TrailingPartialRecord", Records({1, 2}) + "\x05\x06\x07", true},
                                           SizeClass{"LargeValues",
                                                     Records({0, 4294967295u, 2147483647u, 2147483648u, 4000000000u})},
                                           SizeClass{"ManyRecords", ManyRecords()}),
                         test::ByName());

RunResult TotalsOf(const Sandbox& sandbox, const std::string& records) {
  RunOptions totals = sandbox.Options({"--totals", records});
  totals.program = "delvox-text";
  return RunDelvox(totals);
}

// delvox-text --totals r | delvox-edit --totals --from - r2 gives r's bytes,
// with the system's own line ends in between.
TEST(TotalsRoundTrip, GivesTheRecordsBackByteForByte) {
  Sandbox sandbox;
  std::mt19937 random(20261214);
  std::string records;
  for (int i = 0; i < 100'000; ++i) records += Records({static_cast<std::uint32_t>(random())});
  records += Records({0, 4294967295u});
  WriteFile(sandbox / "r.uns", records);
  const RunResult text = TotalsOf(sandbox, "r.uns");
  ASSERT_EQ(text.exit_status, 0) << text.err;
  RunOptions edit = sandbox.Options({"--totals", "--from", "-", "r2.uns"});
  edit.program = "delvox-edit";
  edit.standard_input = text.out;
  const RunResult back = RunDelvox(edit);
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_TRUE(ReadFile(sandbox / "r2.uns") == records) << "not the same records";
}

/// Runs git in folder with no configuration of the machine's or the user's,
/// standard output into out; its exit status.
int Git(const std::filesystem::path& folder, const std::string& arguments, const std::filesystem::path& out) {
  const std::string command = "cd '" + folder.string() +
                              "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=t "
                              "GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t git " +
                              arguments + " > '" + out.string() + "' 2>&1";
  return std::system(command.c_str());
}

std::vector<std::string> ChangedLines(const std::string& diff) {
  std::vector<std::string> changed;
  std::size_t start = 0;
  while (start < diff.size()) {
    std::size_t end = diff.find('\n', start);
    if (end == std::string::npos) end = diff.size();
    const std::string line = diff.substr(start, end - start);
    if ((line.starts_with("-") && !line.starts_with("---")) || (line.starts_with("+") && !line.starts_with("+++"))) {
      changed.push_back(line);
    }
    start = end + 1;
  }
  return changed;
}

// The README's two lines: a record file committed, one record changed with
// delvox-edit --totals --from, and git diff shows that record's line
// removed and added, nothing else; without them, "Binary files differ".
TEST(RecordFilesInGit, DiffShowsTheOneChangedRecord) {
  if (HasWrapper()) GTEST_SKIP() << "git on this machine would run the Windows delvox-text as its textconv";
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  Sandbox sandbox;
  const std::filesystem::path repo = sandbox / "repo";
  std::filesystem::create_directory(repo);
  const std::filesystem::path out = sandbox / "git.out";
  ASSERT_EQ(Git(repo, "init -q", out), 0) << ReadFile(out);
  std::string records;
  for (std::uint32_t i = 1; i <= 20; ++i) records += Records({i * 1000});
  WriteFile(repo / "data.uns", records);
  WriteFile(repo / ".gitattributes", "*.uns diff=delvox\n");
  ASSERT_EQ(Git(repo, "config diff.delvox.textconv \"'" + ProgramBinary("delvox-text") + "' --totals\"", out), 0)
      << ReadFile(out);
  ASSERT_EQ(Git(repo, "add data.uns .gitattributes", out), 0) << ReadFile(out);
  ASSERT_EQ(Git(repo, "commit -q -m records", out), 0) << ReadFile(out);

  const RunResult totals = TotalsOf(sandbox, "repo/data.uns");
  ASSERT_EQ(totals.exit_status, 0) << totals.err;
  std::string text = totals.out;
  const std::size_t eleventh = text.find("\n11000\n");
  ASSERT_NE(eleventh, std::string::npos) << text;
  WriteFile(sandbox / "totals.txt", text.replace(eleventh + 1, 5, "1234"));
  RunOptions edit = sandbox.Options({"--totals", "--from", "totals.txt", "repo/data.uns"});
  edit.program = "delvox-edit";
  const RunResult edited = RunDelvox(edit);
  ASSERT_EQ(edited.exit_status, 0) << edited.err;

  ASSERT_EQ(Git(repo, "--no-pager diff", out), 0) << ReadFile(out);
  const std::string diff = ReadFile(out);
  EXPECT_EQ(ChangedLines(diff), (std::vector<std::string>{"-11000", "+1234"})) << diff;
  EXPECT_NE(diff.find("@@ -8,7 +8,7 @@"), std::string::npos) << "the hunk at record 11, three lines around it:\n"
                                                             << diff;
  ASSERT_EQ(Git(repo, "--no-pager diff --no-textconv", out), 0) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("Binary files"), std::string::npos) << "the textconv made the difference";
}

}  // namespace
}  // namespace delvox::e2e
