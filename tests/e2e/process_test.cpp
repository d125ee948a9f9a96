// The end-to-end harness itself: the session and the controlling terminal
// that it gives every program it starts, the typing on that terminal and what
// it shows. The programs here are small sh scripts, not Delvox's.
#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

namespace delvox::e2e {
namespace {

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: the programs are sh scripts, which the wrapper cannot run";
  }

  static RunOptions Shell(const std::string& script) {
    RunOptions options;
    options.command = {"sh", "-c", script};
    return options;
  }
};

TEST_F(Harness, EveryChildLeadsASessionOfItsOwn) {
  // Field 6 of /proc/PID/stat is the session, a leader's own number: so even
  // a test run from a developer's shell gives its terminal to no child.
  const RunResult result = RunDelvox(
      Shell("read -r pid command state parent group session rest < /proc/$$/stat; [ \"$session\" = \"$$\" ] && echo "
            "leader"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "leader\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Harness, WithoutATerminalOfItsOwnNoChildHasAControllingTerminal) {
  struct Streams {
    const char* name;
    StandardOutput standard_output;
    bool piped_input;
  };
  // A terminal as standard output is not made the controlling terminal.
  for (const Streams& streams : {Streams{"pipes", StandardOutput::kPipe, true},
                                 Streams{"/dev/null in, a terminal out", StandardOutput::kTerminal, false}}) {
    SCOPED_TRACE(streams.name);
    RunOptions options = Shell("exec 3</dev/tty");
    options.standard_output = streams.standard_output;
    if (streams.piped_input) options.standard_input = "typed\n";
    const RunResult result = RunDelvox(options);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.err.find("/dev/tty"), std::string::npos) << result.err;
    EXPECT_EQ(result.terminal, "");
  }
}

TEST_F(Harness, TheControllingTerminalIsDevTtyApartFromStandardInput) {
  RunOptions options = Shell("echo question > /dev/tty; read a; read b < /dev/tty; echo \"$a/$b\"");
  options.standard_input = "piped\n";
  options.controlling_terminal = "typed\n";
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "piped/typed\n");
  EXPECT_EQ(result.terminal, "question\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Harness, TerminalInputIsTheControllingTerminal) {
  RunOptions options = Shell("read a; echo \"$a\" > /dev/tty; [ -t 0 ] && echo standard input is a terminal");
  options.terminal_input = "typed\n";
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "standard input is a terminal\n");
  EXPECT_EQ(result.terminal, "typed\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Harness, TheTerminalIsReadToItsLastByte) {
  // Far more than the terminal holds, the last of it written as the child
  // ends: read while it runs, and after, until its last close.
  RunOptions options = Shell("head -c 200000 /dev/zero | tr '\\0' x > /dev/tty; printf end > /dev/tty");
  options.controlling_terminal = "";
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.terminal.size(), 200003u);
  EXPECT_EQ(result.terminal, std::string(200000, 'x') + "end");
}

TEST_F(Harness, QuestionsAreAnsweredAfterTheyAreAsked) {
  RunOptions options = Shell(
      "printf 'name? ' > /dev/tty; read x < /dev/tty; echo \"hello $x\" > /dev/tty; printf 'sure? ' > /dev/tty; read y "
      "< /dev/tty; echo \"$y\"");
  options.controlling_terminal = "";
  Child child(options);
  EXPECT_EQ(child.WaitForTerminal("name? "), "name? ");
  child.Type("bob\n");
  // The second wait looks after the first one's text.
  EXPECT_EQ(child.WaitForTerminal("? "), "name? hello bob\nsure? ");
  child.Type("yes\n");
  const RunResult result = child.Finish();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "yes\n");
  EXPECT_EQ(result.terminal, "name? hello bob\nsure? ");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Harness, ASignalArrivesWhileTheQuestionIsOnTheScreen) {
  RunOptions options = Shell("printf 'sure? ' > /dev/tty; read x < /dev/tty; echo answered");
  options.controlling_terminal = "";
  Child child(options);
  EXPECT_EQ(child.WaitForTerminal("sure? "), "sure? ");
  child.Signal(SIGTERM);
  const RunResult result = child.Finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.terminal, "sure? ");
}

TEST_F(Harness, ASignalFromTheTerminalReachesTheWholeForegroundGroup) {
  // A shell without job control runs its commands in its own group: both
  // shells get the signal, the inner one first to end. The inner one waits a
  // few seconds at most, so that it never outlives a failed test, and ends
  // with 0 whether the signal found it in a sleep, which it ends, or not.
  RunOptions options = Shell(
      "trap 'echo outer > /dev/tty' INT; sh -c 'trap \"echo inner > /dev/tty; exit 0\" INT; echo ready > /dev/tty; "
      "i=0; while [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done'");
  options.controlling_terminal = "";
  Child child(options);
  EXPECT_EQ(child.WaitForTerminal("ready\n"), "ready\n");
  child.SignalForeground(SIGINT);
  const RunResult result = child.Finish();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.terminal, "ready\ninner\nouter\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Harness, WithoutAControllingTerminalNoForegroundIsSignalled) {
  Child child(Shell("exit 0"));
  EXPECT_THROW(child.SignalForeground(SIGINT), std::runtime_error);
  EXPECT_EQ(child.Finish().exit_status, 0);
}

}  // namespace
}  // namespace delvox::e2e
