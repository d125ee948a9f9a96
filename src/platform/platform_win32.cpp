// The platform layer on Windows, its system: CreateFileA, ReadFile, WriteFile
// and the console calls, with exactly the access, sharing and creation rules
// that the programs' file model needs; the command line, the environment, the
// system's words for an error and the end of the process. Error codes are
// GetLastError's own, which the failure report's messages (error_codes.h) are
// keyed to. The save's calls are in platform_win32_save.cpp, the editing
// session's in platform_win32_session.cpp.
#include "platform/platform_win32.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
// After windows.h (platform_win32.h), which it needs.
#include <winternl.h>

#include "command_line.h"
#include "platform/file_identity.h"
#include "platform/platform.h"

namespace delvox::platform {
namespace win32 {

std::wstring Wide(const std::string& name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(name.size(), std::numeric_limits<int>::max()));
  const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), length);
  return wide;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

/// Past the component that starts at position, and past its separator if
/// one follows.
std::size_t PastComponent(std::string_view name, std::size_t position) {
  while (position < name.size() && !IsSeparator(name[position])) ++position;
  return position < name.size() ? position + 1 : position;
}

}  // namespace

std::size_t RootLength(std::string_view name) {
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    // \\?\ and \\.\: a drive (D:\), a volume (Volume{...}\) or UNC\server\share\.
    if (name.size() >= 4 && (name[2] == '?' || name[2] == '.') && IsSeparator(name[3])) {
      const std::string_view rest = name.substr(4);
      if (rest.size() >= 4 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' && (rest[2] | 0x20) == 'c' &&
          IsSeparator(rest[3])) {
        return PastComponent(name, PastComponent(name, 8));
      }
      return PastComponent(name, 4);
    }
    // \\server\share\; a share without a separator after it is no folder yet.
    const std::size_t server = PastComponent(name, 2);
    const std::size_t share = PastComponent(name, server);
    return share > server && IsSeparator(name[share - 1]) ? share : server;
  }
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) {
    return name.size() >= 3 && IsSeparator(name[2]) ? 3 : 2;
  }
  return !name.empty() && IsSeparator(name[0]) ? 1 : 0;
}

TransferResult ReadUnlessInterrupted(FileHandle file, void* buffer, std::size_t size) {
  const DWORD type = GetFileType(ToHandle(file));
  DWORD count = 0;
  BOOL read = FALSE;
  {
    // Said before the last look: an interruption noted from here on is
    // either seen by that look or meets the wait, which the handler then
    // cancels until the read has started and ended.
    const CancellableWait waiting(type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE);
    if (NotedInterruption() != 0) return {0, ErrorOf(ERROR_OPERATION_ABORTED)};
    SetLastError(ERROR_SUCCESS);
    read = ReadFile(ToHandle(file), buffer, ClampToDword(size), &count, nullptr);
  }
  if (!read) {
    const Error error = LastError();
    // A pipe whose writer has gone: the physical end of the text.
    if (error.number == ERROR_BROKEN_PIPE) return {0, {}};
    return {0, error};
  }
  // Ctrl-C ends a console's line read with nothing read, before the
  // handler that notes it has run on its own thread.
  if (count == 0 && type == FILE_TYPE_CHAR && GetLastError() == ERROR_OPERATION_ABORTED && AwaitInterruption()) {
    return {0, ErrorOf(ERROR_OPERATION_ABORTED)};
  }
  return {count, {}};
}

}  // namespace win32

namespace {

using win32::ClampToDword;
using win32::ErrorOf;
using win32::FromHandle;
using win32::LastError;
using win32::ToHandle;

// CharNextA in the ANSI code page (UTF-8 when the manifest's activeCodePage
// is honoured). The command line ends in a zero byte, so it may look ahead.
std::size_t NextAnsiChar(std::string_view line, std::size_t position) {
  const char* current = line.data() + position;
  return position + static_cast<std::size_t>(CharNextA(current) - current);
}

// A file's number and volume, as one way of asking gives them. A serial
// number of 0 is no answer: Wine gives it for a standard stream that it opened
// on a Unix file, and for a file on a file system that it does not know.
using IdentityWay = std::optional<FileFacts> (*)(HANDLE);

std::optional<std::uint64_t> KnownVolume(ULONGLONG serial) {
  return serial == 0 ? std::nullopt : std::optional<std::uint64_t>(serial);
}

std::optional<FileFacts> IdentityByHandleInformation(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  FileFacts facts;
  facts.index_low = (ULONGLONG{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  facts.volume = KnownVolume(information.dwVolumeSerialNumber);
  return facts;
}

std::optional<FileFacts> IdentityByIdInformation(HANDLE handle) {
  FILE_ID_INFO information{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &information, sizeof information)) return std::nullopt;
  FileFacts facts;
  std::memcpy(&facts.index_low, information.FileId.Identifier, sizeof facts.index_low);
  std::memcpy(&facts.index_high, information.FileId.Identifier + sizeof facts.index_low, sizeof facts.index_high);
  facts.volume = KnownVolume(information.VolumeSerialNumber);
  return facts;
}

// The native call under the other two, which answers on handles that they
// refuse: Wine's standard streams redirected to a file, for one.
std::optional<FileFacts> IdentityByInternalInformation(HANDLE handle) {
  IO_STATUS_BLOCK status{};
  FILE_INTERNAL_INFORMATION internal{};
  if (NtQueryInformationFile(handle, &status, &internal, sizeof internal, FileInternalInformation) != 0) {
    return std::nullopt;
  }
  FileFacts facts;
  facts.index_low = static_cast<ULONGLONG>(internal.IndexNumber.QuadPart);
  struct {
    FILE_FS_VOLUME_INFORMATION information;
    WCHAR label[MAX_PATH];
  } volume{};
  if (NtQueryVolumeInformationFile(handle, &status, &volume, sizeof volume, FileFsVolumeInformation) == 0) {
    facts.volume = KnownVolume(volume.information.VolumeSerialNumber);
  }
  return facts;
}

// What else the system tells where the volume is unknown: the size of the
// file system (Wine tells it even for its standard streams) and the name the
// file resolves to.
void AddWhatElseIsTold(HANDLE handle, FileFacts& facts) {
  IO_STATUS_BLOCK status{};
  FILE_FS_SIZE_INFORMATION size{};
  if (NtQueryVolumeInformationFile(handle, &status, &size, sizeof size, FileFsSizeInformation) == 0) {
    facts.volume_size = static_cast<std::uint64_t>(size.TotalAllocationUnits.QuadPart) * size.SectorsPerAllocationUnit *
                        size.BytesPerSector;
  }
  std::string path(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleA(handle, path.data(), ClampToDword(path.size()), VOLUME_NAME_DOS);
    if (length == 0) return;
    if (length < path.size()) {
      path.resize(length);
      facts.final_path = std::move(path);
      return;
    }
    path.resize(length);  // the size it needs, its zero byte included
  }
}

// Whether both handles lead to the same regular file or pipe. Each way of
// reading a file's number is tried on both in turn, and the first that
// answers for both gives the numbers to compare; only when none does are
// they taken as different files. When the numbers agree but what the system
// tells cannot decide, they are taken as one: a message then goes to the
// other stream, or a companion refuses, rather than write into the file.
bool SameFileOrPipe(FileHandle a, FileHandle b) {
  if (a == kNoFile || b == kNoFile) return false;
  const DWORD type = GetFileType(ToHandle(a));
  if ((type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) || GetFileType(ToHandle(b)) != type) return false;
  for (IdentityWay way : {IdentityByHandleInformation, IdentityByIdInformation, IdentityByInternalInformation}) {
    std::optional<FileFacts> first = way(ToHandle(a));
    std::optional<FileFacts> second = way(ToHandle(b));
    if (!first || !second) continue;
    if (first->index_high == second->index_high && first->index_low == second->index_low &&
        !(first->volume && second->volume)) {
      AddWhatElseIsTold(ToHandle(a), *first);
      AddWhatElseIsTold(ToHandle(b), *second);
    }
    return CompareFiles(*first, *second) != Sameness::kDifferent;
  }
  return false;
}

/// How many bytes a UTF-8 sequence that starts with this byte takes; 1 for a
/// byte that starts none (the console shows it as a replacement character).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// The length of bytes without a character cut at its end: a last sequence
/// that its lead byte says is longer than what follows it is held back.
std::size_t WholeCharacters(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if (IsContinuation(static_cast<char>(byte))) continue;
    return SequenceLength(byte) > back ? size - back : size;
  }
  return size;
}

/// Writes UTF-8 text to a console in its wide characters, in pieces cut
/// between characters; how many bytes went out before any refusal.
TransferResult WriteToConsole(HANDLE console, std::string_view text) {
  // Each byte gives at most one UTF-16 unit; a console write of more than
  // some tens of kilobytes fails on older Windows.
  constexpr std::size_t kPiece = 8 * 1024;
  wchar_t wide[kPiece];
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t piece = std::min(kPiece, text.size() - done);
    if (done + piece < text.size()) {
      const std::size_t whole = WholeCharacters(text.substr(done, piece));
      if (whole != 0) piece = whole;
    }
    // Without MB_ERR_INVALID_CHARS: a byte that is no UTF-8 shows as U+FFFD.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data() + done, static_cast<int>(piece), wide, static_cast<int>(kPiece));
    if (length <= 0) return {done, LastError()};
    for (DWORD written = 0, at = 0; at < static_cast<DWORD>(length); at += written) {
      if (!WriteConsoleW(console, wide + at, static_cast<DWORD>(length) - at, &written, nullptr) || written == 0) {
        const Error error = LastError();
        return {done, error ? error : ErrorOf(ERROR_WRITE_FAULT)};
      }
    }
    done += piece;
  }
  return {done, {}};
}

class Win32System final : public System {
 public:
  Win32System() {
    // A console program never shows a window: no "insert a disk" box for an
    // empty drive, no box when a file cannot be opened, and no crash dialog
    // (Windows Error Reporting) when something goes badly wrong.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  }

  std::vector<std::string> Arguments() override { return DivideCommandLine(GetCommandLineA(), NextAnsiChar); }

  OpenResult OpenForReading(const std::string& name, ReadSharing sharing) override {
    // Shared with readers only, the source: while it is open nobody, this
    // process included, may open it for writing under any of its names.
    // Shared with writers too, a file that is only looked at, such as a
    // record file that delvox is still writing.
    const DWORD share = sharing == ReadSharing::kReadersOnly ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return Open(name, GENERIC_READ, share, OPEN_EXISTING);
  }

  OpenResult CreateAlways(const std::string& name) override {
    // Write access conflicts with the open source text, so the system refuses
    // (ERROR_SHARING_VIOLATION) before CREATE_ALWAYS empties anything. Write
    // only: the program never reads its records, and read access would refuse
    // destinations that can only be written (CON, an inbound pipe, a file
    // whose access allows writing only).
    return Open(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  }

  TransferResult Read(FileHandle file, void* buffer, std::size_t size) override {
    // Once an editing session has noted an interruption, nothing more is
    // read: the session acts on it. A read that may wait for a person or
    // another program (a console, a pipe) comes back for one.
    if (win32::InterruptionsCaught()) [[unlikely]] {
      return win32::ReadUnlessInterrupted(file, buffer, size);
    }
    DWORD count = 0;
    if (!ReadFile(ToHandle(file), buffer, ClampToDword(size), &count, nullptr)) {
      const Error error = LastError();
      // A pipe whose writer has gone: the physical end of the text.
      if (error.number == ERROR_BROKEN_PIPE) return {0, {}};
      return {0, error};
    }
    return {count, {}};
  }

  TransferResult Write(FileHandle file, const void* data, std::size_t size) override {
    DWORD count = 0;
    if (!WriteFile(ToHandle(file), data, ClampToDword(size), &count, nullptr)) return {0, LastError()};
    return {count, {}};
  }

  TransferResult WriteText(FileHandle file, const void* data, std::size_t size) override {
    DWORD mode = 0;
    if (file == kNoFile || !GetConsoleMode(ToHandle(file), &mode)) return Write(file, data, size);
    // The console shows wide characters whatever its code page; its byte
    // calls would show UTF-8 as the code page's characters.
    std::string_view bytes(static_cast<const char*>(data), size);
    std::size_t taken = 0;
    if (const auto held = unfinished_.find(file); held != unfinished_.end()) {
      std::string& character = held->second;
      const std::size_t length = SequenceLength(static_cast<unsigned char>(character[0]));
      while (character.size() < length && taken < bytes.size() && IsContinuation(bytes[taken])) {
        character += bytes[taken++];
      }
      // Still cut, and nothing more to complete it with: held for the next call.
      if (character.size() < length && taken == bytes.size()) return {size, {}};
      // Whole, or never to be: what is there goes out.
      const TransferResult written = WriteToConsole(ToHandle(file), character);
      if (written.error) return {0, written.error};
      unfinished_.erase(held);
    }
    const std::size_t whole = taken + WholeCharacters(bytes.substr(taken));
    const TransferResult written = WriteToConsole(ToHandle(file), bytes.substr(taken, whole - taken));
    if (written.error) {
      if (taken + written.count == 0) return {0, written.error};
      return {taken + written.count, {}};
    }
    if (whole < bytes.size()) unfinished_[file] = std::string(bytes.substr(whole));
    return {size, {}};
  }

  Error Close(FileHandle file) override {
    if (!unfinished_.empty()) unfinished_.erase(file);
    return CloseHandle(ToHandle(file)) ? Error{} : LastError();
  }

  FileHandle StandardInput() override { return FromHandle(GetStdHandle(STD_INPUT_HANDLE)); }
  FileHandle StandardOutput() override { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }
  FileHandle StandardError() override { return FromHandle(GetStdHandle(STD_ERROR_HANDLE)); }

  DeviceType DeviceTypeOf(FileHandle file) override {
    if (file == kNoFile) return DeviceType::kUnknown;
    switch (GetFileType(ToHandle(file))) {
      case FILE_TYPE_CHAR:
        return DeviceType::kCharacter;
      case FILE_TYPE_UNKNOWN:
        return DeviceType::kUnknown;  // also the answer on failure
      default:
        return DeviceType::kOther;
    }
  }

  StandardStreams StandardStreamsLeadingTo(FileHandle file) override {
    return {SameFileOrPipe(file, StandardOutput()), SameFileOrPipe(file, StandardError())};
  }

  StandardStreams StandardStreamsLeadingTo(const std::string& name) override {
    // No access asked for: such an open conflicts with no other holder's
    // sharing, so the file can be looked at whoever holds it.
    HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const StandardStreams streams = StandardStreamsLeadingTo(FromHandle(handle));
    CloseHandle(handle);
    return streams;
  }

  std::string ErrorText(Error error) override {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error.number), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length != 0 ? std::string(text, length) : "error " + std::to_string(error.number);
    LocalFree(text);
    // The system's messages are sentences with a line end of their own; here
    // they go inside a message ("NAME: words; r.uns is unchanged"), without
    // either.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    if (!words.empty() && words.back() == '.') words.pop_back();
    return words;
  }

  bool IsBrokenPipe(Error error) override {
    return error.number == ERROR_NO_DATA || error.number == ERROR_BROKEN_PIPE ||
           error.number == ERROR_PIPE_NOT_CONNECTED;
  }

  std::optional<std::string> Environment(const std::string& name) override {
    std::string value(256, '\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), ClampToDword(value.size()));
      if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (length < value.size()) {
        value.resize(length);
        return value;
      }
      value.resize(length);  // the size it needs, its zero byte included
    }
  }

  std::string ProgramFileName() override {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string_view full(path, length);
    const std::size_t separator = full.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? full : full.substr(separator + 1));
  }

  std::uintptr_t OffsetInImage(const void* address) override {
    if (address == nullptr) return 0;
    // Linked statically, so every raising address lies in the program's image.
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
  }

  void ToConsoleCharset(std::string& text) override {
    // CharToOemA stops at the first zero byte, and the report may quote a line
    // holding one; the Buff variant converts every byte, and the same way.
    if (!text.empty()) CharToOemBuffA(text.data(), text.data(), ClampToDword(text.size()));
  }

 protected:
  void EndProcess(int status) override {
    // After an interruption, the session ends as a Windows program that
    // Ctrl-C ended does, so that cmd shows ^C and a script sees the
    // interruption, not just a status.
    const int interruption = win32::NotedInterruption();
    if (interruption != 0 && status == 128 + interruption) ::ExitProcess(STATUS_CONTROL_C_EXIT);
    ::ExitProcess(static_cast<UINT>(status));
  }

 private:
  static OpenResult Open(const std::string& name, DWORD access, DWORD share, DWORD creation) {
    HANDLE handle = CreateFileA(name.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {kNoFile, LastError()};
    return {FromHandle(handle), {}};
  }

  /// The start of a character that a console write cut at its end, by the
  /// console it went to, until the next write there completes it.
  std::map<FileHandle, std::string> unfinished_;
};

}  // namespace

std::string_view PathSeparators() { return "\\/"; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

std::string BaseNameOf(const std::string& name) {
  const std::size_t root = win32::RootLength(name);
  const std::size_t last = name.find_last_of(PathSeparators());
  return name.substr(last == std::string::npos || last < root ? root : last + 1);
}

std::string FolderOfName(const std::string& name) {
  // Up to the last separator, or the root with its own (C:\ for C:\r.uns,
  // \\?\D:\ for \\?\D:\r.uns), and D: for the drive-relative D:r.uns.
  const std::size_t root = win32::RootLength(name);
  const std::size_t last = name.find_last_of(PathSeparators());
  if (last == std::string::npos || last < root) return root == 0 ? std::string(".") : name.substr(0, root);
  return name.substr(0, std::max(last, root));
}

// cmd expands %NAME% and, with delayed expansion, !NAME! in a batch file's
// arguments even inside quotes, so an editor that is a .bat or .cmd file
// would open another name. Kept short: the folder of temporary files, the
// private folder and the name stay far below MAX_PATH, which many editors
// still cannot go past. The end is kept: it holds the extension that tells
// the editor the file's kind.
std::string EditableFileName(const std::string& name) {
  constexpr std::size_t kLongest = 64;
  std::size_t start = name.size() > kLongest ? name.size() - kLongest : 0;
  while (start < name.size() && IsContinuation(name[start])) ++start;  // not inside a character
  std::string editable = name.substr(start);
  for (char& c : editable) {
    if (c == '%' || c == '!') c = '_';
  }
  return editable;
}

std::string_view TemporaryFolderSetting() { return "TMP or TEMP"; }

CommandStyle NativeCommandStyle() { return CommandStyle::kWindows; }

System& StartRealSystem(int, char**) {
  // Windows hands the command line over whole (GetCommandLineA); argc and argv
  // are the C runtime's division of it, by other rules.
  static Win32System system;
  return system;
}

std::string_view NativeLineEnd() { return "\r\n"; }

}  // namespace delvox::platform
