// A text in pieces: columns counted with their CRs, the first bytes of each
// line kept for the quote, and what the text begins with.
#include "delvox_check/text_check.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "delvox_check/fault_reason.h"
#include "exception.h"

namespace delvox::check {

namespace {

using End = SourceLineReader::LinePiece::End;

/// The first bytes of the text, to tell UTF-16 by.
class TextHead {
 public:
  void Add(std::string_view bytes) {
    const std::size_t count = std::min(bytes.size(), sizeof bytes_ - size_);
    bytes.copy(bytes_ + size_, count);
    size_ += count;
  }
  bool Full() const { return size_ == sizeof bytes_; }

  /// A byte order mark of UTF-16, or two characters of ASCII each followed or
  /// preceded by a zero byte.
  bool LooksLikeUtf16() const {
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(bytes_[i]); };
    if (size_ >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) return true;
    if (size_ < 4) return false;
    const bool little = byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0;
    const bool big = byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0;
    return little || big;
  }

 private:
  char bytes_[4] = {};
  std::size_t size_ = 0;
};

/// The first bytes of a line as they stand in the file, for the quote.
class LineStart {
 public:
  void Add(std::string_view bytes) {
    const std::size_t count = std::min(bytes.size(), kQuotedBytes - size_);
    bytes.copy(bytes_ + size_, count);
    size_ += count;
    shortened_ = shortened_ || count < bytes.size();
  }
  std::string_view View() const { return {bytes_, size_}; }
  bool Shortened() const { return shortened_; }

 private:
  char bytes_[kQuotedBytes];
  std::size_t size_ = 0;
  bool shortened_ = false;
};

}  // namespace

TextVerdict CheckText(SourceLineReader& reader, const std::function<void(const Finding&)>& report) {
  TextVerdict verdict;
  TextHead head;
  std::uint64_t line = 1;
  // Where the text ends: within its last line, or at the start of the line
  // after the last line end.
  std::uint64_t end_line = 1;
  std::uint64_t end_column = 1;
  // The first line is read with no end test, as delvox reads it: every text
  // has one line at least.
  for (bool text_ended = false; !text_ended;) {
    NumberScanner scanner(1);
    bool scanning = true;
    LineStart start;
    bool empty = true;
    // A CR is part of the line only when no LF follows it; until the next
    // piece shows which, it stays out of the quote.
    bool pending_cr = false;
    std::uint64_t column = 1;
    SourceLineReader::LinePiece piece;
    do {
      piece = reader.NextPiece();
      if (pending_cr && !(piece.end == End::kLineEnd && piece.bytes.empty())) start.Add("\r");
      pending_cr = false;
      if (!head.Full()) head.Add(piece.bytes);
      if (!piece.bytes.empty()) {
        // Once the verdict is known, the rest of the line only counts.
        if (scanning) scanning = scanner.Feed(piece.bytes, column);
        start.Add(piece.bytes);
        empty = false;
      }
      column += piece.bytes.size();
      if (piece.end == End::kCarriageReturn) {
        pending_cr = true;
        if (!head.Full()) head.Add("\r");
        ++column;
      }
    } while (piece.end == End::kMore || piece.end == End::kCarriageReturn);
    if (piece.end == End::kLineEnd && !head.Full()) head.Add("\n");

    // Whether this was the last line decides how an empty one is told; a
    // read that fails on the way is told after this line.
    std::optional<EInOutError> failed_read;
    text_ended = piece.end == End::kTextEnd;
    end_line = text_ended ? line : line + 1;
    end_column = text_ended ? column : 1;
    if (!text_ended) {
      try {
        text_ended = reader.AtEnd();
      } catch (const EInOutError& failure) {
        failed_read = failure;
      }
    }

    const NumberScan scan = scanner.Finish();
    if (scan.fault != NumberFault::kNone) {
      LineFault fault;
      fault.scan = scan;
      fault.line = line;
      fault.last_line = text_ended;
      fault.empty = empty;
      fault.start = start.View();
      fault.shortened = start.Shortened();
      fault.looks_like_utf16 = verdict.failing_lines == 0 && head.LooksLikeUtf16();
      ++verdict.failing_lines;
      if (verdict.stopping_line == 0) verdict.stopping_line = line;
      report({Finding::Kind::kError, line, scan.position, Explain(fault)});
    }
    if (failed_read) throw *failed_read;
    if (!text_ended) ++line;
  }

  if (reader.EndedAtMark()) {
    if (const std::uint64_t after = reader.CountBytesAfterMark(); after != 0) {
      report({Finding::Kind::kNote, end_line, end_column,
              "the text ends at this end-of-text mark (0x1A); delvox ignores the " + std::to_string(after) +
                  (after == 1 ? " byte after it" : " bytes after it")});
    }
  }
  return verdict;
}

}  // namespace delvox::check
