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
constexpr int kErrnoNotEmpty = platform::kErrnoBase + 39;
constexpr int kErrnoLoop = platform::kErrnoBase + 40;

/// A refusal with that code; the fake has no other number for it.
platform::Error Refusal(int code) { return {code, code}; }
}  // namespace

std::optional<FakeSystem::Fault> FakeSystem::Count(Call call) {
  calls.push_back(call);
  auto fault = faults_.find(calls.size());
  if (fault == faults_.end()) return std::nullopt;
  return fault->second;
}

platform::OpenResult FakeSystem::OpenForReading(const std::string& name, platform::ReadSharing sharing) {
  if (auto fault = Count(Call::kOpenForReading); fault && fault->code != 0)
    return {platform::kNoFile, Refusal(fault->code)};
  if (!files.contains(name)) return {platform::kNoFile, Refusal(kFileNotFound)};
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, sharing == platform::ReadSharing::kReadersOnly};
  return {handle, {}};
}

platform::OpenResult FakeSystem::CreateAlways(const std::string& name) {
  if (auto fault = Count(Call::kCreateAlways); fault && fault->code != 0)
    return {platform::kNoFile, Refusal(fault->code)};
  for (const auto& [handle, open] : handles_) {
    if (open.readers_only && open.name == name) return {platform::kNoFile, Refusal(kSharingViolation)};
  }
  files[name].clear();
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, false};
  return {handle, {}};
}

platform::TransferResult FakeSystem::Read(platform::FileHandle file, void* buffer, std::size_t size) {
  auto fault = Count(Call::kRead);
  if (fault && fault->code != 0) return {0, Refusal(fault->code)};
  if (file == kStandardInput) {
    const std::size_t count = std::min({size, read_chunk, in->size() - in_position_, fault ? fault->count : size});
    std::memcpy(buffer, in->data() + in_position_, count);
    in_position_ += count;
    return {count, {}};
  }
  Handle& handle = handles_.at(file);
  const std::string& content = files.at(handle.name);
  std::size_t count = std::min({size, read_chunk, content.size() - std::min(handle.position, content.size())});
  if (fault) count = std::min(count, fault->count);
  std::memcpy(buffer, content.data() + handle.position, count);
  handle.position += count;
  return {count, {}};
}

platform::TransferResult FakeSystem::Write(platform::FileHandle file, const void* data, std::size_t size) {
  auto fault = Count(Call::kWrite);
  if (fault && fault->code != 0) return {0, Refusal(fault->code)};
  const std::size_t count = fault ? std::min(size, fault->count) : size;
  std::string bytes(static_cast<const char*>(data), count);
  if (file == kStandardOutput) {
    out += bytes;
    out_writes.push_back(bytes);
  } else if (file == kStandardError) {
    err += bytes;
  } else {
    Handle& handle = handles_.at(file);
    std::string& content = files.at(handle.name);
    content.replace(handle.position, count, bytes);
    handle.position += count;
    meta[handle.name].modified = ++clock_;
  }
  return {count, {}};
}

platform::Error FakeSystem::Close(platform::FileHandle file) {
  auto fault = Count(Call::kClose);
  handles_.erase(file);  // gone even when the close is refused, as on a real system
  return fault && fault->code != 0 ? Refusal(fault->code) : platform::Error{};
}

platform::StatusResult FakeSystem::StatusOf(const std::string& name) {
  if (auto fault = Count(Call::kStatusOf); fault && fault->code != 0) return {{}, Refusal(fault->code)};
  std::string target = name;
  for (int depth = 0; symbolic_links.contains(target); ++depth) {
    if (depth == 40) return {{}, Refusal(kErrnoLoop)};
    const std::string& next = symbolic_links.at(target);
    const std::size_t slash = target.rfind('/');
    target = next[0] == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
  }
  platform::FileStatus status;
  if (folders.contains(target)) {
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
  status.file_number = file.number;
  status.mode = file.mode;
  status.owner = file.owner;
  status.group = file.group;
  status.links = file.links;
  return {status, {}};
}

platform::NameResult FakeSystem::FinalName(const std::string& name) {
  if (auto fault = Count(Call::kFinalName); fault && fault->code != 0) return {name, Refusal(fault->code)};
  std::string target = name;
  for (int depth = 0; symbolic_links.contains(target); ++depth) {
    if (depth == 40) return {target, Refusal(kErrnoLoop)};
    const std::string& next = symbolic_links.at(target);
    const std::size_t slash = target.rfind('/');
    target = next[0] == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
  }
  return {target, {}};
}

bool FakeSystem::MayCreateIn(const std::string& folder) {
  if (auto fault = Count(Call::kMayCreateIn); fault && fault->code != 0) return false;
  return !closed_folders.contains(folder);
}

platform::OpenResult FakeSystem::CreateNew(const std::string& name, std::uint32_t mode) {
  if (auto fault = Count(Call::kCreateNew); fault && fault->code != 0) return {platform::kNoFile, Refusal(fault->code)};
  if (files.contains(name) || folders.contains(name) || symbolic_links.contains(name)) {
    return {platform::kNoFile, Refusal(kErrnoExists)};
  }
  const std::size_t slash = name.rfind('/');
  if (closed_folders.contains(slash == std::string::npos ? "." : name.substr(0, slash))) {
    return {platform::kNoFile, Refusal(kFileAccessDenied)};
  }
  files[name].clear();
  meta[name] = FileMeta{mode & ~umask, root ? 0u : 1000u, root ? 0u : 1000u, 1, false, ++clock_, next_number_++};
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = {name, 0, false};
  return {handle, {}};
}

platform::Error FakeSystem::CopyModeAndOwner(platform::FileHandle file, const platform::FileStatus& from) {
  if (auto fault = Count(Call::kCopyModeAndOwner); fault && fault->code != 0) return Refusal(fault->code);
  FileMeta& copy = meta[handles_.at(file).name];
  copy.mode = from.mode;
  if (root) {
    copy.owner = from.owner;
    copy.group = from.group;
  }
  return {};
}

platform::Error FakeSystem::FlushToDisk(platform::FileHandle) {
  if (auto fault = Count(Call::kFlushToDisk); fault && fault->code != 0) return Refusal(fault->code);
  return {};
}

platform::Error FakeSystem::Replace(const std::string& from, const std::string& to) {
  if (auto fault = Count(Call::kReplace); fault && fault->code != 0) return Refusal(fault->code);
  if (!files.contains(from)) return Refusal(kFileNotFound);
  files[to] = std::move(files.at(from));
  files.erase(from);
  meta[to] = meta[from];
  meta.erase(from);
  return {};
}

platform::Error FakeSystem::Remove(const std::string& name) {
  if (auto fault = Count(Call::kRemove); fault && fault->code != 0) return Refusal(fault->code);
  if (files.erase(name) == 0) return Refusal(kFileNotFound);
  meta.erase(name);
  return {};
}

platform::Error FakeSystem::FlushFolder(const std::string&) {
  if (auto fault = Count(Call::kFlushFolder); fault && fault->code != 0) return Refusal(fault->code);
  return {};
}

std::optional<std::string> FakeSystem::Environment(const std::string& name) {
  auto value = environment.find(name);
  if (value == environment.end()) return std::nullopt;
  return value->second;
}

platform::NameResult FakeSystem::MakePrivateFolder(const std::string& prefix) {
  if (auto fault = Count(Call::kMakePrivateFolder); fault && fault->code != 0) return {{}, Refusal(fault->code)};
  std::string name = "/tmp/" + prefix + std::to_string(next_folder_++);
  folders.insert(name);
  return {name, {}};
}

platform::Error FakeSystem::RemoveFolder(const std::string& name) {
  if (auto fault = Count(Call::kRemoveFolder); fault && fault->code != 0) return Refusal(fault->code);
  const auto inside = files.lower_bound(name + "/");
  if (inside != files.end() && inside->first.starts_with(name + "/")) return Refusal(kErrnoNotEmpty);
  return folders.erase(name) == 0 ? Refusal(kFileNotFound) : platform::Error{};
}

platform::ProgramRun FakeSystem::RunAndWait(const std::vector<std::string>& words) {
  if (auto fault = Count(Call::kRunAndWait); fault && fault->code != 0) return {Refusal(fault->code), false, 0};
  runs.push_back(words);
  if (!run) return {{}, true, 0};
  return run(*this, words);
}

platform::DeviceType FakeSystem::DeviceTypeOf(platform::FileHandle file) {
  if (file == kStandardOutput) return standard_output_type;
  if (file == kStandardError) return standard_error_type;
  return platform::DeviceType::kOther;
}

platform::StandardStreams FakeSystem::StandardStreamsLeadingTo(platform::FileHandle file) {
  std::string name;
  if (file == kStandardInput && in) name = standard_input_file;
  if (auto handle = handles_.find(file); handle != handles_.end()) name = handle->second.name;
  return StandardStreamsLeadingTo(name);
}

platform::StandardStreams FakeSystem::StandardStreamsLeadingTo(const std::string& name) {
  if (name.empty()) return {};
  return {has_standard_output && name == standard_output_file, name == standard_error_file};
}

TempDir::TempDir() {
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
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
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Visible(const std::string& bytes) { return VisibleBytes(bytes); }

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
  return name.empty() ? "Empty" : name;
}

std::string Native(std::string_view text) {
  std::string lines;
  for (char c : text) lines += c == '\n' ? std::string(platform::NativeLineEnd()) : std::string(1, c);
  return lines;
}

std::string ErrorWords(int code) { return FakeSystem().ErrorText(platform::Error{code, 0}); }

}  // namespace delvox::test
