// The platform layer on Windows, the save that replaces a file whole: the
// status of a file, the session's lock (an empty file that shares no
// delete), the new file of the session's own under a fresh name, its
// attributes and security, and its move over the old file through the
// handle that holds it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_win32.h"
// After windows.h.
#include <aclapi.h>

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

/// Sets an open file's attributes; its times stay (0 in FILE_BASIC_INFO
/// leaves a time as it is).
Error SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? Error{} : LastError();
}

/// Whether a file's final name (or that of the file an open handle
/// resolves to) is name's own entry in its folder, the folder's links
/// followed: no link of that name leads to it. Nothing when the system cannot
/// tell. Asking for the final name, not for a link's reparse data, also
/// finds the Unix symbolic links that Wine shows as plain files and follows
/// whatever the open asks.
std::optional<bool> IsOwnEntry(const std::string& file, const std::string& name) {
  const std::optional<std::string> folder = FinalPathOf(FolderOfName(name));
  if (!folder) return std::nullopt;
  return SameName(file, JoinPath(*folder, BaseNameOf(name)));
}

std::optional<bool> IsOwnEntry(HANDLE handle, const std::string& name) {
  const std::optional<std::string> file = FinalPathOf(handle);
  if (!file) return std::nullopt;
  return IsOwnEntry(*file, name);
}

/// Whether another program has the file open or mapped, so that nothing can
/// be moved over it. The system refuses such a move as access denied, as it
/// refuses one over a file that this user may not delete: an open that
/// asks for delete access, shared every way, tells the two apart. It is
/// refused as a sharing violation by a holder that shares no delete; it is
/// granted when only the file's being in use stops the move (a holder that
/// shares delete, one that asked for its attributes only, which takes no
/// part in sharing, or a view of it mapped in memory), and then, unless the
/// file is read-only, in use is what the refusal meant.
bool InUse(const std::string& name) {
  HANDLE handle =
      CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool in_use =
      GetFileInformationByHandle(handle, &information) && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  CloseHandle(handle);
  return in_use;
}

/// A short name that no one else can guess, in folder: the name of a new
/// file of the session's own. Short, so that any folder that holds the
/// record file holds it too.
std::string FreshName(const std::string& folder) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t random = 0;
  try {
    std::random_device device;
    random = (std::uint64_t{device()} << 32) | device();
  } catch (...) {
    // Still unlikely to be taken, and an exclusive create finds out if it is.
    random = GetTickCount64() * 0x9E3779B97F4A7C15u ^ GetCurrentProcessId();
  }
  std::string name = ".delvox-edit-";
  for (int i = 0; i < 6; ++i, random /= sizeof kCharacters - 1) name += kCharacters[random % (sizeof kCharacters - 1)];
  return JoinPath(folder, name);
}

/// Whether the file open as handle (with READ_CONTROL) is this user's: its
/// owner is the user the process runs as, or the owner that the process
/// gives the files it makes (the administrators' group, for an elevated
/// one). A file system that keeps no owner (FAT) lets anyone do anything
/// with any file: every file is this user's there.
std::optional<bool> IsThisUsers(HANDLE handle, Error& error) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  const DWORD got =
      GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &security);
  if (got != ERROR_SUCCESS) {
    error = ErrorOf(got);
    return std::nullopt;
  }
  std::optional<bool> mine;
  HANDLE token = nullptr;
  if (owner == nullptr) {
    mine = true;
  } else if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = LastError();
  } else {
    mine = false;
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      DWORD needed = 0;
      GetTokenInformation(token, kind, nullptr, 0, &needed);
      std::vector<unsigned char> information(needed);
      if (needed == 0 || !GetTokenInformation(token, kind, information.data(), needed, &needed)) {
        error = LastError();
        mine.reset();
        break;
      }
      const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(information.data())->Owner;
      if (EqualSid(sid, owner)) {
        mine = true;
        break;
      }
    }
    CloseHandle(token);
  }
  LocalFree(security);
  return mine;
}

/// A name's full form, as a rename through a handle takes it.
std::optional<std::wstring> FullWideName(const std::string& name, Error& error) {
  const std::wstring wide = win32::Wide(name);
  if (wide.empty()) {
    error = ErrorOf(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    error = LastError();
    return std::nullopt;
  }
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) {
    error = written == 0 ? LastError() : ErrorOf(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  full.resize(written);
  return full;
}

/// Renames the file open as handle (with delete access) to the name to, a
/// full name, over an existing file when replace says so.
Error RenameThroughHandle(HANDLE handle, const std::wstring& to, bool replace) {
  const std::size_t bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, to.data(), bytes);
  if (!SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
    return LastError();
  }
  return {};
}

/// FileDispositionInfoEx and its flags, which MinGW's headers give only for
/// newer targets: Windows 10 1709 and later, and not Wine 8.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDeleteFlag = 0x1;
constexpr DWORD kPosixSemantics = 0x2;
constexpr DWORD kIgnoreReadOnly = 0x10;

/// Deletes the file open as handle (with delete access) through that
/// handle, never by a name that may lead elsewhere meanwhile. Its name goes
/// when the handle is closed, even while others hold the file open (they
/// keep it, unchanged): POSIX semantics where the system has them; else the
/// file is moved to a name of its own beside it, which goes with the file
/// once the last holder closes it. name is the file's name; attributes its
/// attributes, a read-only one cleared first (the handle then needs
/// FILE_WRITE_ATTRIBUTES).
Error DeleteThroughHandle(HANDLE handle, const std::string& name, DWORD attributes) {
  DWORD flags = kDeleteFlag | kPosixSemantics | kIgnoreReadOnly;
  if (SetFileInformationByHandle(handle, kDispositionInfoEx, &flags, sizeof flags)) return {};
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) {
    if (const Error error = SetAttributes(handle, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return error;
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    const Error error = LastError();
    if (read_only) SetAttributes(handle, attributes);
    return error;
  }
  // Deleted already; the move only frees the name at once. Refused (a name
  // too long, say), the name goes when the last holder lets go.
  static unsigned counter = 0;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%lx-%x.deleted", GetCurrentProcessId(), counter++);
  Error ignored;
  if (const std::optional<std::wstring> away = FullWideName(name + suffix, ignored)) {
    RenameThroughHandle(handle, *away, false);
  }
  return {};
}

/// The status of the file open as handle.
StatusResult StatusOfHandle(HANDLE handle) {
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
  return result;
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
    const StatusResult result = StatusOfHandle(handle);
    CloseHandle(handle);
    return result;
  }

  StatusResult StatusOfOpen(FileHandle file) override { return StatusOfHandle(ToHandle(file)); }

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
    if (IsOwnEntry(*file, name).value_or(false)) return {name, {}};
    return {*file, {}};
  }

  WriteAccess MayWrite(const std::string& name) override {
    // The read-only attribute, which stops everyone, administrators too, and
    // which the user may clear; and a volume that takes no writes, which no
    // attribute changes. What the file's security refuses, the lock or the
    // move says.
    HANDLE handle = OpenToLookAt(name);
    if (handle == INVALID_HANDLE_VALUE) return {false, LastError()};
    WriteAccess access;
    BY_HANDLE_FILE_INFORMATION information{};
    DWORD volume = 0;
    if (!GetFileInformationByHandle(handle, &information)) {
      access.error = LastError();
    } else if (GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volume, nullptr, 0) &&
               (volume & FILE_READ_ONLY_VOLUME) != 0) {
      access.error = ErrorOf(ERROR_WRITE_PROTECT);
    } else {
      access.read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    CloseHandle(handle);
    return access;
  }

  LockResult TakeLock(const std::string& name) override {
    bool taken_over = false;
    // Rounds in which the name was there for the create and missing for the
    // open: a link that leads nowhere, as Wine shows a Unix one, after a few.
    int vanished = 0;
    // A few rounds at most: each further one means that another session
    // made, took over or removed the file between the looks.
    for (int round = 0; round < 100; ++round) {
      // Delete access, for Remove through this handle, and no write: the
      // lock is never written. Shared with readers only: a second session's
      // open is a sharing violation, and nobody writes, removes or renames
      // the name, for as long as this handle lives; the system closes it
      // when the process ends, however it ends. A link of that name is
      // never followed: the create fails on it.
      HANDLE handle = CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        if (GetFileType(handle) != FILE_TYPE_DISK) {
          // A device answers to a name of its own: nothing was made.
          CloseHandle(handle);
          return InTheWayIs(InTheWay::kNotAFile);
        }
        return {FromHandle(handle), {}, false, taken_over};
      }
      const DWORD refusal = GetLastError();
      if (refusal == ERROR_SHARING_VIOLATION) return {kNoFile, {}, true};
      // A folder of that name may be refused as access denied.
      if (refusal != ERROR_FILE_EXISTS && refusal != ERROR_ALREADY_EXISTS && refusal != ERROR_ACCESS_DENIED) {
        return {kNoFile, ErrorOf(refusal)};
      }
      const Leftover leftover = RemoveLeftover(name, refusal);
      if (leftover.lock.held || leftover.lock.error || leftover.lock.in_the_way != InTheWay::kNothing) {
        return leftover.lock;
      }
      if (leftover.missing && ++vanished == 3) return InTheWayIs(InTheWay::kLink);
      taken_over = taken_over || leftover.removed;
    }
    return {kNoFile, ErrorOf(ERROR_FILE_EXISTS)};
  }

  NewFileResult CreateBeside(const std::string& folder, std::uint32_t mode) override {
    // Windows makes no unnamed file: a fresh name, made exclusively, that a
    // crash may leave behind. Write; delete, for Publish's move and Remove
    // through this handle; the right to set its security, for
    // CopyAttributes. Shared with readers only: nobody else writes, removes
    // or renames it. A read-only file still gives this handle its write
    // access.
    const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    for (int round = 0; round < 100; ++round) {
      std::string name = FreshName(folder);
      HANDLE handle =
          CreateFileA(name.c_str(), GENERIC_WRITE | DELETE | WRITE_DAC | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                      CREATE_NEW, attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) return {FromHandle(handle), std::move(name), {}};
      const DWORD refusal = GetLastError();
      if (refusal != ERROR_FILE_EXISTS && refusal != ERROR_ALREADY_EXISTS) return {kNoFile, {}, ErrorOf(refusal)};
    }
    return {kNoFile, {}, ErrorOf(ERROR_FILE_EXISTS)};
  }

  bool Names(const std::string& name, FileHandle file) override {
    // The name itself, a link of that name not followed; and where the
    // system follows one all the same (a Unix link under Wine), the file it
    // resolves to must be the name's own entry.
    HANDLE named = OpenToLookAt(name, FILE_FLAG_OPEN_REPARSE_POINT);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION at_name{};
    BY_HANDLE_FILE_INFORMATION held{};
    const bool same =
        GetFileInformationByHandle(named, &at_name) && GetFileInformationByHandle(ToHandle(file), &held) &&
        at_name.dwVolumeSerialNumber == held.dwVolumeSerialNumber && at_name.nFileIndexHigh == held.nFileIndexHigh &&
        at_name.nFileIndexLow == held.nFileIndexLow && (at_name.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        IsOwnEntry(named, name).value_or(true);
    CloseHandle(named);
    return same;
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

  Error Publish(FileHandle file, const std::string& name, const std::string& to) override {
    // The one look right before the move. Nobody else may remove or rename
    // the name while this handle holds the file; but under Wine a Unix
    // program may, and the handle's rename would then move whatever Wine
    // finds at the name the file was opened by.
    if (!Names(name, file)) return ErrorOf(ERROR_FILE_NOT_FOUND);
    // A rename through the handle that holds the file, over to: one step.
    // ReplaceFileA would keep to's attributes and security itself, but it
    // opens the new file by name, which this handle's sharing refuses (Wine
    // 8 refuses it whatever the sharing, while this handle is open);
    // Windows documents this rename for a handle with DELETE access, and
    // Wine does it too. The attributes and security came with
    // CopyAttributes. A full name: the rename takes no relative one.
    Error error;
    const std::optional<std::wstring> target = FullWideName(to, error);
    if (!target) return error;
    error = RenameThroughHandle(ToHandle(file), *target, true);
    if (error) {
      // The system refuses a move over a file that another program has open
      // or mapped as access denied, unless that program shares no delete;
      // the user is better told that it is in use, and by whom it is theirs
      // to find.
      if ((error.number == ERROR_ACCESS_DENIED || error.number == ERROR_SHARING_VIOLATION) && InUse(to)) {
        return ErrorOf(ERROR_SHARING_VIOLATION);
      }
      return error;
    }
    moved_ = file;
    return {};
  }

  Error Remove(FileHandle file, const std::string& name) override {
    // Only while the name is still this file: whatever else is there now
    // stays. The delete is the handle's, so it cannot reach another file.
    if (!Names(name, file)) return {};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(ToHandle(file), FileBasicInfo, &basic, sizeof basic)) return LastError();
    // CopyAttributes may have made it read-only.
    return DeleteThroughHandle(ToHandle(file), name, basic.FileAttributes);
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
  struct Leftover {
    LockResult lock;  // held, an error, or what is in the way
    bool removed = false;
    bool missing = false;  // gone between the looks
  };

  static LockResult InTheWayIs(InTheWay what) { return {kNoFile, {}, false, false, what}; }

  /// Why the file open as handle (with READ_CONTROL), at name, is not what
  /// an ended session of this user leaves, or kNothing; or why it cannot be
  /// told.
  static LockResult LookAt(HANDLE handle, const std::string& name) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK) return InTheWayIs(InTheWay::kNotAFile);  // a device, a FIFO under Wine
    if (!GetFileInformationByHandle(handle, &information)) return {kNoFile, LastError()};
    // A Unix link under Wine, which Wine follows whatever the open asks, is
    // found by the final name, which is then not the name's own entry.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !IsOwnEntry(handle, name).value_or(true)) {
      return InTheWayIs(InTheWay::kLink);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return InTheWayIs(InTheWay::kNotAFile);
    if (information.nNumberOfLinks > 1) return InTheWayIs(InTheWay::kOtherNames);
    Error error;
    const std::optional<bool> mine = IsThisUsers(handle, error);
    if (!mine) return {kNoFile, error};
    if (!*mine) return InTheWayIs(InTheWay::kOtherOwner);
    if (information.nFileSizeHigh != 0 || information.nFileSizeLow != 0) return InTheWayIs(InTheWay::kNotEmpty);
    return {};
  }

  static Leftover Refused(DWORD refusal) {
    Leftover leftover;
    if (IsMissing(refusal)) {
      leftover.missing = true;
    } else if (refusal == ERROR_SHARING_VIOLATION) {
      leftover.lock.held = true;
    } else {
      leftover.lock.error = ErrorOf(refusal);
    }
    return leftover;
  }

  /// What is at name, which the lock's create refused as refusal: held by a
  /// live session (asked first, of the file itself), or, when it is what an
  /// ended session of this user leaves, deleted through a handle that keeps
  /// everyone else from writing, removing or renaming it meanwhile.
  /// Anything else is left as it is.
  static Leftover RemoveLeftover(const std::string& name, DWORD refusal) {
    // Delete access, shared with readers only: refused as a sharing
    // violation while a live session holds it (its delete access); and
    // from here on nobody else writes, removes or renames it, so what is
    // looked at through this handle is what is deleted.
    HANDLE handle =
        CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD refused = GetLastError();
      // Nothing there, and the create refused: the folder takes no file.
      if (IsMissing(refused) && refusal == ERROR_ACCESS_DENIED) return Refused(refusal);
      if (refused != ERROR_ACCESS_DENIED) return Refused(refused);
      // Not this user's to delete: told as what it is, by a look that asks
      // for no more than its owner and so meets no holder's sharing.
      HANDLE look = CreateFileA(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (look == INVALID_HANDLE_VALUE) return Refused(IsMissing(GetLastError()) ? refusal : refused);
      Leftover leftover;
      leftover.lock = LookAt(look, name);
      CloseHandle(look);
      if (!leftover.lock.error && leftover.lock.in_the_way == InTheWay::kNothing) {
        leftover.lock.error = ErrorOf(refused);  // this user's, yet refused
      }
      return leftover;
    }
    Leftover leftover;
    leftover.lock = LookAt(handle, name);
    if (!leftover.lock.error && leftover.lock.in_the_way == InTheWay::kNothing) {
      // A lock is never read-only: no attribute to clear first.
      if (const Error error = DeleteThroughHandle(handle, name, 0)) {
        leftover.lock.error = error;
      } else {
        leftover.removed = true;
      }
    }
    CloseHandle(handle);
    return leftover;
  }

  /// The file that the last Publish moved, still open, until its folder's
  /// flush.
  FileHandle moved_ = kNoFile;
};

}  // namespace

SaveFiles& RealSaveFiles() {
  static Win32SaveFiles files;
  return files;
}

}  // namespace delvox::platform
