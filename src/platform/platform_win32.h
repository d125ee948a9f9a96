// What the Windows files of the platform layer share: handles and errors as
// the seam carries them, and the interruptions that the editing session
// catches, which the system's reads and its end consult too. Included only
// by platform_win32*.cpp and their tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ for MinGW defines it already
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace delvox::platform::win32 {

inline HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

inline FileHandle FromHandle(HANDLE handle) {
  // A missing standard stream is NULL, a refused open INVALID_HANDLE_VALUE
  // (the same value as kNoFile); both are no file.
  return handle == nullptr ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

/// The code that the failure report shows is the system's own number.
inline Error ErrorOf(DWORD number) { return {static_cast<int>(number), static_cast<int>(number)}; }
inline Error LastError() { return ErrorOf(GetLastError()); }

/// One call moves at most a DWORD of bytes. A larger request comes back
/// short, as a transfer may anywhere, and every caller goes on from a short
/// one.
inline DWORD ClampToDword(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

/// A name that the system reports missing, as opposed to one it refuses.
inline bool IsMissing(DWORD number) { return number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND; }

/// The length of the root that a name starts with, as the system reads it:
/// C:\ or \ (a root), C: (a drive's current folder), \\server\share\,
/// \\?\D:\ or \\?\UNC\server\share\ (each with its separator, if any);
/// 0 for a name relative to the current folder.
std::size_t RootLength(std::string_view name);

/// A name in the ANSI code page (UTF-8 where the manifest's activeCodePage
/// is honoured), as the A calls take it, in wide characters; empty when it
/// cannot be converted.
std::wstring Wide(const std::string& name);

// ---------------------------------------------------------------------------
// Interruptions (platform_win32_session.cpp)

/// Whether an editing session catches interruptions (CatchInterruptions).
bool InterruptionsCaught();
/// The signal number of the first interruption noted, or 0.
int NotedInterruption();

/// While it lives, and cancellable, the main thread waits in a call that an
/// interruption cancels (a read of a console or a pipe): the console's
/// handler, which runs on a thread of its own, cancels it with
/// CancelSynchronousIo. Made before the last look for an interruption, so
/// that the handler either is seen or sees the wait.
class CancellableWait {
 public:
  explicit CancellableWait(bool cancellable);
  CancellableWait(const CancellableWait&) = delete;
  CancellableWait& operator=(const CancellableWait&) = delete;
  ~CancellableWait();

 private:
  bool cancellable_;
};

/// One read of the main thread once the session catches interruptions:
/// none when one is noted already; a read that may wait (a console, a pipe)
/// is one that the console's handler cancels. Files::Read then, and
/// EditSession::WaitAndRead always.
TransferResult ReadUnlessInterrupted(FileHandle file, void* buffer, std::size_t size);

/// Waits a moment for the console's handler to note an interruption: a
/// console read that Ctrl-C ended comes back before the handler has run.
/// Whether one is noted.
bool AwaitInterruption();

/// The console's control handler (SetConsoleCtrlHandler), for the tests to
/// call as the console would: Ctrl-C and the console closing note 2,
/// Ctrl-Break 21.
BOOL WINAPI OnConsoleControl(DWORD event);
/// Forgets what was noted and stops catching, for the next test.
void ForgetInterruptionsForTest();

}  // namespace delvox::platform::win32
