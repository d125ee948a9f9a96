// The in-memory system: files in a map, every call counted, faults planned by
// call number.
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "error_codes.h"
#include "hex_digits.h"
#include "record_format.h"
#include "tool/run_tool.h"
#include "visible_bytes.h"

namespace delvox::test {

namespace {
// Refusals that only POSIX numbers (kErrnoBase + errno).
constexpr int kErrnoExists = platform::kErrnoBase + 17;
constexpr int kErrnoLoop = platform::kErrnoBase + 40;

/// A refusal with that code; the fake has no other number for it.
platform::Error Refusal(int code) { return {code, code}; }
}  // namespace

// Call numbers start at 1, since each call is pushed before lookup: the third counted call matches
// planned key 3. The planned action runs first, so it can change what this very call then sees.
// The interruption plan comes next, and only then the fault plan. A fault with code 0 is not a
// refusal: Read and Write use its count as a cap on the bytes moved.
std::optional<FakeSystem::Fault> FakeSystem::Count(Call call, bool waits) {
  calls.push_back(call);
  if (auto act = before_.find(calls.size()); act != before_.end()) act->second(*this);
  if (auto interrupt = interrupts_.find(calls.size()); interrupt != interrupts_.end()) {
    // Before interruptions are caught, the signal would end the process
    // where it stands, with nothing put right: no test may plan one there.
    if (!catching_) throw std::logic_error("an interruption before the program catches them");
    // Only the first interruption is kept; later planned ones at other calls do not replace its
    // signal.
    if (interruption_ == 0) interruption_ = interrupt->second;
    // A planned interruption at a call that does not wait is only noted, and that call goes on to
    // the fault lookup.
    if (waits) return Fault{kInterruptedCall, 0};
  }
  // One noted before ends any wait at once.
  if (waits && interruption_ != 0) return Fault{kInterruptedCall, 0};
  auto fault = faults_.find(calls.size());
  if (fault == faults_.end()) return std::nullopt;
  return fault->second;
}

// Counted as a waiting call, so a noted interruption makes this open fail with kInterruptedCall.
// Opening with kReadersOnly marks the handle so that CreateAlways on the same name is refused
// while it stays open.
platform::OpenResult FakeSystem::OpenForReading(const std::string& name, platform::ReadSharing sharing) {
  if (auto fault = Count(Call::kOpenForReading, true); fault && fault->code != 0)
    return {platform::kNoFile, Refusal(fault->code)};
  if (!files.contains(name)) return {platform::kNoFile, Refusal(kFileNotFound)};
  // Handles come from a counter that only grows, so a closed handle's number is not handed out
  // again by this FakeSystem.
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, sharing == platform::ReadSharing::kReadersOnly};
  return {handle, {}};
}

platform::OpenResult FakeSystem::CreateAlways(const std::string& name) {
  if (auto fault = Count(Call::kCreateAlways); fault && fault->code != 0)
    return {platform::kNoFile, Refusal(fault->code)};
  // Any open readers-only handle on the name blocks the create with kSharingViolation; otherwise
  // the content is emptied in place, or made empty if absent.
  for (const auto& [handle, open] : handles_) {
    if (open.readers_only && open.name == name) return {platform::kNoFile, Refusal(kSharingViolation)};
  }
  files[name].clear();
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, false};
  return {handle, {}};
}

platform::TransferResult FakeSystem::Read(platform::FileHandle file, void* buffer, std::size_t size) {
  // Only reads of standard input and the terminal count as waits, so interruptions can end only
  // those reads.
  auto fault = Count(Call::kRead, file == kStandardInput || file == kTerminal);
  if (fault && fault->code != 0) return {0, Refusal(fault->code)};
  if (file == kTerminal) {
    // Terminal reads ignore read_chunk and stop at what is left of typed. For example, with typed
    // "yes\n" unread, size 100 and a fault count of 1, one byte is returned.
    const std::size_t count = std::min({size, typed.size() - typed_position_, fault ? fault->count : size});
    std::memcpy(buffer, typed.data() + typed_position_, count);
    typed_position_ += count;
    return {count, {}};
  }
  if (file == kStandardInput) {
    // Standard input is cut at read_chunk as well. For example, with read_chunk 3 and in holding
    // "12\n34\n", the reads return "12\n", then "34\n", then 0 bytes at the end.
    const std::size_t count = std::min({size, read_chunk, in->size() - in_position_, fault ? fault->count : size});
    std::memcpy(buffer, in->data() + in_position_, count);
    in_position_ += count;
    return {count, {}};
  }
  Handle& handle = handles_.at(file);
  const std::string& content = files.at(handle.name);
  // The inner min keeps the remaining length from wrapping when another handle emptied the file
  // past this position: position 10 with 4 bytes of content gives 0 bytes.
  std::size_t count = std::min({size, read_chunk, content.size() - std::min(handle.position, content.size())});
  if (fault) count = std::min(count, fault->count);
  std::memcpy(buffer, content.data() + handle.position, count);
  handle.position += count;
  return {count, {}};
}

platform::TransferResult FakeSystem::Write(platform::FileHandle file, const void* data, std::size_t size) {
  auto fault = Count(Call::kWrite);
  if (fault && fault->code != 0) return {0, Refusal(fault->code)};
  // A code-0 fault makes a short write: size 8 with a count of 3 stores and reports 3 bytes,
  // leaving the rest to the caller.
  const std::size_t count = fault ? std::min(size, fault->count) : size;
  std::string bytes(static_cast<const char*>(data), count);
  if (file == kStandardOutput) {
    out += bytes;
    // Each write is also kept whole, so tests can check how standard output was split into writes.
    out_writes.push_back(bytes);
  } else if (file == kTerminal) {
    tty += bytes;
  } else if (file == kStandardError) {
    err += bytes;
  } else {
    Handle& handle = handles_.at(file);
    std::string& content = files.at(handle.name);
    // Overwrites count bytes at the handle's position and extends the content where it runs past
    // the end.
    content.replace(handle.position, count, bytes);
    handle.position += count;
    // Every write takes a new tick of the shared clock for both times, so later writes always
    // compare newer.
    meta[handle.name].modified = meta[handle.name].changed = ++clock_;
  }
  return {count, {}};
}

platform::Error FakeSystem::Close(platform::FileHandle file) {
  auto fault = Count(Call::kClose);
  handles_.erase(file);  // gone even when the close is refused, as on a real system
  // A lock dies with its holder's handle; the file stays, a leftover. A file
  // that another session made at the name meanwhile stays held by it.
  if (auto lock = lock_handles_.find(file); lock != lock_handles_.end()) {
    const std::string& name = lock->second;
    // Example: a session locks "x" when it has file number 5; "x" is removed, and another session
    // makes a new "x" numbered 9 and holds it. Closing the first handle sees 9 differ from 5 and
    // leaves the second hold in place.
    if (!files.contains(name) || meta[name].number == file_numbers_[file]) held_locks.erase(name);
    lock_handles_.erase(lock);
  }
  file_numbers_.erase(file);
  // A file that never got a name goes with its handle.
  std::erase_if(unnamed_, [&](const std::string& name) {
    const bool open =
        std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) { return h.second.name == name; });
    if (!open) {
      files.erase(name);
      meta.erase(name);
    }
    return !open;
  });
  // The refusal is reported only after all the bookkeeping, so a refused close still frees the
  // handle and its lock.
  return fault && fault->code != 0 ? Refusal(fault->code) : platform::Error{};
}

// Neither counted nor open to planned faults.
std::optional<std::string> FakeSystem::Environment(const std::string& name) {
  auto value = environment.find(name);
  if (value == environment.end()) return std::nullopt;
  return value->second;
}

namespace {
/// Where a name leads, symbolic links followed; nothing for a loop.
std::optional<std::string> Follow(const std::map<std::string, std::string>& links, const std::string& name) {
  // Relative link targets are resolved against the folder of the link's own name: "d/a" pointing
  // to "b" leads to "d/b". A target starting with '/' replaces the whole name. At most 40 links
  // are followed; a 41st link, as a cycle always gives, yields nothing.
  std::string target = name;
  for (int depth = 0; links.contains(target); ++depth) {
    if (depth == 40) return std::nullopt;
    const std::string& next = links.at(target);
    const std::size_t slash = target.rfind('/');
    target = next[0] == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
  }
  return target;
}

std::string FolderOfName(const std::string& name) {
  // "d/e/f" gives "d/e", and a name with no slash gives ".".
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash);
}
}  // namespace

// A planned fault wins over everything; a link loop is refused with kErrnoLoop. Folders and "."
// report a directory with mode 0755 and 2 links. A name that is not a file returns a
// value-initialised result with no refusal.
platform::StatusResult FakeSystem::StatusOf(const std::string& name) {
  if (auto fault = Count(Call::kStatusOf); fault && fault->code != 0) return {{}, Refusal(fault->code)};
  const std::optional<std::string> followed = Follow(symbolic_links, name);
  if (!followed) return {{}, Refusal(kErrnoLoop)};
  const std::string& target = *followed;
  platform::FileStatus status;
  if (folders.contains(target) || target == ".") {
    status.type = platform::FileType::kDirectory;
    status.mode = 0755;
    status.links = 2;
    return {status, {}};
  }
  if (!files.contains(target)) return {};
  const FileMeta& file = meta[target];
  status.type = file.not_regular ? platform::FileType::kOther : platform::FileType::kRegular;
  status.size = files.at(target).size();
  status.modified = file.modified;
  status.changed = file.changed;
  status.device = file.device;
  status.file_number = file.number;
  // Whether the name is a mount point is reported only through the mount_points set, as 1 or 0.
  status.mount = mount_points.contains(target) ? 1 : 0;
  status.mode = file.mode;
  status.owner = file.owner;
  status.group = file.group;
  status.links = file.links;
  return {status, {}};
}

platform::NameResult FakeSystem::FinalName(const std::string& name) {
  // On a fault or a loop, the name given is returned unchanged, together with the refusal.
  if (auto fault = Count(Call::kFinalName); fault && fault->code != 0) return {name, Refusal(fault->code)};
  const std::optional<std::string> followed = Follow(symbolic_links, name);
  if (!followed) return {name, Refusal(kErrnoLoop)};
  return {*followed, {}};
}

platform::WriteAccess FakeSystem::MayWrite(const std::string& name) {
  if (auto fault = Count(Call::kMayWrite); fault && fault->code != 0) return {false, Refusal(fault->code)};
  const std::optional<std::string> followed = Follow(symbolic_links, name);
  if (!followed || !files.contains(*followed)) return {false, Refusal(kFileNotFound)};
  // A per-name planned refusal from unwritable is checked after the link is followed, so it keys
  // on the target's name.
  if (auto refusal = unwritable.find(*followed); refusal != unwritable.end()) return {false, Refusal(refusal->second)};
  const FileMeta& file = meta[*followed];
  // For root the flag is set only when no write bit is set at all; otherwise only the bit for the
  // user's class counts. Example: mode 0640 owned by 1000 gives 0640 & 0200 nonzero, so false;
  // with another owner and a group the user is not in, 0002 is tested, so true.
  if (root) return {(file.mode & 0222) == 0, {}};
  const std::uint32_t bits = file.owner == 1000 ? 0200u : member_of.contains(file.group) ? 0020u : 0002u;
  return {(file.mode & bits) == 0, {}};
}

FakeSystem::FileMeta FakeSystem::NewMeta(std::uint32_t mode) {
  FileMeta file;
  // The umask clears bits from the asked mode: 0666 with umask 022 gives 0644.
  file.mode = mode & ~umask;
  file.owner = root ? 0u : 1000u;
  file.group = root ? 0u : 1000u;
  file.modified = file.changed = ++clock_;
  // Each new file takes a fresh number; Names, Remove, Publish and Close compare these to tell
  // whether a name still holds the same file.
  file.number = next_number_++;
  return file;
}

// Works on the open handle, with no links followed. A file with no name reports 0 links, and one
// whose name is gone reports size 0.
platform::StatusResult FakeSystem::StatusOfOpen(platform::FileHandle file) {
  if (auto fault = Count(Call::kStatusOfOpen); fault && fault->code != 0) return {{}, Refusal(fault->code)};
  const Handle& handle = handles_.at(file);
  const FileMeta& file_meta = meta[handle.name];
  platform::FileStatus status;
  status.type = file_meta.not_regular ? platform::FileType::kOther : platform::FileType::kRegular;
  status.size = files.contains(handle.name) ? files.at(handle.name).size() : 0;
  status.modified = file_meta.modified;
  status.changed = file_meta.changed;
  status.device = file_meta.device;
  status.file_number = file_meta.number;
  status.mode = file_meta.mode;
  status.owner = file_meta.owner;
  status.group = file_meta.group;
  status.links = unnamed_.contains(handle.name) ? 0 : file_meta.links;
  return {status, {}};
}

platform::LockResult FakeSystem::TakeLock(const std::string& name) {
  if (auto fault = Count(Call::kTakeLock); fault && fault->code != 0) {
    return {platform::kNoFile, Refusal(fault->code), false, false};
  }
  // Whether a live session holds it is asked first, whatever it is.
  if (held_locks.contains(name)) return {platform::kNoFile, {}, true, false};
  const auto in_the_way = [](platform::InTheWay way) {
    return platform::LockResult{platform::kNoFile, {}, false, false, way};
  };
  if (symbolic_links.contains(name)) return in_the_way(platform::InTheWay::kLink);
  if (folders.contains(name) || (files.contains(name) && meta[name].not_regular)) {
    return in_the_way(platform::InTheWay::kNotAFile);
  }
  const bool leftover = files.contains(name);
  if (leftover) {
    // Only what a session of this user that ended leaves is taken over, as
    // a new file.
    const FileMeta& file = meta[name];
    // A leftover is taken over only with one link, owned by the current user, and empty; each
    // other case names what is in the way.
    if (file.links != 1) return in_the_way(platform::InTheWay::kOtherNames);
    if (file.owner != (root ? 0u : 1000u)) return in_the_way(platform::InTheWay::kOtherOwner);
    if (!files.at(name).empty()) return in_the_way(platform::InTheWay::kNotEmpty);
  }
  // Checked after the leftover tests, so a leftover in the way in a closed folder reports that
  // rather than an access refusal.
  if (closed_folders.contains(FolderOfName(name))) return {platform::kNoFile, Refusal(kFileAccessDenied), false, false};
  files[name].clear();
  meta[name] = NewMeta(0644);
  held_locks.insert(name);
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, false};
  // Recording the lock handle and the file's number lets Close release the hold only while the
  // name is still this file.
  lock_handles_[handle] = name;
  file_numbers_[handle] = meta[name].number;
  // The last field tells whether an ended session's file was taken over.
  return {handle, {}, false, leftover};
}

platform::NewFileResult FakeSystem::CreateBeside(const std::string& folder, std::uint32_t mode) {
  if (auto fault = Count(Call::kCreateBeside); fault && fault->code != 0)
    return {platform::kNoFile, {}, Refusal(fault->code)};
  if (closed_folders.contains(folder)) return {platform::kNoFile, {}, Refusal(kFileAccessDenied)};
  // Names are made from a counter: ".delvox-edit-" and the next number, joined to the folder.
  const std::string fresh = platform::JoinPath(folder, ".delvox-edit-" + std::to_string(next_fresh_++));
  // With unnamed_files set, the stored name gets a prefix, no name is returned, and the file lasts
  // only until Publish names it or its last handle closes.
  const std::string name = unnamed_files ? "(unnamed)" + fresh : fresh;
  if (unnamed_files) unnamed_.insert(name);
  files[name].clear();
  meta[name] = NewMeta(mode);
  const platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, false};
  file_numbers_[handle] = meta[name].number;
  return {handle, unnamed_files ? std::string() : name, {}};
}

// Counted, but planned faults are ignored. True only when the name is a real file, not a link, and
// its number matches the number recorded for this handle. Only TakeLock and CreateBeside record
// numbers.
bool FakeSystem::Names(const std::string& name, platform::FileHandle file) {
  Count(Call::kNames);
  const auto number = file_numbers_.find(file);
  return files.contains(name) && !symbolic_links.contains(name) && number != file_numbers_.end() &&
         meta[name].number == number->second;
}

platform::OpenResult FakeSystem::CreateNew(const std::string& name, std::uint32_t mode) {
  if (auto fault = Count(Call::kCreateNew); fault && fault->code != 0) return {platform::kNoFile, Refusal(fault->code)};
  // Anything already at the name, whether file, folder or link, is refused with kErrnoExists.
  if (files.contains(name) || folders.contains(name) || symbolic_links.contains(name)) {
    return {platform::kNoFile, Refusal(kErrnoExists)};
  }
  if (closed_folders.contains(FolderOfName(name))) return {platform::kNoFile, Refusal(kFileAccessDenied)};
  files[name].clear();
  meta[name] = NewMeta(mode);
  platform::FileHandle handle = next_handle_++;
  // No number is recorded for this handle, so Names and Remove never match it, and Publish matches
  // it only with an empty name.
  handles_[handle] = {name, 0, false};
  return {handle, {}};
}

platform::Error FakeSystem::Empty(platform::FileHandle file) {
  if (auto fault = Count(Call::kEmpty); fault && fault->code != 0) return Refusal(fault->code);
  Handle& handle = handles_.at(file);
  files.at(handle.name).clear();
  // Only this handle's position is reset; other handles keep theirs, and Read then returns 0 bytes
  // for them.
  handle.position = 0;
  meta[handle.name].modified = meta[handle.name].changed = ++clock_;
  return {};
}

platform::Error FakeSystem::CopyAttributes(platform::FileHandle file, const std::string& from_name,
                                           const platform::FileStatus& from) {
  if (auto fault = Count(Call::kCopyAttributes); fault && fault->code != 0) return Refusal(fault->code);
  FileMeta& copy = meta[handles_.at(file).name];
  // Ownership is copied only for root; the group only for root or a group the user belongs to. The
  // mode is always copied.
  if (root) copy.owner = from.owner;
  if (root || member_of.contains(from.group)) copy.group = from.group;
  copy.mode = from.mode;
  copy.changed = ++clock_;
  const std::map<std::string, std::string>& wanted = meta[from_name].attributes;
  for (const auto& [attribute, value] : wanted) {
    // A refused attribute ends the call after owner, group and mode have already changed, with
    // none of the attributes copied.
    if (refused_attributes.contains(attribute)) return Refusal(kFileAccessDenied);
  }
  copy.attributes = wanted;
  return {};
}

platform::Error FakeSystem::FlushToDisk(platform::FileHandle) {
  if (auto fault = Count(Call::kFlushToDisk); fault && fault->code != 0) return Refusal(fault->code);
  return {};
}

platform::Error FakeSystem::Publish(platform::FileHandle file, const std::string& name, const std::string& to) {
  if (auto fault = Count(Call::kPublish); fault && fault->code != 0) return Refusal(fault->code);
  // An empty name moves the handle's own file, which is how an unnamed file gets its name. A given
  // name must still be this handle's file by number.
  const std::string from = name.empty() ? handles_.at(file).name : name;
  // The look right before the move, which the real systems make within.
  const auto number = file_numbers_.find(file);
  if (!name.empty() &&
      (!files.contains(name) || number == file_numbers_.end() || meta[name].number != number->second)) {
    return Refusal(kFileNotFound);
  }
  if (mount_points.contains(to)) return Refusal(platform::kErrnoBase + 16);  // EBUSY
  // Moving replaces whatever was at the target, content and metadata alike.
  files[to] = std::move(files.at(from));
  files.erase(from);
  meta[to] = meta[from];
  meta.erase(from);
  // A published file has a name, so Close no longer removes it.
  unnamed_.erase(from);
  // Every handle open on the old name follows the file to the new one.
  for (auto& [handle, open] : handles_) {
    if (open.name == from) open.name = to;
  }
  return {};
}

platform::Error FakeSystem::Remove(platform::FileHandle file, const std::string& name) {
  if (auto fault = Count(Call::kRemove); fault && fault->code != 0) return Refusal(fault->code);
  // Only while the name is still the file held.
  const auto number = file_numbers_.find(file);
  // If the name no longer holds this handle's file, nothing is removed and no refusal is returned.
  if (!files.contains(name) || number == file_numbers_.end() || meta[name].number != number->second) return {};
  files.erase(name);
  meta.erase(name);
  // Removing the file also ends its hold, so a later TakeLock on the name is not reported as held.
  held_locks.erase(name);
  return {};
}

platform::Error FakeSystem::FlushFolder(const std::string&) {
  if (auto fault = Count(Call::kFlushFolder); fault && fault->code != 0) return Refusal(fault->code);
  return {};
}

platform::NameResult FakeSystem::MakePrivateFolder(const std::string& prefix) {
  if (auto fault = Count(Call::kMakePrivateFolder); fault && fault->code != 0) return {{}, Refusal(fault->code)};
  // Folders are named "/tmp/", then the prefix, then a counter, so each call gives a new name.
  std::string name = "/tmp/" + prefix + std::to_string(next_folder_++);
  folders.insert(name);
  return {name, {}};
}

platform::Error FakeSystem::RemoveFolder(const std::string& name) {
  if (auto fault = Count(Call::kRemoveFolder); fault && fault->code != 0) return Refusal(fault->code);
  if (folders.erase(name) == 0) return Refusal(kFileNotFound);
  // Removes only files under the folder: for "/tmp/a", "/tmp/a/x" goes but "/tmp/ab" stays,
  // because the next character must be a path separator.
  std::erase_if(files, [&](const auto& file) {
    return file.first.size() > name.size() && file.first.starts_with(name) &&
           platform::PathSeparators().find(file.first[name.size()]) != std::string_view::npos;
  });
  return {};
}

platform::ProgramRun FakeSystem::RunAndWait(const std::vector<std::string>& words) {
  if (auto fault = Count(Call::kRunAndWait); fault && fault->code != 0) {
    return {Refusal(fault->code), platform::ProgramRun::Ending::kExit, 0};
  }
  // An interruption during the wait is passed on to the editor, which ends
  // by it (after whatever it did).
  const int passed_on = interrupts_.contains(calls.size()) ? interruption_ : 0;
  runs.push_back(words);
  platform::ProgramRun result{};
  if (run) result = run(*this, words);
  // A run that reports an error keeps that result; otherwise a passed-on interruption turns it
  // into an ending by that signal.
  if (passed_on != 0 && !result.error) result = {{}, platform::ProgramRun::Ending::kSignal, passed_on};
  return result;
}

platform::OpenResult FakeSystem::OpenText(const std::string& name) {
  return OpenForReading(name, platform::ReadSharing::kReadersAndWriters);
}

// Read already treats standard input and the terminal as waits, so the same counting applies.
platform::TransferResult FakeSystem::WaitAndRead(platform::FileHandle file, void* buffer, std::size_t size) {
  return Read(file, buffer, size);
}

platform::Terminal FakeSystem::OpenTerminal() {
  // With no terminal planned, the result is empty; otherwise both of its ends are kTerminal.
  if (auto fault = Count(Call::kOpenTerminal); (fault && fault->code != 0) || !terminal) return {};
  return {kTerminal, kTerminal};
}

// Not counted: the types come only from the two planned fields.
platform::DeviceType FakeSystem::DeviceTypeOf(platform::FileHandle file) {
  if (file == kStandardOutput) return standard_output_type;
  if (file == kStandardError) return standard_error_type;
  return platform::DeviceType::kOther;
}

platform::StandardStreams FakeSystem::StandardStreamsLeadingTo(platform::FileHandle file) {
  std::string name;
  if (file == kStandardInput && in) name = standard_input_file;
  // An open file handle's name overrides the one given for standard input.
  if (auto handle = handles_.find(file); handle != handles_.end()) name = handle->second.name;
  return StandardStreamsLeadingTo(name);
}

platform::StandardStreams FakeSystem::StandardStreamsLeadingTo(const std::string& name) {
  if (name.empty()) return {};
  // Standard output matches only while has_standard_output is set; an empty name never matches.
  return {has_standard_output && name == standard_output_file, name == standard_error_file};
}

TempDir::TempDir() {
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // Up to 100 random names are tried; create_directory returns false for a name that already
  // exists, so a clash only leads to another try.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "delvox-test-" << std::hex << random() << random();
    path_ = base / name.str();
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  if (kept_) return;
  // Errors from the removal are ignored, so a destructor never throws over a half-removed folder.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& name) {
  // A file that cannot be opened gives an empty string.
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Visible(const std::string& bytes) { return VisibleBytes(bytes); }

// Builds bytes the way record_format.h lays records out: {1, 256} gives 01 00 00 00 00 01 00 00.
std::string Records(std::initializer_list<std::uint32_t> records) {
  std::string bytes;
  for (std::uint32_t record : records) {
    unsigned char encoded[kRecordSize];
    EncodeRecord(record, encoded);
    bytes.append(reinterpret_cast<const char*>(encoded), kRecordSize);
  }
  return bytes;
}

std::string VersionText(std::string_view program) { return std::string(program) + std::string(tool::kVersionLines); }

namespace {
bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

// Drops every character that is not an ASCII letter or digit, and capitalises a lowercase letter
// that starts a word: "x-ray 2" gives "XRay2".
std::string NameOfWords(std::string_view words) {
  std::string name;
  bool word_start = true;
  for (char c : words) {
    if (!IsLetterOrDigit(c)) {
      word_start = true;
      continue;
    }
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name;
}

// Keeps runs of letters and digits and spells every other byte as a word, joined by '_'. For
// example, "12 a" gives "12", then "12_Sp", then "12_Sp_a". Other bytes become "Byte" followed by
// two hex digits from kHexDigits, high nibble first.
std::string NameOfText(std::string_view text) {
  std::string name;
  bool in_run = false;  // within a run of letters and digits
  for (char c : text) {
    if (IsLetterOrDigit(c)) {
      if (!in_run && !name.empty()) name += '_';
      name += c;
      in_run = true;
      continue;
    }
    if (!name.empty()) name += '_';
    in_run = false;
    switch (c) {
      case ' ':
        name += "Sp";
        break;
      case '-':
        name += "Minus";
        break;
      case '+':
        name += "Plus";
        break;
      case '$':
        name += "Dollar";
        break;
      case '.':
        name += "Dot";
        break;
      case '\t':
        name += "Tab";
        break;
      case '\r':
        name += "Cr";
        break;
      case '\n':
        name += "Lf";
        break;
      case '\0':
        name += "Nul";
        break;
      case '\x1A':
        name += "CtrlZ";
        break;
      default:
        name += "Byte";
        name += kHexDigits[static_cast<unsigned char>(c) >> 4];
        name += kHexDigits[static_cast<unsigned char>(c) & 15];
    }
  }
  // An empty text, which adds nothing to the name, is called "Empty".
  return name.empty() ? "Empty" : name;
}

std::string Native(std::string_view text) {
  std::string lines;
  // Each '\n' becomes the platform's native line end; every other byte is kept as it is.
  for (char c : text) lines += c == '\n' ? std::string(platform::NativeLineEnd()) : std::string(1, c);
  return lines;
}

// A fresh FakeSystem is used, so no planned state affects the words; the second number is 0.
std::string ErrorWords(int code) { return FakeSystem().ErrorText(platform::Error{code, 0}); }

}  // namespace delvox::test
