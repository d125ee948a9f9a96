// A text in pieces: columns counted with their CRs, the bytes of each line
// that its findings show, and what the text begins with.
#include "delvox_check/text_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "delvox_check/fault_reason.h"
#include "exception.h"

namespace delvox::check {

namespace {

using End = SourceLineReader::LinePiece::End;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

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

/// The bytes of a line that its findings show, in constant memory: its first
/// bytes, for the quote and for a culprit near the start, and its last bytes
/// read, up to a little past the culprit once the culprit is known. Bytes are
/// counted by their index in the line from 0 (the column less 1).
class LineBytes {
 public:
  static constexpr std::size_t kKept = 2 * kExcerptReach + 1;
  static_assert(kKept >= kQuotedBytes);

  /// Forgets the line, for the next one.
  void Clear() {
    head_size_ = 0;
    size_ = 0;
    tail_size_ = 0;
    tail_end_ = 0;
    tail_stop_ = UINT64_MAX;
    tail_started_ = false;
  }

  /// Adds the next bytes of the line.
  void Add(std::string_view bytes) {
    const std::size_t head = std::min(bytes.size(), kKept - head_size_);
    bytes.copy(head_ + head_size_, head);
    head_size_ += head;
    size_ += bytes.size();
    // Nearly every line lies whole in the head; the tail starts only for a
    // longer one, with the head's bytes.
    if (size_ <= kKept) return;
    if (!tail_started_) {
      tail_started_ = true;
      tail_end_ = std::min<std::uint64_t>(head_size_ - head, tail_stop_);
      std::memcpy(tail_, head_, static_cast<std::size_t>(tail_end_));
      tail_size_ = static_cast<std::size_t>(tail_end_);
    }
    if (tail_end_ >= tail_stop_) return;
    bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), tail_stop_ - tail_end_)));
    tail_end_ += bytes.size();
    if (bytes.size() >= kKept) {
      bytes.substr(bytes.size() - kKept).copy(tail_, kKept);
      tail_size_ = kKept;
      return;
    }
    const std::size_t keep = std::min(tail_size_, kKept - bytes.size());
    std::memmove(tail_, tail_ + tail_size_ - keep, keep);
    bytes.copy(tail_ + keep, bytes.size());
    tail_size_ = keep + bytes.size();
  }
  /// The culprit stands at index: nothing further than the excerpt's reach
  /// past it needs keeping.
  void KeepUpTo(std::uint64_t index) { tail_stop_ = std::min(tail_stop_, index + kExcerptReach + 1); }

  /// The line's first bytes for the quote, and whether the line goes on.
  std::string_view Start() const { return {head_, std::min(head_size_, kQuotedBytes)}; }
  bool StartShortened() const { return size_ > kQuotedBytes; }

  /// The bytes around column that are kept, into finding.
  void Excerpt(std::uint64_t column, Finding& finding) const {
    const std::uint64_t index = column - 1;
    const Span head{0, head_size_, head_};
    const Span tail{tail_end_ - tail_size_, tail_end_, tail_};
    const Span* best = nullptr;
    std::uint64_t best_size = 0;
    for (const Span* span : {&head, &tail}) {
      // The column just past the kept bytes is shown only where the line ends.
      if (index < span->first || index > span->last || (index == span->last && span->last != size_)) continue;
      const std::uint64_t size = std::min(span->last, index + kExcerptReach + 1) - index +
                                 std::min<std::uint64_t>(index - span->first, kExcerptReach);
      if (best == nullptr || size > best_size) best = span, best_size = size;
    }
    if (best == nullptr) return;
    const std::uint64_t first = index - std::min<std::uint64_t>(index - best->first, kExcerptReach);
    const std::uint64_t last = std::min(best->last, index + kExcerptReach + 1);
    finding.excerpt.assign(best->bytes + (first - best->first), static_cast<std::size_t>(last - first));
    finding.excerpt_column = first + 1;
    finding.excerpt_continues = last < size_;
  }

 private:
  /// Bytes [first, last) of the line, kept at bytes.
  struct Span {
    std::uint64_t first;
    std::uint64_t last;
    const char* bytes;
  };

  char head_[kKept];
  std::size_t head_size_ = 0;
  std::uint64_t size_ = 0;
  // The last tail_size_ bytes before index tail_end_; none kept from
  // tail_stop_ on.
  char tail_[kKept];
  std::size_t tail_size_ = 0;
  std::uint64_t tail_end_ = 0;
  std::uint64_t tail_stop_ = UINT64_MAX;
  bool tail_started_ = false;
};

/// A valid number, or one too large for the syntax, against a record's
/// range. A sign decides what the user meant: without one, a hexadecimal
/// pattern that the syntax reads as negative was written as a large number.
RecordRange RangeOfTotal(const NumberScan& scan, bool negative) {
  if (scan.fault == NumberFault::kOutOfRange) return negative ? RecordRange::kBelowZero : RecordRange::kAboveLargest;
  if (scan.fault != NumberFault::kNone || (scan.value >= 0 && scan.value <= kLargestRecord)) return RecordRange::kFits;
  return scan.value < 0 && negative ? RecordRange::kBelowZero : RecordRange::kAboveLargest;
}

Finding Note(std::uint64_t line, std::uint64_t column, std::string message) {
  Finding note;
  note.kind = Finding::Kind::kNote;
  note.line = line;
  note.column = column;
  note.message = std::move(message);
  return note;
}

}  // namespace

TextVerdict CheckText(SourceLineReader& reader, const std::function<void(const Finding&)>& report,
                      std::uint64_t max_errors, TextForm form) {
  TextVerdict verdict;
  TextHead head;
  std::uint64_t line = 1;
  // Where the text ends: within its last line, or at the start of the line
  // after the last line end.
  std::uint64_t end_line = 1;
  std::uint64_t end_column = 1;
  // A CR in the first line with a byte of it after the CR: when no LF ever
  // comes, the whole text is that one line.
  std::uint64_t first_cr_column = 0;
  bool byte_after_cr = false;
  bool line_end_met = false;
  LineBytes bytes;
  // The first line is read with no end test, as delvox reads it: every text
  // has one line at least.
  for (bool text_ended = false; !text_ended;) {
    NumberScanner scanner(1);
    bool scanning = true;
    bytes.Clear();
    bool empty = true;
    // A CR is part of the line only when no LF follows it; until the next
    // piece shows which, it stays out of the line's bytes.
    bool pending_cr = false;
    std::uint64_t column = 1;
    SourceLineReader::LinePiece piece;
    do {
      piece = reader.NextPiece();
      if (pending_cr && !(piece.end == End::kLineEnd && piece.bytes.empty())) bytes.Add("\r");
      pending_cr = false;
      if (!head.Full()) head.Add(piece.bytes);
      if (!piece.bytes.empty()) {
        // Once the verdict is known, the rest of the line only counts.
        if (scanning) {
          scanning = scanner.Feed(piece.bytes, column);
          if (!scanning) {
            // A NUL after a number ends it well: no culprit then.
            const NumberScan scan = scanner.Finish();
            if (scan.fault != NumberFault::kNone) bytes.KeepUpTo(scan.position - 1);
          }
        }
        bytes.Add(piece.bytes);
        empty = false;
        byte_after_cr = byte_after_cr || first_cr_column != 0;
      }
      column += piece.bytes.size();
      if (piece.end == End::kCarriageReturn) {
        pending_cr = true;
        if (line == 1 && first_cr_column == 0) first_cr_column = column;
        if (!head.Full()) head.Add("\r");
        ++column;
      }
    } while (piece.end == End::kMore || piece.end == End::kCarriageReturn);
    line_end_met = line_end_met || piece.end == End::kLineEnd;
    if (piece.end == End::kLineEnd && !head.Full()) head.Add("\n");

    const NumberScan scan = scanner.Finish();
    LineFault fault;
    std::uint64_t culprit = scan.position;
    if (form == TextForm::kTotals) {
      fault.range = RangeOfTotal(scan, scanner.Negative());
      if (fault.range == RecordRange::kBelowZero) culprit = scanner.SignPosition();
      if (fault.range == RecordRange::kAboveLargest) culprit = scanner.FirstDigit();
    }
    const bool fails = scan.fault != NumberFault::kNone || fault.range != RecordRange::kFits;
    if (fails) {
      fault.scan = scan;
      fault.line = line;
      fault.empty = empty;
      fault.start = bytes.Start();
      fault.shortened = bytes.StartShortened();
      fault.looks_like_utf16 = verdict.failing_lines == 0 && head.LooksLikeUtf16();
      ++verdict.failing_lines;
      if (verdict.stopping_line == 0) verdict.stopping_line = line;
    }
    // The error that ends the check, and whether it is told at all.
    const bool last_error = fails && verdict.failing_lines >= std::max<std::uint64_t>(max_errors, 1);
    const bool told = fails && verdict.failing_lines <= max_errors;

    // Whether this was the last line: to go on, and for the words of an empty
    // line. After the last error nothing else needs it, and it is not read
    // for: on a stream that stays open, the read could wait without end. A
    // read that fails on the way is told after this line.
    std::optional<EInOutError> failed_read;
    text_ended = piece.end == End::kTextEnd;
    end_line = text_ended ? line : line + 1;
    end_column = text_ended ? column : 1;
    if (!text_ended && (!last_error || (told && WordsNeedLastLine(fault)))) {
      try {
        text_ended = reader.AtEnd();
      } catch (const EInOutError& failure) {
        failed_read = failure;
      }
    }

    if (told) {
      fault.last_line = text_ended;
      Finding error;
      error.line = line;
      error.column = culprit;
      error.message = Explain(fault);
      bytes.Excerpt(error.column, error);
      report(error);
      if (line > 1 && fault.start.starts_with(kUtf8ByteOrderMark)) {
        Finding note = Note(line, 1,
                            "a UTF-8 byte order mark (EF BB BF) begins this line, as it begins a text that an editor "
                            "saved: were texts joined here? Each one's mark must go");
        bytes.Excerpt(1, note);
        report(note);
      }
    }
    if (failed_read) throw *failed_read;
    if (last_error && !text_ended) {
      verdict.cut_short = true;
      verdict.last_failing_line = line;
      return verdict;
    }
    // The text ended at this line: every note still to come stands at it,
    // and goes where its error goes.
    if (last_error && !told) return verdict;
    if (!text_ended) ++line;
  }

  if (!line_end_met && byte_after_cr) {
    Finding note = Note(1, first_cr_column,
                        "the text has CRs but no LF: delvox reads it as one line, without its CRs (classic Mac line "
                        "ends); save it with LF or CR LF line ends");
    bytes.Excerpt(note.column, note);
    report(note);
  }
  if (reader.BytesAfterMarkRead()) {
    Finding note =
        Note(end_line, end_column, "the text ends at this end-of-text mark (0x1A); delvox ignores the bytes after it");
    if (end_line == line) bytes.Excerpt(note.column, note);
    report(note);
  }
  return verdict;
}

}  // namespace delvox::check
