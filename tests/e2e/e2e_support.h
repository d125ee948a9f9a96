// What several end-to-end procedures share beyond the harness of process.h.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace delvox::e2e {

/// delvox's console line for a run that stopped.
inline const std::string kError = "ERROR!\r\n";

}  // namespace delvox::e2e

#define SKIP_UNDER_WRAPPER() \
  if (HasWrapper()) GTEST_SKIP() << "Linux only: drives Linux pipes, limits or tracing directly"
