// Reads the source text one line at a time: lines end at LF or CR LF, every CR
// is removed from a line, and the text ends at the first end-of-text mark
// (0x1A) or at the physical end of the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace delvox {

/// A growable byte buffer for line texts that do not lie whole in the read
/// buffer. It keeps its storage from line to line, and it grows with realloc,
/// which for large blocks moves pages instead of copying them: a line of
/// 100 MB then needs little more than 100 MB.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer();

  void Clear() { size_ = 0; }
  /// Raises EOutOfMemory when the system refuses more memory.
  void Append(const char* data, std::size_t size);
  std::string_view View() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class SourceLineReader {
 public:
  /// Request size of every read: the source is read in pieces of this size.
  static constexpr std::size_t kReadSize = 128;

  explicit SourceLineReader(platform::System& system) : system_(system) {}
  SourceLineReader(const SourceLineReader&) = delete;
  SourceLineReader& operator=(const SourceLineReader&) = delete;
  /// Releases the file if it is still open (the failure path).
  ~SourceLineReader();

  /// Opens the existing file for reading, shared with readers only. Raises
  /// EInOutError when refused.
  void OpenSource(const std::string& name);

  /// The next line text, without its line end and with every CR removed. At
  /// the end of the text an empty line text. The text stays valid until the
  /// next call of NextLine or AtEnd. Raises EInOutError when a read fails and
  /// EOutOfMemory when the line does not fit in memory.
  std::string_view NextLine();

  /// True when no byte of the source text remains; consumes nothing. Raises
  /// EInOutError when a read fails.
  bool AtEnd();

  /// Releases the file. Raises EInOutError when refused.
  void CloseSource();

 private:
  /// Makes at least one unread byte available; false at the end of the text.
  bool Fill();

  platform::System& system_;
  platform::FileHandle file_ = platform::kNoFile;
  char buffer_[kReadSize];
  std::size_t position_ = 0;
  std::size_t limit_ = 0;
  // Set by the read that returned nothing or by meeting the end-of-text mark;
  // the text has then ended for good, and nothing more is read.
  bool text_ended_ = false;
  LineBuffer line_;
};

}  // namespace delvox
