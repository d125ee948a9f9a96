// What the POSIX files of the platform layer share: errors as the seam
// carries them, descriptors kept above the standard streams, and the
// interruptions that the editing session catches, which the system's reads
// and its end consult too. Included only by platform_posix*.cpp.
#pragma once

#include <csignal>

#include "platform/platform.h"

namespace delvox::platform::posix {

/// The seam's error for an errno value (platform.h: Error).
Error ErrorOf(int error_number);
/// The seam's error for errno. Out of line: a refused call is rare, and the
/// per-record write path keeps only the test for it.
[[gnu::noinline]] Error LastError();

/// A descriptor below 3 can only be free because that standard stream was
/// closed when the program started. A file left there would become that
/// stream: the console's lines would land in it, and /dev/stdout would name
/// it. So it moves up (closing fd), and the standard stream stays closed.
int AboveStandardStreams(int fd);

// ---------------------------------------------------------------------------
// Interruptions (platform_posix_session.cpp)

/// The signal of the first interruption since an editing session began to
/// catch them, or 0.
extern volatile std::sig_atomic_t noted_interruption;
/// The signals that a program started by the session gets at their default
/// unless they were ignored when this process started, looked at before it
/// ignores any itself (the system's start calls it first).
const sigset_t& IgnoredAtStart();

}  // namespace delvox::platform::posix
