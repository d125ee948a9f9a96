// Tests of what every companion does with --help, --version and a wrong
// command line, one row a program: the frame is shared, and so is its test.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "delvox_check/check_run.h"
#include "delvox_edit/edit_run.h"
#include "delvox_text/text_run.h"
#include "test_support.h"
#include "tool/run_tool.h"

namespace delvox::tool {
namespace {

using test::FakeSystem;
using test::Native;

struct Companion {
  const char* name;
  const ProgramInfo* program;
  /// The program's run on the in-memory system, given main's arguments.
  int (*run)(FakeSystem& system, int argc, const char* const* argv);
  /// Its status for a run that went well: --help and --version end so.
  int success;
  /// An option that it does not take.
  const char* unknown_option;
};

void PrintTo(const Companion& c, std::ostream* out) { *out << c.name; }

struct Result {
  int status;
  std::string out;
  std::string err;
};

class CompanionCommandLine : public ::testing::TestWithParam<Companion> {
 protected:
  /// The program run with these arguments on the in-memory system.
  static Result RunProgram(FakeSystem& system, const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {GetParam().program->name.data()};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const int status = GetParam().run(system, static_cast<int>(argv.size()), argv.data());
    return {status, system.out, system.err};
  }
};

// The usage, help and version are the program's own; what is checked here is
// how they are put together and ended.
TEST_P(CompanionCommandLine, HelpIsTheUsageThenTheHelpText) {
  const ProgramInfo& program = *GetParam().program;
  FakeSystem system;
  const Result result = RunProgram(system, {"--help"});
  EXPECT_EQ(result.status, GetParam().success);
  EXPECT_EQ(result.out, Native(std::string(program.usage) + "\n" + std::string(program.help)));
  EXPECT_EQ(result.err, "");
}

// Help that never reached its reader is no success: the status of trouble,
// which each program sets, and the reason.
TEST_P(CompanionCommandLine, HelpIntoARefusedStandardOutputIsTrouble) {
  FakeSystem system;
  system.Fail(1, FakeSystem::kInputOutputError);  // the one write of the help
  const Result result = RunProgram(system, {"--help"});
  EXPECT_EQ(result.status, GetParam().program->trouble_status);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native(std::string(GetParam().program->name) +
                               ": standard output: " + test::ErrorWords(FakeSystem::kInputOutputError) + "\n"));
}

TEST_P(CompanionCommandLine, VersionIsTheNameThenTheVersionLines) {
  FakeSystem system;
  const Result result = RunProgram(system, {"--version"});
  EXPECT_EQ(result.status, GetParam().success);
  EXPECT_EQ(result.out, Native(test::VersionText(GetParam().program->name)));
  EXPECT_EQ(result.err, "");
}

TEST_P(CompanionCommandLine, WrongOptionIsToldWithTheUsageAndAHint) {
  const ProgramInfo& program = *GetParam().program;
  const std::string name(program.name);
  const std::string unknown = GetParam().unknown_option;
  FakeSystem system;
  const Result result = RunProgram(system, {unknown});
  EXPECT_EQ(result.status, kWrongCommandLine);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Native(name + ": unrecognized option '" + unknown + "'\n" + std::string(program.usage) +
                               "\nTry '" + name + " --help' for more information.\n"));
}

// Each program's run, on the in-memory system alone.
int RunText(FakeSystem& system, int argc, const char* const* argv) { return text::RunDelvoxText(system, argc, argv); }
int RunCheck(FakeSystem& system, int argc, const char* const* argv) {
  return check::RunDelvoxCheck(system, argc, argv);
}
int RunEdit(FakeSystem& system, int argc, const char* const* argv) {
  return edit::RunDelvoxEdit(system, system, system, argc, argv);
}

// The unknown option of delvox-check is delvox-text's: another companion's
// option is none of its own.
INSTANTIATE_TEST_SUITE_P(
    Programs, CompanionCommandLine,
    ::testing::Values(Companion{"DelvoxText", &text::kProgram, RunText, text::kSuccess, "--bogus"},
                      Companion{"DelvoxCheck", &check::kProgram, RunCheck, check::kConvertsWhole, "--lf"},
                      Companion{"DelvoxEdit", &edit::kProgram, RunEdit, edit::kSavedOrUnchanged, "--quiet"}),
    test::ByName());

}  // namespace
}  // namespace delvox::tool
