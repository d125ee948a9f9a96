// Replacing a record file whole from a text: what it is before the editor
// opens (and whether it can be replaced whole at all), its text, the
// session's lock beside it, and the new file of the session's own, which
// becomes the record file in one step, so that at every moment the record
// file holds its old bytes or all the new ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exception.h"
#include "platform/platform.h"
#include "text_form.h"

namespace delvox::edit {

/// What a session uses of the system: files, the save's calls and its own.
struct EditSystem {
  platform::System& system;
  platform::SaveFiles& files;
  platform::EditSession& session;
};

/// The large blocks that a session reads and writes through, one of each
/// for the whole session, each used by one step at a time. Made when the
/// session starts, so that a tight memory limit stops it before anything is
/// made and never halfway through a save; their pages are touched only once
/// a step uses them.
class Blocks {
 public:
  /// Records read or written in one call.
  static constexpr std::size_t kRecordBytes = 256 * 1024;
  /// A text read in one call.
  static constexpr std::size_t kTextBytes = 64 * 1024;

  Blocks();
  /// kRecordBytes for records.
  unsigned char* Records() { return records_.get(); }
  /// The text of a block of records, however long their lines.
  char* RecordText() { return record_text_.get(); }
  static std::size_t RecordTextBytes();
  /// kTextBytes for a text: the source of a conversion, a copy, a report.
  char* Text() { return text_.get(); }

 private:
  std::unique_ptr<unsigned char[]> records_;
  std::unique_ptr<char[]> record_text_;
  std::unique_ptr<char[]> text_;
};

/// Raised where a session notices an interruption: what it was doing stops,
/// what it made is put right on the way out, and the session ends as the
/// signal would have ended it.
class EInterrupted : public Exception {
 public:
  explicit EInterrupted(int signal_number);
  const char* ClassName() const override { return "EInterrupted"; }
  int Signal() const { return signal_; }

 private:
  int signal_;
};

/// Raises EInterrupted when an interruption has been noted.
void CheckInterruption(platform::EditSession& session);

/// A 64-bit fingerprint of bytes fed in pieces of any size: the same bytes
/// give the same value however they were cut.
class Fingerprint {
 public:
  void Add(const void* data, std::size_t size);
  std::uint64_t Value() const;
  std::uint64_t Size() const { return size_; }
  bool operator==(const Fingerprint& other) const { return Value() == other.Value() && size_ == other.size_; }

 private:
  void Mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15u;
    hash_ ^= hash_ >> 29;
  }

  std::uint64_t hash_ = 0x243F6A8885A308D3u;
  std::uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
  std::uint64_t size_ = 0;
};

/// The record file as it was before editing.
struct Original {
  /// As the user named it.
  std::string name;
  /// The file that name leads to, symbolic links followed: the one replaced.
  std::string file;
  /// The folder of file, where the new file is made.
  std::string folder;
  /// kMissing for a record file that does not exist yet.
  platform::FileStatus status;
  /// Of its bytes, as they were read for the text.
  Fingerprint bytes;

  bool Exists() const { return status.type == platform::FileType::kRegular; }
};

/// The name of the session's lock beside a record file.
std::string LockNameOf(const Original& original);

/// Writes every byte, however many calls it takes; a write that takes
/// nothing and gives no reason is a full disk, as delvox takes it.
platform::Error WriteAll(platform::Files& files, platform::FileHandle file, const void* data, std::size_t size);
/// "NAME: " and the system's words for error, or, for WriteAll's full disk,
/// which has none, that nothing could be written.
std::string Said(platform::System& system, const std::string& name, platform::Error error);

/// Looks at the record file before anything changes. Returns what makes it
/// impossible to replace it whole ("not a regular file", a size that is not
/// a multiple of 4, other hard links, a mount of its own, a file that this
/// user may not write or that cannot be written at all), as a message that
/// names it, or nothing.
std::string LookAtRecords(EditSystem& on, const std::string& records, Original& original);

/// Writes the text of the original's records into text, an open file, in
/// large blocks, and notes the fingerprint of the records read in
/// original.bytes and that of the text in text_print. Returns a message
/// naming the file that failed, or nothing. Raises EInterrupted.
std::string WriteText(EditSystem& on, Blocks& blocks, Original& original, platform::FileHandle text,
                      const std::string& text_name, std::string_view line_end, Fingerprint& text_print,
                      TextForm form = TextForm::kDifferences);

/// The fingerprint of a file's bytes; the system's words when it cannot be
/// read, or nothing.
std::string FingerprintOf(platform::System& system, Blocks& blocks, const std::string& name, Fingerprint& print);

struct SaveResult {
  enum class Outcome {
    kSaved,           // the record file now holds the text's records
    kNotFlushed,      // saved, but the folder could not be flushed to the disk
    kRefused,         // delvox would refuse the text: nothing changed
    kConverted,       // converted whole, not saved yet: the text may hold a note
    kRecordsChanged,  // someone else changed the record file: nothing changed
    kLockLost,        // the lock's name is no longer this session's file: nothing changed
    kFailed,          // a call failed: nothing changed
  };
  Outcome outcome = Outcome::kFailed;
  /// For kRefused, the first line delvox refuses.
  std::uint64_t refused_line = 0;
  /// For kFailed and kNotFlushed, "NAME: why".
  std::string failure;
};

/// The session's lock beside the record file: an empty file that says who
/// edits it, and only that. Held from the start of a session to its end,
/// never written, never moved, never given to another owner; removed on the
/// way out, only while its name is still this file.
class SessionLock {
 public:
  explicit SessionLock(EditSystem& on) : on_(on) {}
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock();

  /// Takes the lock under name for the record file shown as records: a
  /// refusal that names what stops it, or nothing. Held() tells a lock
  /// that another session holds, TakenOver() one that an ended session left.
  std::string Take(const std::string& name, const std::string& records);
  bool Held() const { return held_; }
  bool TakenOver() const { return taken_over_; }
  const std::string& Name() const { return name_; }
  /// Whether the lock's name is still this session's file.
  bool Kept();

 private:
  EditSystem& on_;
  std::string name_;
  platform::FileHandle file_ = platform::kNoFile;
  bool held_ = false;
  bool taken_over_ = false;
};

/// The lock, and the new record file of the session's own, from the start
/// of a session to its end. Both are made before the text is written, so
/// that a second session finds the lock held and stops before its editor
/// opens, and what would stop the save later (a file that cannot be made
/// in the folder, an owner or attributes that this user cannot keep) is
/// found before anybody edits. The new file has no name that anyone else
/// can reach until the moment it is moved over the original, and is gone
/// on the way out unless it has become the record file.
class NewRecords {
 public:
  /// For the original that a look has filled in; Take() looks again.
  NewRecords(EditSystem& on, Blocks& blocks, Original& original);
  NewRecords(const NewRecords&) = delete;
  NewRecords& operator=(const NewRecords&) = delete;
  ~NewRecords();

  /// Takes the lock, looks at the original again under it (the look that
  /// every later one compares with, so that a save by another session just
  /// before is what this one starts from), makes the new file and gives it
  /// the original's owner, group, mode and extended attributes. A refusal
  /// that names what stops it, or nothing.
  std::string Take();
  const SessionLock& Lock() const { return lock_; }

  /// Converts text (a file's name; shown is how messages name it) as delvox
  /// would, or as totals, into the new file, in large blocks: kConverted (and
  /// how many records, and whether bytes followed an end-of-text mark),
  /// kRefused, or kFailed. Raises EInterrupted.
  SaveResult Convert(const std::string& text, const std::string& shown, TextForm form = TextForm::kDifferences);
  std::uint64_t Records() const { return records_; }
  bool BytesAfterMark() const { return bytes_after_mark_; }

  /// After a kConverted: flushes the new file to the disk, looks at the
  /// original a last time (its bytes, then its status), looks that the
  /// lock's name is still the session's lock, and moves the new file over
  /// the original; then flushes the folder. kSaved, kNotFlushed,
  /// kRecordsChanged, kLockLost or kFailed. Raises EInterrupted up to the
  /// move, never after it.
  SaveResult Commit();

 private:
  SaveResult Failed(const std::string& name, platform::Error error) const;
  /// How messages name the new file, which has no name of its own to show.
  std::string NewFileWords() const { return "the new file for " + original_.name; }

  EditSystem& on_;
  Blocks& blocks_;
  Original& original_;
  SessionLock lock_;
  /// The new file, and the name it has ever had before the move: empty while
  /// it has none.
  platform::FileHandle file_ = platform::kNoFile;
  std::string file_name_;
  bool moved_ = false;
  bool written_ = false;
  std::uint64_t records_ = 0;
  bool bytes_after_mark_ = false;
};

}  // namespace delvox::edit
