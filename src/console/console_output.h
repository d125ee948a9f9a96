// The program's channel to standard output, and the end of the program.
#pragma once

#include <cstddef>
#include <string>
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

  enum class Stream { kOutput, kError };

  /// Nothing the program prints may land in this file (the source text, the
  /// record file): a standard stream that leads to it is kept out. Console
  /// lines then go to standard error instead of standard output; when both
  /// lead to the program's files, nowhere, and WriteLine fails with code 105.
  /// Called before the first write.
  void KeepOutOf(platform::FileHandle file);
  /// The same for the file of that name, for a file that could not be opened.
  void KeepOutOf(const std::string& name);

  /// Where a text that prefers the stream may go: that stream, or the other
  /// when it is kept out, or kNoFile when both are (or when the chosen one is
  /// missing). The failure report prefers standard error, the runtime error
  /// line standard output.
  platform::FileHandle Device(Stream preferred);

 private:
  void KeepOut(platform::StandardStreams leading);
  bool Open();
  void Put(std::string_view bytes);
  void WriteOutBuffer();

  platform::System& system_;
  bool output_kept_out_ = false;
  bool error_kept_out_ = false;
  bool open_ = false;
  platform::FileHandle device_ = platform::kNoFile;
  bool write_through_ = false;
  char buffer_[kBufferSize];
  std::size_t fill_ = 0;
  int failure_code_ = 0;
};

}  // namespace delvox
