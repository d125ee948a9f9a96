// The platform layer on Windows, the save that replaces a file whole: the
// status of a file, the lock that is also the new file, its attributes and
// security, and its move over the old file through the handle that holds it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_win32.h"

namespace delvox::platform {
namespace {

using win32::ErrorOf;
using win32::FromHandle;
using win32::IsMissing;
using win32::LastError;
using win32::ToHandle;

/// The attributes that a new file in an old one's place keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

/// An open of a name only to look at it: no access asked for and shared
/// every way, so that it conflicts with no holder; a folder opens too.
HANDLE OpenToLookAt(const std::string& name, DWORD flags = 0) {
  return CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

/// The name the system resolves an open file to, every link followed, as a
/// name for the A calls: without the \\?\ of a drive or a share.
std::optional<std::string> FinalPathOf(HANDLE handle) {
  std::string path(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleA(handle, path.data(), win32::ClampToDword(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
      if (path.size() >= 6 && path.starts_with("\\\\?\\") && path[5] == ':') return path.substr(4);
      return path;  // a volume without a drive letter: only this form names it
    }
    path.resize(length);  // the size it needs, its zero byte included
  }
  return std::nullopt;
}

std::optional<std::string> FinalPathOf(const std::string& name) {
  HANDLE handle = OpenToLookAt(name);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> path = FinalPathOf(handle);
  CloseHandle(handle);
  return path;
}

bool SameName(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

/// Whether another program holds the file open without letting it be
/// deleted, which a move over it needs.
bool HeldByAnother(const std::string& name) {
  HANDLE handle = CreateFileA(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

/// Sets an open file's attributes; its times stay (0 in FILE_BASIC_INFO
/// leaves a time as it is).
Error SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? Error{} : LastError();
}

class Win32SaveFiles final : public SaveFiles {
 public:
  StatusResult StatusOf(const std::string& name) override {
    // Links followed: the status of what the name leads to.
    HANDLE handle = OpenToLookAt(name);
    if (handle == INVALID_HANDLE_VALUE) {
      const Error error = LastError();
      if (IsMissing(static_cast<DWORD>(error.number))) return {};
      return {{}, error};
    }
    StatusResult result;
    FileStatus& status = result.status;
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      status.type = FileType::kOther;  // a device (CON, NUL) or a pipe
    } else if (!GetFileInformationByHandle(handle, &information) ||
               !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
      result.error = LastError();
    } else {
      const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      status.type = folder ? FileType::kDirectory : FileType::kRegular;
      status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
      status.modified = basic.LastWriteTime.QuadPart;
      // Moves on with the bytes, and with the attributes and the security.
      status.changed = basic.ChangeTime.QuadPart;
      status.device = information.dwVolumeSerialNumber;
      status.file_number = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
      // A volume mounted in a folder is a folder: a file is always in its
      // folder's volume, so this only ever agrees with the folder's.
      status.mount = information.dwVolumeSerialNumber;
      status.mode = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
      status.links = information.nNumberOfLinks;
    }
    CloseHandle(handle);
    return result;
  }

  NameResult FinalName(const std::string& name) override {
    // The file the name leads to, every link followed; when that is the
    // name's own entry in its folder (the folder's links followed too), the
    // name is no link, and stays as the user gave it. Asking the system for
    // the final name, rather than reading a link's reparse data, also finds
    // the Unix symbolic links that Wine shows as plain files.
    HANDLE handle = OpenToLookAt(name);
    if (handle == INVALID_HANDLE_VALUE) {
      const Error error = LastError();
      if (!IsMissing(static_cast<DWORD>(error.number))) return {name, error};
      // A link whose target is missing: saving through its name would put
      // a file in the link's place.
      HANDLE link = OpenToLookAt(name, FILE_FLAG_OPEN_REPARSE_POINT);
      if (link == INVALID_HANDLE_VALUE) return {name, {}};
      CloseHandle(link);
      return {name, error};
    }
    const std::optional<std::string> file = FinalPathOf(handle);
    const Error error = file ? Error{} : LastError();
    CloseHandle(handle);
    if (!file) return {name, error};
    const std::size_t separator = name.find_last_of("\\/");
    const std::size_t colon = name.find(':');
    const std::size_t base = separator != std::string::npos ? separator + 1 : colon == 1 ? 2 : 0;
    // The folder with its separator: "C:\" is the root, "C:" the drive's
    // current folder.
    const std::optional<std::string> folder = FinalPathOf(base == 0 ? std::string(".") : name.substr(0, base));
    if (folder && SameName(*file, JoinPath(*folder, name.substr(base)))) return {name, {}};
    return {*file, {}};
  }

  bool MayWrite(const std::string& name) override {
    // Only the read-only attribute, which stops everyone, administrators
    // too; what the file's security refuses, the lock or the move says.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  }

  LockResult TakeLock(const std::string& name, std::uint32_t) override {
    // Write; delete, for Replace's move through this handle; and the right
    // to set its security, for CopyAttributes. Shared with readers, and with
    // a delete by name (Remove), but with no other writer: a second
    // session's open is a sharing violation for as long as this handle
    // lives, and the system closes it when the process ends, however it
    // ends. A link of that name is opened as itself, and refused.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const Error error = LastError();
      if (error.number == ERROR_SHARING_VIOLATION) return {kNoFile, {}, true, false};
      return {kNoFile, error};
    }
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    Error error;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      error = ErrorOf(ERROR_ALREADY_EXISTS);  // a device of that name
    } else if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      error = LastError();
    } else if ((tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      error = ErrorOf(ERROR_ALREADY_EXISTS);  // only a regular file can be a lock
    } else if (existed) {
      // A leftover, as it would be if it were made now: empty, and with none
      // of the attributes that it may have been given.
      if (!SetEndOfFile(handle)) {
        error = LastError();
      } else {
        error = SetAttributes(handle, FILE_ATTRIBUTE_NORMAL);
      }
    }
    if (error) {
      CloseHandle(handle);
      return {kNoFile, error};
    }
    return {FromHandle(handle), {}, false, existed};
  }

  OpenResult CreateNew(const std::string& name, std::uint32_t mode) override {
    // A read-only file still gives this handle its write access.
    const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {kNoFile, LastError()};
    return {FromHandle(handle), {}};
  }

  Error Empty(FileHandle file) override {
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(ToHandle(file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(ToHandle(file))) {
      return LastError();
    }
    return {};
  }

  Error CopyAttributes(FileHandle file, const std::string& from_name, const FileStatus&) override {
    // A move through a handle keeps the moved file's own security and
    // attributes, not the old file's (as ReplaceFile would), so the new file
    // gets them here, before anybody edits: its access control list exactly
    // as the old one has it, its inherited entries and its protection from
    // the folder's included. The owner stays: only an administrator may
    // give a file away.
    DWORD needed = 0;
    GetFileSecurityA(from_name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return LastError();
    std::vector<unsigned char> security(needed);
    if (!GetFileSecurityA(from_name.c_str(), DACL_SECURITY_INFORMATION, security.data(), needed, &needed) ||
        !SetKernelObjectSecurity(ToHandle(file), DACL_SECURITY_INFORMATION, security.data())) {
      return LastError();
    }
    const DWORD attributes = GetFileAttributesA(from_name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    // A file just written is one to archive, whatever the old one was.
    return SetAttributes(ToHandle(file), (attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  }

  Error FlushToDisk(FileHandle file) override { return FlushFileBuffers(ToHandle(file)) ? Error{} : LastError(); }

  Error Replace(FileHandle file, const std::string&, const std::string& to) override {
    // A rename through the handle that holds the file, over to: one step,
    // the lock never let go. ReplaceFileA would keep to's attributes and
    // security itself, but it opens the new file by name, which the lock's
    // sharing refuses (Wine 8 refuses it whatever the sharing, while this
    // handle is open); Windows documents this rename for a handle with
    // DELETE access, and Wine does it too. The attributes and security came
    // with CopyAttributes. A full name: the rename takes no relative one.
    std::wstring target = win32::Wide(to);
    const DWORD length = target.empty() ? 0 : GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    if (length == 0) return target.empty() ? ErrorOf(ERROR_INVALID_NAME) : LastError();
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(target.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return written == 0 ? LastError() : ErrorOf(ERROR_FILENAME_EXCED_RANGE);
    full.resize(written);
    const std::size_t bytes = full.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, full.data(), bytes);
    if (!SetFileInformationByHandle(ToHandle(file), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
      const Error error = LastError();
      // The system refuses a move over a file that another program holds
      // open as access denied; the user is better told that it is in use,
      // and by whom it is theirs to find.
      if ((error.number == ERROR_ACCESS_DENIED || error.number == ERROR_SHARING_VIOLATION) && HeldByAnother(to)) {
        return ErrorOf(ERROR_SHARING_VIOLATION);
      }
      return error;
    }
    moved_ = file;
    return {};
  }

  Error Remove(const std::string& name) override {
    if (DeleteFileA(name.c_str())) return {};
    Error error = LastError();
    // A read-only file of our own (a text made read-only) is removed once
    // the flag is cleared.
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

  Error FlushFolder(const std::string&) override {
    // Windows flushes no folder. The move is on the disk with the moved
    // file's metadata, which flushing the file writes (NTFS logs the new
    // name as the file's own); MoveFileEx's MOVEFILE_WRITE_THROUGH promises
    // no more for a rename, only for a move made by copying.
    const FileHandle moved = moved_;
    moved_ = kNoFile;
    if (moved == kNoFile) return {};
    return FlushFileBuffers(ToHandle(moved)) ? Error{} : LastError();
  }

 private:
  /// The file that the last Replace moved, still open, until its folder's
  /// flush.
  FileHandle moved_ = kNoFile;
};

}  // namespace

SaveFiles& RealSaveFiles() {
  static Win32SaveFiles files;
  return files;
}

}  // namespace delvox::platform
