// The record file's look before editing, its text, the session's lock, and
// the replacement: the text read by delvox's own line reader and
// conversion, the records written in large blocks into a new file of the
// session's own, which is moved over the old one after the last look.
#include "delvox_edit/record_save.h"

#include <cstring>

#include "delvox_text/record_text.h"
#include "input/source_line_reader.h"
#include "record_format.h"
#include "running_total.h"

namespace delvox::edit {

namespace {

constexpr std::size_t kBlockSize = Blocks::kRecordBytes;

/// The file is still the one that was read, as it was: the same bytes (its
/// size and times), the same file under the one name it had (a link made
/// meanwhile would keep the old records), and the same mode, owner and
/// group, which a save would otherwise undo (the change time tells those).
bool Unchanged(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.type == b.type && a.size == b.size && a.modified == b.modified && a.changed == b.changed &&
         a.device == b.device && a.file_number == b.file_number && a.links == b.links && a.mode == b.mode &&
         a.owner == b.owner && a.group == b.group;
}

std::string Octal(std::uint32_t mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

/// What a new file in the original's place would not keep, or nothing.
std::string NotKept(const platform::FileStatus& from, const platform::FileStatus& copy) {
  std::string lost;
  const auto add = [&lost](const std::string& what, const std::string& was, const std::string& would) {
    lost += (lost.empty() ? "" : ", ") + what + " " + was + " would become " + would;
  };
  if (copy.owner != from.owner) add("owner", std::to_string(from.owner), std::to_string(copy.owner));
  if (copy.group != from.group) add("group", std::to_string(from.group), std::to_string(copy.group));
  if (copy.mode != from.mode) add("mode", Octal(from.mode), Octal(copy.mode));
  return lost;
}

/// What is at a lock's name and why it is not taken over, with what to do.
std::string InTheWayWords(platform::InTheWay way, const std::string& records) {
  constexpr std::string_view kNoSessionLeavesIt = ", which no session of delvox-edit leaves; move it elsewhere";
  switch (way) {
    case platform::InTheWay::kLink:
      return "it is a symbolic link" + std::string(kNoSessionLeavesIt);
    case platform::InTheWay::kNotAFile:
      return "it is no regular file" + std::string(kNoSessionLeavesIt);
    case platform::InTheWay::kOtherNames:
      return "it has other hard links" + std::string(kNoSessionLeavesIt);
    case platform::InTheWay::kNotEmpty:
      return "it holds bytes, and a lock holds none" + std::string(kNoSessionLeavesIt);
    case platform::InTheWay::kOtherOwner:
      // Root's session, killed, leaves root's lock; the owner of the record
      // file cannot tell that from anyone else's file.
      return "it belongs to another user, whose session that ended without removing it may have left it; once "
             "no session of theirs edits " +
             records + ", they or root can remove it";
    case platform::InTheWay::kNothing:
      break;
  }
  return {};
}

/// A file opened for reading, closed however the scope is left.
class ReadingFile {
 public:
  ReadingFile(platform::System& system, const platform::OpenResult& opened) : system_(system), file_(opened.file) {}
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;
  ~ReadingFile() {
    if (file_ != platform::kNoFile) system_.Close(file_);
  }

 private:
  platform::System& system_;
  platform::FileHandle file_;
};

}  // namespace

// Not value-initialised: a page that no step writes is never touched.
Blocks::Blocks()
    : records_(std::make_unique_for_overwrite<unsigned char[]>(kRecordBytes)),
      record_text_(std::make_unique_for_overwrite<char[]>(RecordTextBytes())),
      text_(std::make_unique_for_overwrite<char[]>(kTextBytes)) {}

std::size_t Blocks::RecordTextBytes() { return kRecordBytes / kRecordSize * text::RecordText::kMaxLineSize; }

std::string Said(platform::System& system, const std::string& name, platform::Error error) {
  if (error.number == 0) return name + ": nothing could be written";
  return name + ": " + system.ErrorText(error);
}

platform::Error WriteAll(platform::Files& files, platform::FileHandle file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size != 0) {
    const platform::TransferResult written = files.Write(file, bytes, size);
    if (written.error) return written.error;
    if (written.count == 0) return {kDiskFull, 0};
    bytes += written.count;
    size -= written.count;
  }
  return {};
}

[[gnu::noinline]] EInterrupted::EInterrupted(int signal_number)
    : Exception("Interrupted by signal " + std::to_string(signal_number)), signal_(signal_number) {}

void CheckInterruption(platform::EditSession& session) {
  if (const int signal_number = session.Interruption(); signal_number != 0) throw EInterrupted(signal_number);
}

void Fingerprint::Add(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_ += size;
  for (; size != 0 && pending_count_ != 0; --size) {
    pending_ |= std::uint64_t{*bytes++} << (8 * pending_count_);
    if (++pending_count_ == 8) {
      Mix(pending_);
      pending_ = 0;
      pending_count_ = 0;
    }
  }
  for (; size >= 8; size -= 8, bytes += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    Mix(word);
  }
  for (; size != 0; --size) pending_ |= std::uint64_t{*bytes++} << (8 * pending_count_++);
}

std::uint64_t Fingerprint::Value() const {
  Fingerprint last = *this;
  last.Mix(pending_);
  last.Mix(size_);
  return last.hash_;
}

std::string LockNameOf(const Original& original) { return original.file + ".delvox-edit"; }

std::string LookAtRecords(EditSystem& on, const std::string& records, Original& original) {
  original.name = records;
  const platform::NameResult final_name = on.files.FinalName(records);
  if (final_name.error) return Said(on.system, records, final_name.error);
  original.file = final_name.name;
  original.folder = platform::FolderOfName(original.file);
  const platform::StatusResult looked = on.files.StatusOf(original.file);
  if (looked.error) return Said(on.system, records, looked.error);
  original.status = looked.status;
  const platform::FileStatus& status = original.status;
  if (status.type == platform::FileType::kMissing) return {};
  if (status.type != platform::FileType::kRegular) return records + ": not a regular file";
  if (const std::uint64_t extra = status.size % kRecordSize; extra != 0) {
    return records + ": " + text::BytesAfterTheLastRecord(extra);
  }
  // A new file moved over one of several names would part it from the
  // others, which would keep the old records.
  if (status.links > 1) return records + ": it has other hard links, which would keep the old records; edit a copy";
  // Nothing can be moved over a file that is mounted where it stands.
  const platform::StatusResult folder = on.files.StatusOf(original.folder);
  if (folder.error) return Said(on.system, original.folder, folder.error);
  if (folder.status.mount != status.mount) {
    return records + ": it is a mount of its own, which cannot be replaced; edit a copy";
  }
  // As a careful editor asks before it writes a file that is read-only for
  // its user.
  const platform::WriteAccess access = on.files.MayWrite(original.file);
  if (access.read_only) return records + ": it is read-only for you; make it writable to edit it";
  if (access.error) return Said(on.system, records, access.error);
  return {};
}

std::string WriteText(EditSystem& on, Blocks& blocks, Original& original, platform::FileHandle text,
                      const std::string& text_name, std::string_view line_end, Fingerprint& text_print, TextForm form) {
  if (!original.Exists()) return {};
  platform::System& system = on.system;
  const platform::OpenResult opened = system.OpenForReading(original.file, platform::ReadSharing::kReadersAndWriters);
  if (opened.error) return Said(system, original.name, opened.error);
  const ReadingFile records_file(system, opened);
  text::RecordText formatter(line_end, form);
  std::string failure;
  const text::RecordsRead read = text::ReadRecords(
      system, opened.file, blocks.Records(), kBlockSize, [&](const unsigned char* records, std::size_t whole) {
        original.bytes.Add(records, whole * kRecordSize);
        char* const text_block = blocks.RecordText();
        char* const end = formatter.Format(records, whole, text_block);
        const auto size = static_cast<std::size_t>(end - text_block);
        text_print.Add(text_block, size);
        if (const platform::Error error = WriteAll(system, text, text_block, size)) {
          failure = Said(system, text_name, error);
          return false;
        }
        CheckInterruption(on.session);
        return true;
      });
  if (read.error) return Said(system, original.name, read.error);
  if (failure.empty() && read.left_over != 0) failure = original.name + ": its size changed while its text was written";
  return failure;
}

std::string FingerprintOf(platform::System& system, Blocks& blocks, const std::string& name, Fingerprint& print) {
  const platform::OpenResult opened = system.OpenForReading(name, platform::ReadSharing::kReadersAndWriters);
  if (opened.error) return system.ErrorText(opened.error);
  std::string failure;
  for (;;) {
    const platform::TransferResult read = system.Read(opened.file, blocks.Records(), kBlockSize);
    if (read.error) failure = system.ErrorText(read.error);
    if (read.error || read.count == 0) break;
    print.Add(blocks.Records(), read.count);
  }
  system.Close(opened.file);
  return failure;
}

SessionLock::~SessionLock() {
  if (file_ == platform::kNoFile) return;
  // Removed while still held, so that no other session takes over a file
  // that is on its way out; only while the name is still this file.
  on_.files.Remove(file_, name_);
  on_.system.Close(file_);
}

std::string SessionLock::Take(const std::string& name, const std::string& records) {
  name_ = name;
  const platform::LockResult lock = on_.files.TakeLock(name_);
  held_ = lock.held;
  if (lock.held) {
    return records + " is being edited in another session, the one that holds " + name_ +
           " open; end that one, then try again";
  }
  if (lock.in_the_way != platform::InTheWay::kNothing) {
    return name_ + " is in the way: editing " + records + " takes its lock under that name, and " +
           InTheWayWords(lock.in_the_way, records) + ", then try again";
  }
  if (lock.error) {
    return "cannot take the lock " + name_ + ", which replacing " + records +
           " whole needs: " + on_.system.ErrorText(lock.error);
  }
  file_ = lock.file;
  taken_over_ = lock.taken_over;
  return {};
}

bool SessionLock::Kept() { return file_ != platform::kNoFile && on_.files.Names(name_, file_); }

NewRecords::NewRecords(EditSystem& on, Blocks& blocks, Original& original)
    : on_(on), blocks_(blocks), original_(original), lock_(on) {}

NewRecords::~NewRecords() {
  if (file_ == platform::kNoFile) return;
  // A file that never got a name goes with its handle.
  if (!moved_ && !file_name_.empty()) on_.files.Remove(file_, file_name_);
  on_.system.Close(file_);
}

std::string NewRecords::Take() {
  if (std::string why = lock_.Take(LockNameOf(original_), original_.name); !why.empty()) return why;

  // Under the lock, the look that every later one compares with.
  Original locked;
  if (std::string why = LookAtRecords(on_, original_.name, locked); !why.empty()) return why;
  if (locked.file != original_.file || locked.Exists() != original_.Exists()) {
    return original_.name + " changed as the session began; try again";
  }
  original_ = locked;

  // Private until it has the original's mode; a file that is new gets what a
  // new file gets.
  const platform::NewFileResult made = on_.files.CreateBeside(original_.folder, original_.Exists() ? 0600 : 0666);
  if (made.error) {
    return "cannot make the new file for " + original_.name + " in " + original_.folder + ": " +
           on_.system.ErrorText(made.error);
  }
  file_ = made.file;
  file_name_ = made.name;
  if (!original_.Exists()) return {};
  if (const platform::Error error = on_.files.CopyAttributes(file_, original_.file, original_.status)) {
    return original_.name +
           ": its mode, owner or extended attributes cannot be kept by a new file: " + on_.system.ErrorText(error);
  }
  // Asked of the new file itself: its name, if it has one, is no proof.
  const platform::StatusResult copy = on_.files.StatusOfOpen(file_);
  if (copy.error) return Said(on_.system, original_.name, copy.error);
  if (const std::string lost = NotKept(original_.status, copy.status); !lost.empty()) {
    return original_.name + ": a new file in its place would not keep what it has (" + lost +
           "); edit it as its owner, or edit a copy";
  }
  return {};
}

SaveResult NewRecords::Failed(const std::string& name, platform::Error error) const {
  SaveResult result;
  result.failure = Said(on_.system, name, error);
  return result;
}

SaveResult NewRecords::Convert(const std::string& text, const std::string& shown, TextForm form) {
  using Outcome = SaveResult::Outcome;
  platform::System& system = on_.system;
  // A text refused before leaves its records behind.
  if (written_) {
    if (const platform::Error error = on_.files.Empty(file_)) return Failed(NewFileWords(), error);
  }
  written_ = true;
  const platform::OpenResult source = system.OpenForReading(text, platform::ReadSharing::kReadersAndWriters);
  if (source.error) return Failed(shown, source.error);
  const ReadingFile source_file(system, source);
  SaveResult result;
  unsigned char* const records = blocks_.Records();
  std::size_t fill = 0;
  platform::Error refused_write;
  const auto flush = [&] {
    refused_write = WriteAll(system, file_, records, fill);
    fill = 0;
    CheckInterruption(on_.session);
    return !refused_write;
  };
  // Thrown from a record's write that was refused: the conversion stops.
  struct WriteRefused {};
  records_ = 0;
  SourceLineReader reader(system, blocks_.Text(), Blocks::kTextBytes);
  reader.ReadFrom(source.file);
  try {
    ConvertText(reader, form, [&](std::uint32_t record) {
      EncodeRecord(record, records + fill);
      fill += kRecordSize;
      ++records_;
      if (fill == kBlockSize && !flush()) throw WriteRefused{};
    });
    if (flush()) {
      result.outcome = Outcome::kConverted;
      bytes_after_mark_ = reader.BytesAfterMarkRead();
    }
  } catch (const WriteRefused&) {
  } catch (const EConvertError&) {
    result.outcome = Outcome::kRefused;
    result.refused_line = records_ + 1;
  } catch (const EInOutError& failure) {
    result.failure = Said(system, shown, failure.SystemError());
  } catch (const EOutOfMemory&) {
    result.failure = shown + ": a line too long for the memory";
  }
  if (refused_write) result.failure = Said(system, NewFileWords(), refused_write);
  return result;
}

SaveResult NewRecords::Commit() {
  using Outcome = SaveResult::Outcome;
  platform::System& system = on_.system;
  if (const platform::Error error = on_.files.FlushToDisk(file_)) return Failed(NewFileWords(), error);

  // Nothing overwrites what someone else saved meanwhile. The bytes first,
  // then the status, so that a write during the reading shows in the times
  // and the size.
  SaveResult result;
  Fingerprint bytes;
  const std::string unread = original_.Exists() ? FingerprintOf(system, blocks_, original_.file, bytes) : std::string();
  const platform::StatusResult now = on_.files.StatusOf(original_.file);
  if (now.error) return Failed(original_.name, now.error);
  if (!Unchanged(now.status, original_.status) || (unread.empty() && !(bytes == original_.bytes))) {
    result.outcome = Outcome::kRecordsChanged;
    return result;
  }
  if (!unread.empty()) {
    result.failure = original_.name + ": cannot be read again to see that nobody changed it: " + unread;
    return result;
  }

  CheckInterruption(on_.session);
  // A lock that someone removed by hand, and perhaps another session made
  // anew, means that this session may no longer be the only one.
  if (!lock_.Kept()) {
    result.outcome = Outcome::kLockLost;
    return result;
  }
  if (const platform::Error error = on_.files.Publish(file_, file_name_, original_.file)) {
    return Failed(original_.name, error);
  }
  moved_ = true;
  const platform::Error unflushed = on_.files.FlushFolder(original_.folder);
  // The record file now: held no longer than the save needs it, since on
  // Windows our handle keeps others from opening it without sharing.
  on_.system.Close(file_);
  file_ = platform::kNoFile;
  if (unflushed) {
    result.outcome = Outcome::kNotFlushed;
    result.failure = Said(system, original_.folder, unflushed);
    return result;
  }
  result.outcome = Outcome::kSaved;
  return result;
}

}  // namespace delvox::edit
