// The codes that EInOutError carries and the failure report shows, each named
// once with its message. On Windows a code is the system's own error number;
// on POSIX the platform layer maps errno onto them (platform_posix.cpp).
#pragma once

#include <string>
#include <string_view>

namespace delvox {

inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
/// Windows' own, and on POSIX a file that this process already holds open
/// as a source text.
inline constexpr int kSharingViolation = 32;
inline constexpr int kReadBeyondEndOfFile = 100;
/// Also a write that stores fewer bytes than it was given.
inline constexpr int kDiskFull = 101;
/// Standard output is missing, or of no type the system can tell.
inline constexpr int kNoStandardOutput = 105;
inline constexpr int kInvalidNumericInput = 106;

/// The codes the failure report has words for; any other is "I/O error N".
struct CodeMessage {
  int code;
  std::string_view message;
};
inline constexpr CodeMessage kCodeMessages[] = {
    {kFileNotFound, "File not found"},
    {kInvalidFilename, "Invalid filename"},
    {kTooManyOpenFiles, "Too many open files"},
    {kFileAccessDenied, "File access denied"},
    {kReadBeyondEndOfFile, "Read beyond end of file"},
    {kDiskFull, "Disk full"},
    {kInvalidNumericInput, "Invalid numeric input"},
};

/// The message that EInOutError carries for a code.
inline std::string InOutErrorMessage(int code) {
  for (const CodeMessage& known : kCodeMessages) {
    if (known.code == code) return std::string(known.message);
  }
  return "I/O error " + std::to_string(code);
}

}  // namespace delvox
