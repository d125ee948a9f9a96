// Reads the source text one line at a time: lines end at LF or CR LF, every CR
// is removed from a line, and the text ends at the first end-of-text mark
// (0x1A) or at the physical end of the file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  /// Request size of every read: the source is read in pieces of this size,
  /// unless the reader is given a buffer of another size.
  static constexpr std::size_t kReadSize = 128;

  /// A piece of a line: bytes of its line text, and what follows them.
  struct LinePiece {
    enum class End : std::uint8_t {
      kMore,            // the read buffer ran out: the line goes on in the next piece
      kCarriageReturn,  // a CR, which belongs to no line text; an LF after it ends the line
      kLineEnd,         // an LF: the line has ended, and the reader is past its line end
      kTextEnd,         // no byte of the text remains
    };
    std::string_view bytes;
    End end;
  };

  /// Reads through a buffer of kReadSize bytes of its own.
  explicit SourceLineReader(platform::Files& files) : SourceLineReader(files, own_buffer_, kReadSize) {}
  /// Reads through buffer, of size bytes, in requests of that size.
  SourceLineReader(platform::Files& files, char* buffer, std::size_t size)
      : files_(files), buffer_(buffer), buffer_size_(size), next_(buffer), limit_(buffer) {}
  SourceLineReader(const SourceLineReader&) = delete;
  SourceLineReader& operator=(const SourceLineReader&) = delete;
  /// Releases the file if it is still open (the failure path).
  ~SourceLineReader();

  /// Opens the existing file for reading, shared with readers only. Raises
  /// EInOutError when refused.
  void OpenSource(const std::string& name);
  /// Reads a file that is already open (standard input); the reader does not
  /// release it.
  void ReadFrom(platform::FileHandle file);

  /// The open source text; kNoFile before OpenSource and after closing.
  platform::FileHandle File() const { return file_; }

  /// The next line text, without its line end and with every CR removed. At
  /// the end of the text an empty line text. The text stays valid until the
  /// next call of NextLine, NextPiece or AtEnd. Raises EInOutError when a
  /// read fails and EOutOfMemory when the line does not fit in memory.
  std::string_view NextLine() {
    // Nearly every line lies whole in the read buffer with an LF or CR LF
    // end: that one is returned in place, here, inline in the caller's loop.
    const char* const first = next_;
    const char* const end = limit_;
    const char* const p = FindLineBreak(first, end);
    if (p != end) {
      if (*p == '\n') {
        next_ = p + 1;
        return {first, static_cast<std::size_t>(p - first)};
      }
      if (p + 1 != end && p[1] == '\n') {
        next_ = p + 2;
        return {first, static_cast<std::size_t>(p - first)};
      }
    }
    return CollectLine();
  }

  /// The next piece of the current line, for a reader that cannot hold a
  /// line whole: the pieces up to a kLineEnd or kTextEnd are one line, as
  /// NextLine would return it. The bytes stay valid until the next call.
  /// Raises EInOutError when a read fails.
  LinePiece NextPiece();

  /// True when no byte of the source text remains; consumes nothing. Raises
  /// EInOutError when a read fails.
  bool AtEnd() { return next_ == limit_ && !Fill(); }

  /// After the text has ended: whether it ended at an end-of-text mark, and
  /// whether the read that met the mark brought bytes after it. Nothing past
  /// that read is ever read: on a stream that stays open, a further read
  /// could wait without end.
  bool EndedAtMark() const { return mark_ != Mark::kNone; }
  bool BytesAfterMarkRead() const { return mark_ == Mark::kFollowed; }

  /// Releases the file. Raises EInOutError when refused.
  void CloseSource();

 private:
  enum class Mark : std::uint8_t { kNone, kLast, kFollowed };

  /// The first LF or CR in [p, stop), or stop.
  static const char* FindLineBreak(const char* p, const char* stop);
  /// NextLine for every line that the fast path does not take: lines that
  /// cross the end of the read buffer, hold a lone CR, or end the text.
  std::string_view CollectLine();
  LinePiece TakePiece();
  /// Makes at least one unread byte available; false at the end of the text.
  bool Fill();

  platform::Files& files_;
  platform::FileHandle file_ = platform::kNoFile;
  bool owns_file_ = false;
  char* const buffer_;
  const std::size_t buffer_size_;
  // The unread bytes of the buffer.
  const char* next_;
  const char* limit_;
  // Set by the read that returned nothing or by meeting the end-of-text mark;
  // the text has then ended for good, and nothing more is read.
  bool text_ended_ = false;
  // Whether the text ended at the mark, and whether the read that met it
  // brought bytes after it.
  Mark mark_ = Mark::kNone;
  LineBuffer line_;
  char own_buffer_[kReadSize];
};

inline const char* SourceLineReader::FindLineBreak(const char* p, const char* const stop) {
  // Eight bytes at a time are tested for a byte below 0x0E, which in a text
  // of numbers is nearly always the line end: about half the instructions of
  // the byte loop alone (bench/RESULTS.md).
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kEachByte = 0x0101'0101'0101'0101u;
    while (stop - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // The high bit of each byte below 0x0E; above the lowest such byte a
      // borrow can set more, so only the lowest is taken.
      const std::uint64_t low = (word - kEachByte * 0x0E) & ~word & kEachByte * 0x80;
      if (low == 0) {
        p += 8;
        continue;
      }
      p += std::countr_zero(low) / 8;
      if (*p == '\n' || *p == '\r') return p;
      ++p;  // another control byte (TAB, NUL, ...) belongs to the line
    }
  }
  while (p != stop && *p != '\n' && *p != '\r') ++p;
  return p;
}

}  // namespace delvox
