// The source line reader.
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
  if (file_ != platform::kNoFile) system_.Close(file_);
}

void SourceLineReader::OpenSource(const std::string& name) {
  platform::OpenResult result = system_.OpenForReading(name, platform::ReadSharing::kReadersOnly);
  if (result.error != 0) throw EInOutError(result.error);
  file_ = result.file;
  position_ = limit_ = 0;
  text_ended_ = false;
}

bool SourceLineReader::Fill() {
  if (position_ < limit_) return true;
  if (text_ended_) return false;
  platform::TransferResult result = system_.Read(file_, buffer_, kReadSize);
  if (result.error != 0) throw EInOutError(result.error);
  position_ = 0;
  limit_ = result.count;
  // Cutting the buffer at the mark once here keeps the per-byte scan to LF
  // and CR.
  if (const void* mark = std::memchr(buffer_, kEndOfText, limit_)) {
    limit_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_);
    text_ended_ = true;
  } else if (limit_ == 0) {
    text_ended_ = true;
  }
  return position_ < limit_;
}

std::string_view SourceLineReader::CollectLine() {
  // Lines are returned in place where they can be; only the others are
  // collected in line_.
  line_.Clear();
  bool collecting = false;
  while (Fill()) {
    const char* const start = buffer_ + position_;
    const char* const stop = buffer_ + limit_;
    const char* const p = FindLineBreak(start, stop);
    position_ = static_cast<std::size_t>(p - buffer_);
    if (p == stop) {
      line_.Append(start, static_cast<std::size_t>(p - start));
      collecting = true;
      continue;
    }
    ++position_;  // past the LF or the CR
    if (*p == '\n') {
      if (!collecting) return {start, static_cast<std::size_t>(p - start)};
      line_.Append(start, static_cast<std::size_t>(p - start));
      return line_.View();
    }
    // A CR: it ends the line only when an LF follows; otherwise it is dropped.
    if (position_ < limit_ && buffer_[position_] == '\n' && !collecting) {
      ++position_;
      return {start, static_cast<std::size_t>(p - start)};
    }
    line_.Append(start, static_cast<std::size_t>(p - start));
    collecting = true;
    if (Fill() && buffer_[position_] == '\n') {
      ++position_;
      return line_.View();
    }
  }
  return collecting ? line_.View() : std::string_view();
}

void SourceLineReader::CloseSource() {
  platform::FileHandle file = file_;
  file_ = platform::kNoFile;
  if (int error = system_.Close(file); error != 0) throw EInOutError(error);
}

}  // namespace delvox
