// The program's channel to standard output, and the end of the program.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace delvox {

/// Console lines go out byte for byte with CR LF. On a character device (a
/// terminal) each line is written the moment it is complete; on a file or a
/// pipe it waits in a 128-byte buffer for the end of the program, and the
/// program reports a refusal there (RunProgram).
class ConsoleOutput {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit ConsoleOutput(platform::System& system) : system_(system) {}
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  /// Writes text and CR LF. Raises EInOutError when a console operation failed
  /// since the last check: 105 when there is no usable standard output, else
  /// the system's code for the refused write.
  void WriteLine(std::string_view text);

  /// Hands whatever the buffer holds to the device; returns the failure code
  /// this caused, 0 for none (and 0 when the channel never opened). A write
  /// that the device cuts short is code 101.
  int WritePending();

  /// From the next opening on, console lines go to standard error: for when
  /// standard output is the record file itself, whose stream must hold
  /// records only. Called before the first write.
  void UseStandardError() { use_standard_error_ = true; }

  platform::System& System() const { return system_; }

 private:
  bool Open();
  void Put(std::string_view bytes);
  void WriteOutBuffer();

  platform::System& system_;
  bool use_standard_error_ = false;
  bool open_ = false;
  platform::FileHandle device_ = platform::kNoFile;
  bool write_through_ = false;
  char buffer_[kBufferSize];
  std::size_t fill_ = 0;
  int failure_code_ = 0;
};

/// Writes out pending standard output, ignoring a refusal, and ends the
/// process with status. The only way the program ends.
[[noreturn]] void EndProgram(ConsoleOutput& console, int status);

}  // namespace delvox
