// The codes that EInOutError carries and the failure report shows, each named
// once with its message. On Windows a code is the system's own error number;
// on POSIX the platform layer maps errno onto them (platform_posix.cpp).
#pragma once

#include <string>
#include <string_view>

namespace delvox {

inline constexpr int kFileNotFound = 2;
inline constexpr int kFileAccessDenied = 5;
/// Windows' own, and on POSIX a file that this process already holds open
/// as a source text.
inline constexpr int kSharingViolation = 32;
/// Also a write that stores fewer bytes than it was given.
inline constexpr int kDiskFull = 101;
/// Standard output is missing, or of no type the system can tell.
inline constexpr int kNoStandardOutput = 105;

/// The codes the failure report has words for; any other is "I/O error N".
/// The table is the report's promise, whole: 3, 4, 100 and 106 are kept
/// although nothing in these programs raises them on POSIX.
struct CodeMessage {
  int code;
  std::string_view message;
};
inline constexpr CodeMessage kCodeMessages[] = {
    {kFileNotFound, "File not found"}, {3, "Invalid filename"},
    {4, "Too many open files"},        {kFileAccessDenied, "File access denied"},
    {100, "Read beyond end of file"},  {kDiskFull, "Disk full"},
    {106, "Invalid numeric input"},
};

/// The message that EInOutError carries for a code.
inline std::string InOutErrorMessage(int code) {
  for (const CodeMessage& known : kCodeMessages) {
    if (known.code == code) return std::string(known.message);
  }
  return "I/O error " + std::to_string(code);
}

}  // namespace delvox
