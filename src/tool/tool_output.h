// The two streams of a companion program: its messages on standard error,
// "PROGRAM: text" a line, and its standard output through a buffer.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace delvox::tool {

/// Writes text to file as text (on a console, in its own call, so that it
/// shows a name in any script) until all is taken; a refusal ends it, with
/// nowhere to be told.
void PutText(platform::System& system, platform::FileHandle file, std::string_view text);

/// Messages on standard error, each one line with the system's line end. A
/// refusal there has nowhere to be reported.
class Messages {
 public:
  Messages(platform::System& system, std::string_view program) : system_(system), program_(program) {}

  /// "PROGRAM: text" and the line end.
  void Say(std::string_view text);
  /// text as it stands.
  void Put(std::string_view text);

  /// Standard error leads to a file the program reads: a message there
  /// would become part of its input, so none is written from now on.
  void Silence() { silenced_ = true; }

 private:
  platform::System& system_;
  std::string_view program_;
  bool silenced_ = false;
};

/// Standard output through a buffer that is written out when full and at the
/// end. After a failure it takes nothing more; a failure is told through
/// messages, except for a reader that has gone, which asked for no more.
class Output {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  /// Writes through buffer, which the program owns and hands in: one buffer,
  /// and so one Output, a program.
  Output(platform::System& system, Messages& messages, std::span<char, kBufferSize> buffer);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// For text formatted in place: the bytes free at End(), then Advance to
  /// the end of what was written there.
  std::size_t Room() const { return kBufferSize - fill_; }
  char* End() { return buffer_ + fill_; }
  void Advance(char* end) { fill_ = static_cast<std::size_t>(end - buffer_); }

  void Put(std::string_view text);
  /// text with each LF as the system's line end.
  void PutLines(std::string_view text);

  /// Writes out the buffer; after a refusal, Ok() is false.
  void Flush();

  bool Ok() const { return ok_; }
  bool ReaderGone() const { return reader_gone_; }

 private:
  void Fail(std::string_view why);

  platform::System& system_;
  Messages& messages_;
  char* const buffer_;
  std::size_t fill_ = 0;
  bool ok_ = true;
  bool reader_gone_ = false;
};

}  // namespace delvox::tool
