// Tests of the frame of the companions: how std::terminate ends them.
#include "tool/run_tool.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "test_support.h"

namespace delvox::tool {
namespace {

using test::FakeSystem;
using test::ProcessExit;

constexpr ProgramInfo kProgram = {"delvox-tool", "Usage: delvox-tool", "", {}, 2};

// The runtime calls the terminate handler from wherever the failure stands;
// each body calls it so, with a different exception active or none. Called
// directly, not through std::terminate, so that the fake's exit can unwind.
int TerminateWithoutException(platform::System&, const GnuOptions&, Messages&, Output&) {
  std::get_terminate()();
  return 0;
}

int TerminateWithBadAlloc(platform::System&, const GnuOptions&, Messages&, Output&) {
  try {
    throw std::bad_alloc();
  } catch (...) {
    std::get_terminate()();
  }
  return 0;
}

int TerminateWithLogicError(platform::System&, const GnuOptions&, Messages&, Output&) {
  try {
    throw std::logic_error("a fault");
  } catch (...) {
    std::get_terminate()();
  }
  return 0;
}

TEST(RunTool, TerminateSaysMemoryOnlyWhenMemoryRanOut) {
  struct Case {
    const char* why;
    ProgramBody body;
    std::string_view why_ended;
  };
  const Case cases[] = {
      {"no exception: the runtime could not allocate one", TerminateWithoutException, "memory exhausted"},
      {"std::bad_alloc", TerminateWithBadAlloc, "memory exhausted"},
      {"any other failure", TerminateWithLogicError, "internal error: an unexpected failure ended the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeSystem system;
    const char* argv[] = {"delvox-tool", "x"};
    int status = -1;
    try {
      RunTool(system, 2, argv, kProgram, c.body);
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(system.err, "delvox-tool: " + std::string(c.why_ended) + std::string(platform::NativeLineEnd()));
    EXPECT_EQ(system.out, "");
  }
}

}  // namespace
}  // namespace delvox::tool
