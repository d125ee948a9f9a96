// The record file's look before editing, its text, and its replacement: the
// text read by delvox's own line reader and number syntax, the records
// written in large blocks into a new file beside the old one.
#include "delvox_edit/record_save.h"

#include <algorithm>
#include <cstring>

#include "delvox_text/record_text.h"
#include "exception.h"
#include "input/parse_integer64.h"
#include "input/source_line_reader.h"
#include "record_format.h"

namespace delvox::edit {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

// Reserved with the program's image, so that a tight memory limit stops the
// program before it starts, if at all, and never halfway through a save.
unsigned char records_buffer[kBlockSize];
char text_buffer[kBlockSize / kRecordSize * text::RecordText::kMaxLineSize];
char source_buffer[64 * 1024];

std::string Said(platform::System& system, const std::string& name, platform::Error error) {
  // A write that took nothing has no words of the system's.
  if (error.number == 0) return name + ": nothing could be written";
  return name + ": " + system.ErrorText(error);
}

/// Writes every byte, however many calls it takes.
platform::Error WriteAll(platform::Files& files, platform::FileHandle file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size != 0) {
    const platform::TransferResult written = files.Write(file, bytes, size);
    if (written.error) return written.error;
    // Nothing taken and no reason given: a full disk, as delvox takes it.
    if (written.count == 0) return {kDiskFull, 0};
    bytes += written.count;
    size -= written.count;
  }
  return {};
}

/// The file is still the one that was read, with the one name it had: a
/// link made meanwhile would keep the old records too.
bool SameFile(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.type == b.type && a.size == b.size && a.modified == b.modified && a.device == b.device &&
         a.file_number == b.file_number && a.links == b.links;
}

}  // namespace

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

std::string FolderOf(const std::string& name) {
  const std::size_t last = name.find_last_of(platform::PathSeparators());
  if (last == std::string::npos) return ".";
  if (last == 0) return name.substr(0, 1);
  return name.substr(0, last);
}

std::string BaseNameOf(const std::string& name) {
  const std::size_t last = name.find_last_of(platform::PathSeparators());
  return last == std::string::npos ? name : name.substr(last + 1);
}

std::string LookAtRecords(platform::System& system, platform::SaveFiles& files, const std::string& records,
                          Original& original) {
  original.name = records;
  const platform::NameResult final_name = files.FinalName(records);
  if (final_name.error) return Said(system, records, final_name.error);
  original.file = final_name.name;
  original.folder = FolderOf(original.file);
  const platform::StatusResult looked = files.StatusOf(original.file);
  if (looked.error) return Said(system, records, looked.error);
  original.status = looked.status;
  const platform::FileStatus& status = original.status;
  if (status.type != platform::FileType::kMissing && status.type != platform::FileType::kRegular) {
    return records + ": not a regular file";
  }
  if (const std::uint64_t extra = status.size % kRecordSize; extra != 0) {
    return records + ": " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
           " after the last whole record; a record is 4 bytes";
  }
  // A new file moved over one of several names would part it from the
  // others, which would keep the old records.
  if (status.type == platform::FileType::kRegular && status.links > 1) {
    return records + ": it has other hard links, which would keep the old records; edit a copy";
  }
  if (!files.MayCreateIn(original.folder)) {
    return records + ": cannot create a file in " + original.folder + ", which replacing it whole needs";
  }
  return {};
}

std::string WriteText(platform::System& system, Original& original, platform::FileHandle text,
                      const std::string& text_name, std::string_view line_end, Fingerprint& text_print) {
  if (original.status.type == platform::FileType::kMissing) return {};
  const platform::OpenResult opened = system.OpenForReading(original.file, platform::ReadSharing::kReadersAndWriters);
  if (opened.error) return Said(system, original.name, opened.error);
  text::RecordText formatter(line_end);
  std::string failure;
  std::size_t held = 0;
  for (;;) {
    const platform::TransferResult read = system.Read(opened.file, records_buffer + held, kBlockSize - held);
    if (read.error) {
      failure = Said(system, original.name, read.error);
      break;
    }
    if (read.count == 0) break;
    original.bytes.Add(records_buffer + held, read.count);
    held += read.count;
    const std::size_t whole = held / kRecordSize;
    char* const end = formatter.Format(records_buffer, whole, text_buffer);
    const auto size = static_cast<std::size_t>(end - text_buffer);
    text_print.Add(text_buffer, size);
    if (const platform::Error error = WriteAll(system, text, text_buffer, size)) {
      failure = Said(system, text_name, error);
      break;
    }
    std::memmove(records_buffer, records_buffer + whole * kRecordSize, held % kRecordSize);
    held %= kRecordSize;
  }
  system.Close(opened.file);
  if (failure.empty() && held != 0) failure = original.name + ": its size changed while its text was written";
  return failure;
}

std::string FingerprintOf(platform::Files& files, const std::string& name, Fingerprint& print) {
  const platform::OpenResult opened = files.OpenForReading(name, platform::ReadSharing::kReadersAndWriters);
  if (opened.error) return name;
  bool failed = false;
  for (;;) {
    const platform::TransferResult read = files.Read(opened.file, records_buffer, kBlockSize);
    if (read.error) failed = true;
    if (read.error || read.count == 0) break;
    print.Add(records_buffer, read.count);
  }
  files.Close(opened.file);
  return failed ? name : std::string();
}

namespace {

/// The new file beside the original while it is being written: removed
/// unless it was moved over the original.
class NewFile {
 public:
  NewFile(platform::System& system, platform::SaveFiles& files) : system_(system), files_(files) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (file_ != platform::kNoFile) system_.Close(file_);
    if (!name_.empty()) files_.Remove(name_);
  }

  /// Creates it under a name that no file has: the original's name and a
  /// suffix, in its folder, as an editor makes its backup.
  platform::Error Create(const Original& original) {
    const bool exists = original.status.type == platform::FileType::kRegular;
    platform::Error error;
    for (int attempt = 1; attempt <= 100; ++attempt) {
      std::string name = original.file + ".delvox-edit";
      if (attempt > 1) name.append("-").append(std::to_string(attempt));
      // Private until it has the original's mode; a file that is new gets
      // what a new file gets.
      const platform::OpenResult created = files_.CreateNew(name, exists ? 0600 : 0666);
      if (!created.error) {
        name_ = std::move(name);
        file_ = created.file;
        return {};
      }
      error = created.error;
      // Only a name that is taken is worth another try.
      if (files_.StatusOf(name).status.type == platform::FileType::kMissing) break;
    }
    return error;
  }

  const std::string& Name() const { return name_; }
  platform::FileHandle File() const { return file_; }
  platform::Error Close() {
    const platform::Error error = system_.Close(file_);
    file_ = platform::kNoFile;
    return error;
  }
  /// It is the original now, and stays.
  void Keep() { name_.clear(); }

 private:
  platform::System& system_;
  platform::SaveFiles& files_;
  std::string name_;
  platform::FileHandle file_ = platform::kNoFile;
};

/// The text as delvox reads it, converted into records in large blocks.
class Conversion {
 public:
  Conversion(platform::System& system, NewFile& records) : system_(system), records_(records) {}

  /// Converts the text; raises EConvertError at the first line delvox
  /// refuses (line() is then that line), EInOutError when a read fails.
  /// Returns a refusal of a write, or none.
  platform::Error Run(SourceLineReader& reader) {
    // As delvox: the first line is read without an end test, so an empty
    // text is one empty line, which fails; only the low 32 bits of its value
    // start the total.
    auto record = static_cast<std::uint32_t>(ParseInteger64(reader.NextLine()));
    std::uint64_t total = record;
    if (platform::Error error = Put(record)) return error;
    while (!reader.AtEnd()) {
      ++line_;
      // Unsigned, so the sum wraps modulo 2^64 as two's complement does.
      total += static_cast<std::uint64_t>(ParseInteger64(reader.NextLine()));
      if (platform::Error error = Put(static_cast<std::uint32_t>(total))) return error;
    }
    return Flush();
  }

  std::uint64_t line() const { return line_; }

 private:
  platform::Error Put(std::uint32_t record) {
    EncodeRecord(record, records_buffer + fill_);
    fill_ += kRecordSize;
    return fill_ == kBlockSize ? Flush() : platform::Error{};
  }
  platform::Error Flush() {
    const platform::Error error = WriteAll(system_, records_.File(), records_buffer, fill_);
    fill_ = 0;
    return error;
  }

  platform::System& system_;
  NewFile& records_;
  std::size_t fill_ = 0;
  std::uint64_t line_ = 1;
};

}  // namespace

SaveResult SaveText(platform::System& system, platform::SaveFiles& files, const Original& original,
                    const std::string& text) {
  using Outcome = SaveResult::Outcome;
  SaveResult result;
  const platform::OpenResult source = system.OpenForReading(text, platform::ReadSharing::kReadersAndWriters);
  if (source.error) {
    result.failure = Said(system, text, source.error);
    return result;
  }
  NewFile records(system, files);
  if (const platform::Error error = records.Create(original)) {
    system.Close(source.file);
    result.failure = Said(system, original.file + ".delvox-edit", error);
    return result;
  }
  // The mode first: a file that must not be read by others never is.
  if (original.status.type == platform::FileType::kRegular) {
    if (const platform::Error error = files.CopyModeAndOwner(records.File(), original.status)) {
      system.Close(source.file);
      result.failure = Said(system, records.Name(), error);
      return result;
    }
  }
  {
    SourceLineReader reader(system, source_buffer, sizeof source_buffer);
    reader.ReadFrom(source.file);
    Conversion conversion(system, records);
    try {
      if (const platform::Error error = conversion.Run(reader)) result.failure = Said(system, records.Name(), error);
    } catch (const EConvertError&) {
      result.outcome = Outcome::kRefused;
      result.refused_line = conversion.line();
    } catch (const EInOutError& failure) {
      result.failure = Said(system, text, failure.SystemError());
    } catch (const EOutOfMemory&) {
      result.failure = text + ": a line too long for the memory";
    }
  }
  system.Close(source.file);
  if (result.outcome == Outcome::kRefused || !result.failure.empty()) return result;

  if (const platform::Error error = files.FlushToDisk(records.File())) {
    result.failure = Said(system, records.Name(), error);
    return result;
  }
  if (const platform::Error error = records.Close()) {
    result.failure = Said(system, records.Name(), error);
    return result;
  }

  // Nothing overwrites what someone else saved meanwhile.
  const platform::StatusResult now = files.StatusOf(original.file);
  if (now.error) {
    result.failure = Said(system, original.name, now.error);
    return result;
  }
  if (!SameFile(now.status, original.status)) {
    result.outcome = Outcome::kRecordsChanged;
    return result;
  }
  if (original.status.type == platform::FileType::kRegular) {
    Fingerprint bytes;
    if (!FingerprintOf(system, original.file, bytes).empty()) {
      result.failure = original.name + ": cannot be read again to see that nobody changed it";
      return result;
    }
    if (!(bytes == original.bytes)) {
      result.outcome = Outcome::kRecordsChanged;
      return result;
    }
  }

  if (const platform::Error error = files.Replace(records.Name(), original.file)) {
    result.failure = Said(system, original.name, error);
    return result;
  }
  records.Keep();
  if (const platform::Error error = files.FlushFolder(original.folder)) {
    result.outcome = Outcome::kNotFlushed;
    result.failure = Said(system, original.folder, error);
    return result;
  }
  result.outcome = Outcome::kSaved;
  return result;
}

}  // namespace delvox::edit
