// Filling the read buffer, cutting it at the end-of-text mark, and the lines
// that do not lie whole in it.
#include "input/source_line_reader.h"

#include <cstdlib>
#include <cstring>

#include "exception.h"

namespace delvox {

namespace {
constexpr char kEndOfText = 0x1A;
}  // namespace

LineBuffer::~LineBuffer() { std::free(data_); }

void LineBuffer::Append(const char* data, std::size_t size) {
  if (size == 0) return;
  if (size > capacity_ - size_) {
    if (size > SIZE_MAX / 2 - size_) throw EOutOfMemory();
    std::size_t capacity = capacity_ == 0 ? 256 : capacity_;
    while (capacity < size_ + size) capacity *= 2;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw EOutOfMemory();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, data, size);
  size_ += size;
}

SourceLineReader::~SourceLineReader() {
  if (owns_file_) files_.Close(file_);
}

void SourceLineReader::OpenSource(const std::string& name) {
  platform::OpenResult result = files_.OpenForReading(name, platform::ReadSharing::kReadersOnly);
  if (result.error) throw EInOutError(result.error);
  ReadFrom(result.file);
  owns_file_ = true;
}

void SourceLineReader::ReadFrom(platform::FileHandle file) {
  file_ = file;
  owns_file_ = false;
  next_ = limit_ = buffer_;
  text_ended_ = false;
  mark_ = Mark::kNone;
}

bool SourceLineReader::Fill() {
  if (next_ < limit_) return true;
  if (text_ended_) return false;
  platform::TransferResult result = files_.Read(file_, buffer_, buffer_size_);
  if (result.error) throw EInOutError(result.error);
  next_ = buffer_;
  limit_ = buffer_ + result.count;
  // Cutting the buffer at the mark once here keeps the per-byte scan to LF
  // and CR.
  if (const void* mark = std::memchr(buffer_, kEndOfText, result.count)) {
    limit_ = static_cast<const char*>(mark);
    text_ended_ = true;
    mark_ = static_cast<std::size_t>(limit_ - buffer_) + 1 < result.count ? Mark::kFollowed : Mark::kLast;
  } else if (result.count == 0) {
    text_ended_ = true;
  }
  return next_ < limit_;
}

// Inline in CollectLine too, where a line that crosses the end of the read
// buffer takes two or three pieces.
inline SourceLineReader::LinePiece SourceLineReader::TakePiece() {
  if (!Fill()) return {{}, LinePiece::End::kTextEnd};
  const char* const start = next_;
  const char* const p = FindLineBreak(start, limit_);
  const std::string_view bytes(start, static_cast<std::size_t>(p - start));
  if (p == limit_) {
    next_ = p;
    return {bytes, LinePiece::End::kMore};
  }
  next_ = p + 1;
  return {bytes, *p == '\n' ? LinePiece::End::kLineEnd : LinePiece::End::kCarriageReturn};
}

SourceLineReader::LinePiece SourceLineReader::NextPiece() { return TakePiece(); }

std::string_view SourceLineReader::CollectLine() {
  // A line that ends within the first piece is returned in place; only the
  // others are collected in line_.
  line_.Clear();
  for (bool collecting = false;; collecting = true) {
    const LinePiece piece = TakePiece();
    const bool ended = piece.end == LinePiece::End::kLineEnd || piece.end == LinePiece::End::kTextEnd;
    if (ended && !collecting) return piece.bytes;
    line_.Append(piece.bytes.data(), piece.bytes.size());
    if (ended) return line_.View();
  }
}

void SourceLineReader::CloseSource() {
  platform::FileHandle file = file_;
  file_ = platform::kNoFile;
  owns_file_ = false;
  if (const platform::Error error = files_.Close(file)) throw EInOutError(error);
}

}  // namespace delvox
