// delvox itself: the conversion run, and the program around it.
#pragma once

#include <array>
#include <string_view>

#include "platform/platform.h"

namespace delvox {

/// The three console lines that delvox writes when started without
/// arguments.
inline constexpr std::array<std::string_view, 3> kBanner = {
    "",
    "Usage: Delvox source [desten]",
    "Default: desten=source.uns",
};

/// The whole program on a started system: without arguments the banner;
/// otherwise the conversion of the source text named by argument 1 into the
/// record file named by argument 2 (or the source name followed by ".uns"),
/// silent when it succeeds and ending with the console line "ERROR!" at any
/// failure. Exit status 0 either way; a failure of the console itself is
/// reported with status 1. Ends the process.
[[noreturn]] void RunProgram(platform::System& system);

}  // namespace delvox
