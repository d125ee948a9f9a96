// The platform layer on Windows: CreateFileA, ReadFile, WriteFile and the
// console calls, with exactly the access, sharing and creation rules that the
// programs' file model needs. Error codes are GetLastError's own, which the
// failure report's messages (error_codes.h) are keyed to.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ for MinGW defines it already
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include "command_line.h"
#include "platform/file_identity.h"
#include "platform/platform.h"

namespace delvox::platform {
namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle FromHandle(HANDLE handle) {
  // A missing standard stream is NULL, a refused open INVALID_HANDLE_VALUE
  // (the same value as kNoFile); both are no file.
  return handle == nullptr ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

// The code that the failure report shows is the system's own number.
Error LastError() {
  const int number = static_cast<int>(GetLastError());
  return {number, number};
}

// One call moves at most a DWORD of bytes. A larger request comes back short,
// as a transfer may anywhere, and every caller goes on from a short one.
DWORD ClampToDword(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

// CharNextA in the ANSI code page (UTF-8 when the manifest's activeCodePage
// is honoured). The command line ends in a zero byte, so it may look ahead.
std::size_t NextAnsiChar(std::string_view line, std::size_t position) {
  const char* current = line.data() + position;
  return position + static_cast<std::size_t>(CharNextA(current) - current);
}

OpenResult Open(const std::string& name, DWORD access, DWORD share, DWORD creation,
                DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE handle = CreateFileA(name.c_str(), access, share, nullptr, creation, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {kNoFile, LastError()};
  return {FromHandle(handle), {}};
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

  Error Close(FileHandle file) override { return CloseHandle(ToHandle(file)) ? Error{} : LastError(); }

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
    // The system's messages end in a line end of their own.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return words;
  }

  bool IsBrokenPipe(Error error) override {
    return error.number == ERROR_NO_DATA || error.number == ERROR_BROKEN_PIPE ||
           error.number == ERROR_PIPE_NOT_CONNECTED;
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
  void EndProcess(int status) override { ::ExitProcess(static_cast<UINT>(status)); }
};

// A name that the system reports missing, as opposed to one it refuses.
bool IsMissing(DWORD number) { return number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

// Unique enough to be tried: the process, a counter and the clock. A name
// that is taken is tried again with the next.
std::string UniqueSuffix() {
  static unsigned counter = 0;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%lx%x%llx", GetCurrentProcessId(), counter++,
                static_cast<unsigned long long>(now.QuadPart) & 0xFFFFFF);
  return suffix;
}

class Win32SaveFiles final : public SaveFiles {
 public:
  StatusResult StatusOf(const std::string& name) override {
    // No access asked for, shared every way: looking conflicts with no
    // holder. Backup semantics, so that a folder opens too; links followed.
    HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const Error error = LastError();
      if (IsMissing(static_cast<DWORD>(error.number))) return {};
      return {{}, error};
    }
    StatusResult result;
    FileStatus& status = result.status;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      status.type = FileType::kOther;  // a device (CON, NUL) or a pipe
    } else if (!GetFileInformationByHandle(handle, &information)) {
      result.error = LastError();
    } else {
      const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      status.type = folder ? FileType::kDirectory : FileType::kRegular;
      status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
      status.modified = static_cast<std::int64_t>((ULONGLONG{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                                  information.ftLastWriteTime.dwLowDateTime);
      status.device = information.dwVolumeSerialNumber;
      status.file_number = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
      status.mode = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
      status.links = information.nNumberOfLinks;
    }
    CloseHandle(handle);
    return result;
  }

  // The system follows a link wherever the name is used; the name is the file.
  NameResult FinalName(const std::string& name) override { return {name, {}}; }

  bool MayCreateIn(const std::string& folder) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string probe = JoinPath(folder, ".delvox-edit-" + UniqueSuffix());
      HANDLE handle = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
  }

  OpenResult CreateNew(const std::string& name, std::uint32_t mode) override {
    // A read-only file still gives this handle its write access.
    const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    return Open(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, attributes);
  }

  // The read-only flag, the only mode bit, came with CreateNew; ownership is
  // the folder's to give.
  Error CopyModeAndOwner(FileHandle, const FileStatus&) override { return {}; }

  Error FlushToDisk(FileHandle file) override { return FlushFileBuffers(ToHandle(file)) ? Error{} : LastError(); }

  Error Replace(const std::string& from, const std::string& to) override {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return LastError();
  }

  Error Remove(const std::string& name) override {
    if (DeleteFileA(name.c_str())) return {};
    Error error = LastError();
    // A read-only file of our own (the new records of a read-only original)
    // is removed once the flag is cleared.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (error.number == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesA(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      if (DeleteFileA(name.c_str())) return {};
      error = LastError();
      SetFileAttributesA(name.c_str(), attributes);
    }
    return error;
  }

  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
  Error FlushFolder(const std::string&) override { return {}; }
};

// Quoted as the C runtime divides a command line: backslashes are literal
// except before a double quote, where each is doubled and the quote escaped.
std::string QuotedArgument(const std::string& word) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote
  return quoted + "\"";
}

class Win32EditSession final : public EditSession {
 public:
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

  NameResult MakePrivateFolder(const std::string& prefix) override {
    char temporary[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length > MAX_PATH) return {{}, LastError()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      // The folder's default security, inherited from the user's own
      // temporary folder, gives other users no access.
      const std::string folder = JoinPath(std::string(temporary, length), prefix + UniqueSuffix());
      if (CreateDirectoryA(folder.c_str(), nullptr)) return {folder, {}};
      if (GetLastError() != ERROR_ALREADY_EXISTS) return {{}, LastError()};
    }
    return {{}, {ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS}};
  }

  Error RemoveFolder(const std::string& name) override {
    return RemoveDirectoryA(name.c_str()) ? Error{} : LastError();
  }

  ProgramRun RunAndWait(const std::vector<std::string>& words) override {
    if (words.empty()) return {{ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER}, false, 0};
    std::string command_line = words[0];
    for (std::size_t word = 1; word < words.size(); ++word) {
      command_line += ' ';
      command_line += QuotedArgument(words[word]);
    }
    // The editor has this process's console and standard streams.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      if (stream != nullptr && stream != INVALID_HANDLE_VALUE) {
        SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      }
    }
    PROCESS_INFORMATION process{};
    // Ctrl-C is the editor's while it runs.
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
      const Error error = LastError();
      SetConsoleCtrlHandler(nullptr, FALSE);
      return {error, false, 0};
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code);
    const Error error = known ? Error{} : LastError();
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (error) return {error, false, 0};
    // An exception (0xC0000005, ...) ends a process with its status code.
    const bool exception = (code & 0xC0000000) == 0xC0000000;
    return {{}, !exception, static_cast<int>(code)};
  }

  bool IsTerminal(FileHandle file) override {
    DWORD mode = 0;
    return file != kNoFile && GetConsoleMode(ToHandle(file), &mode);
  }
};

}  // namespace

SaveFiles& RealSaveFiles() {
  static Win32SaveFiles files;
  return files;
}

EditSession& RealEditSession() {
  static Win32EditSession session;
  return session;
}

std::string_view PathSeparators() { return "\\/"; }

CommandStyle NativeCommandStyle() { return CommandStyle::kWindows; }

System& StartRealSystem(int, char**) {
  // Windows hands the command line over whole (GetCommandLineA); argc and argv
  // are the C runtime's division of it, by other rules.
  static Win32System system;
  return system;
}

std::string_view NativeLineEnd() { return "\r\n"; }

}  // namespace delvox::platform
