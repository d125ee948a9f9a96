// A record file edited as text: dumped by delvox-text, changed, converted back
// by delvox, the real programs on both sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "../../fuzz/reference.h"
#include "process.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

// Runs delvox-text on records with its standard output sent to the file text in the sandbox, so
// the dump can be read back and edited.
RunResult Dump(const Sandbox& sandbox, const std::string& records, const std::string& text) {
  RunOptions dump = sandbox.Options({records});
  dump.program = "delvox-text";
  dump.standard_output = StandardOutput::kPath;
  dump.stdout_path = (sandbox / text).string();
  return RunDelvox(dump);
}

TEST(EditingARecordFile, DumpChangeAndConvertBack) {
  Sandbox sandbox;
  // The text holds the first value, then each step: 100, 5, -10, 0.
  WriteFile(sandbox / "data.txt.uns", Records({100, 105, 95, 95}));
  ASSERT_EQ(Dump(sandbox, "data.txt.uns", "data.txt").exit_status, 0);
  std::string text = ReadFile(sandbox / "data.txt");
  const std::size_t third = text.find("-10");
  ASSERT_NE(third, std::string::npos) << text;
  // Only the third line reads "-10"; making it "-20" turns 95 into 85, and the unchanged step 0
  // carries 85 on to the fourth record.
  WriteFile(sandbox / "data.txt", text.replace(third, 3, "-20"));
  // With the text's name alone, delvox writes data.txt.uns beside it, over the original.
  const RunResult back = RunDelvox(sandbox.Options({"data.txt"}));
  EXPECT_EQ(back.exit_status, 0);
  EXPECT_EQ(back.out, "");
  EXPECT_EQ(ReadFile(sandbox / "data.txt.uns"), Records({100, 105, 85, 85}));
}

// The canonical text, with the system's line ends, and delvox takes it back.
TEST(EditingARecordFile, AnyRecordFileComesBackByteForByte) {
  Sandbox sandbox;
  // A fixed seed keeps the records the same on every run.
  std::mt19937 random(20261213);
  std::string records;
  for (int i = 0; i < 200'000; ++i) records += Records({static_cast<std::uint32_t>(random())});
  WriteFile(sandbox / "random.uns", records);
  ASSERT_EQ(Dump(sandbox, "random.uns", "random.txt").exit_status, 0);
  // A Windows build writes CR LF, any other LF.
  const char* line_end = ProgramBinary("delvox-text").ends_with(".exe") ? "\r\n" : "\n";
  EXPECT_TRUE(ReadFile(sandbox / "random.txt") == reference::RecordText(records, line_end))
      << "not the text that the reference writes";
  // The second argument names the output, so the original stays for comparison.
  const RunResult back = RunDelvox(sandbox.Options({"random.txt", "back.uns"}));
  EXPECT_EQ(back.exit_status, 0);
  EXPECT_EQ(back.out, "");
  EXPECT_TRUE(ReadFile(sandbox / "back.uns") == records);
}

}  // namespace
}  // namespace delvox::e2e
