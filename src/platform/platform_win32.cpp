// The platform layer on Windows: CreateFileA, ReadFile, WriteFile and the
// console calls, with exactly the access, sharing and creation rules that the
// program's file model needs. Error codes are GetLastError's own; the messages
// of the failure report (exception.cpp) are keyed to them.
#include <algorithm>
#include <cstdint>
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

// One call moves at most a DWORD of bytes. Delvox never asks for more than a
// few hundred; larger requests come back short, which callers handle.
DWORD ClampToDword(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

// CharNextA in the ANSI code page (UTF-8 when the manifest's activeCodePage
// is honoured). The command line ends in a zero byte, so it may look ahead.
std::size_t NextAnsiChar(std::string_view line, std::size_t position) {
  const char* current = line.data() + position;
  return position + static_cast<std::size_t>(CharNextA(current) - current);
}

OpenResult Open(const std::string& name, DWORD access, DWORD share, DWORD creation) {
  HANDLE handle = CreateFileA(name.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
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

}  // namespace

System& StartRealSystem(int, char**) {
  // Windows hands the command line over whole (GetCommandLineA); argc and argv
  // are the C runtime's division of it, by other rules.
  static Win32System system;
  return system;
}

std::string_view NativeLineEnd() { return "\r\n"; }

}  // namespace delvox::platform
