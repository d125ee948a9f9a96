// What several end-to-end procedures share beyond the harness of process.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"

namespace delvox::e2e {

/// delvox's console line for a run that stopped.
inline const std::string kError = "ERROR!\r\n";

/// options with the tests' preloaded library (tests/e2e/preload) and these
/// of its switches (NAME=VALUE).
inline RunOptions WithPreload(RunOptions options, const std::vector<std::string>& switches) {
  options.environment.push_back(std::string("LD_PRELOAD=") + DELVOX_PRELOAD_LIBRARY);
  options.environment.insert(options.environment.end(), switches.begin(), switches.end());
  return options;
}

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

// AddressSanitizer must be the first library of a process: a preloaded one
// comes before it.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_PRELOAD() GTEST_SKIP() << "not with sanitizers"
#else
#define SKIP_WITHOUT_PRELOAD() SKIP_UNDER_WRAPPER()
#endif
