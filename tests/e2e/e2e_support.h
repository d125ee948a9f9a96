// What several end-to-end procedures share beyond the harness of process.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process.h"

namespace delvox::e2e {

/// delvox's console line for a run that stopped.
inline const std::string kError = "ERROR!\r\n";

}  // namespace delvox::e2e

#define SKIP_UNDER_WRAPPER() \
  if (HasWrapper()) GTEST_SKIP() << "Linux only: drives Linux pipes, limits or tracing directly"

// LeakSanitizer cannot run under ptrace, and a sanitized binary makes calls
// of its own anyway.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_STRACE() GTEST_SKIP() << "not with sanitizers"
#else
#define SKIP_WITHOUT_STRACE() \
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed"
#endif
