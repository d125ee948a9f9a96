// Tests of the Windows platform layer on real files (under Wine in the cross
// build): the status of a file, the lock and the save, the private folder,
// the editor's run, the console's interruptions, text for a person and the
// names of the text. The editor is the program of the end-to-end tests,
// built beside this one. What needs a console is skipped without one (CTest
// gives none; run this program in a terminal for those).
#include "platform/platform_win32.h"

#include <gtest/gtest.h>
// After windows.h.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace delvox::platform {
namespace {

using test::TempDir;
using test::WriteWholeFile;

System& Real() { return StartRealSystem(0, nullptr); }

DWORD AttributesOf(const std::string& name) { return GetFileAttributesA(name.c_str()); }

/// A file's bytes, read as another program may while the lock is held: a
/// handle with delete access (the lock's, for its move) lets in only opens
/// that share deleting.
std::string ReadWholeFile(const std::string& name) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot be opened: error " + std::to_string(GetLastError()) + ")";
  std::string bytes;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count != 0) bytes.append(buffer, count);
  CloseHandle(file);
  return bytes;
}

/// A program of the tests beside this one, quoted for a command line.
std::string TestProgram(const char* name) {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string quoted = "\"";
  quoted += (std::filesystem::path(path).parent_path() / name).string();
  return quoted += '"';
}

std::string TestEditor() { return TestProgram("delvox_test_editor.exe"); }

/// A file's access control list in the system's text form.
std::string AccessListOf(const std::string& name) {
  DWORD needed = 0;
  GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::string security(needed, '\0');
  if (needed == 0 || !GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, security.data(), needed, &needed)) {
    return "(none)";
  }
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(security.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr)) {
    return "(unreadable)";
  }
  std::string list = text;
  LocalFree(text);
  return list;
}

/// What makes a file itself: its volume and its index; zeros when it cannot
/// be looked at.
std::pair<DWORD, ULONGLONG> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return {};
  return {information.dwVolumeSerialNumber, (ULONGLONG{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::pair<DWORD, ULONGLONG> IdentityOf(const std::string& name) {
  HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const std::pair<DWORD, ULONGLONG> identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

/// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Under Wine: Unix names, and Unix programs, which Wine starts as it starts
// Windows ones.
using UnixNameOfCall = char*(CDECL*)(LPCWSTR);
using DosNameOfCall = WCHAR*(CDECL*)(const char*);

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::string UnixNameOf(const std::string& name) {
  const auto call = reinterpret_cast<UnixNameOfCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (call == nullptr) return {};
  char* unix_name = call(win32::Wide(name).c_str());
  if (unix_name == nullptr) return {};
  std::string copy = unix_name;
  HeapFree(GetProcessHeap(), 0, unix_name);
  return copy;
}

/// Whether nothing at all is at name, not even a link that leads nowhere:
/// a create that must make a new file makes one there (removed again).
bool NothingAt(const std::string& name) {
  HANDLE probe =
      CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  DeleteFileA(name.c_str());
  return true;
}

/// Runs a Unix program under Wine with these arguments, each quoted, and
/// waits until done() holds: Wine cannot wait for a Unix program itself.
bool RunUnix(const char* program, const std::vector<std::string>& arguments, const std::function<bool()>& done) {
  const auto dos_name_of = reinterpret_cast<DosNameOfCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (dos_name_of == nullptr) return false;
  WCHAR* dos_name = dos_name_of(program);
  if (dos_name == nullptr) return false;
  std::wstring command = L"\"" + std::wstring(dos_name) + L"\"";
  HeapFree(GetProcessHeap(), 0, dos_name);
  for (const std::string& argument : arguments) command += L" \"" + win32::Wide(argument) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int wait = 0; wait < 1000; ++wait) {
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

/// Makes a Unix symbolic link under Wine (ln -s target link, target as it
/// stands) to a file or folder that exists; whether it was made.
bool MakeUnixLink(const std::string& target, const std::string& link) {
  const std::string unix_link = UnixNameOf(link);
  return !unix_link.empty() &&
         RunUnix("/bin/ln", {"-s", target, unix_link}, [&] { return AttributesOf(link) != INVALID_FILE_ATTRIBUTES; });
}

/// Removes a Unix symbolic link under Wine, which Wine cannot: its delete
/// of a link's name removes the file that the link leads to.
void RemoveUnixLink(const std::string& link) {
  const std::string unix_link = UnixNameOf(link);
  if (!unix_link.empty()) RunUnix("/bin/rm", {"-f", unix_link}, [&] { return NothingAt(link); });
}

/// A symbolic link made as this system makes one: a Unix one under Wine,
/// else a Windows one where this user may make it; whether it was made.
bool MakeLink(const std::string& target, const std::string& link, bool folder = false) {
  if (UnderWine()) return MakeUnixLink(target, link);
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  return CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != FALSE;
}

/// Removes a link that MakeLink made.
void RemoveLink(const std::string& link, bool folder = false) {
  if (UnderWine()) {
    RemoveUnixLink(link);
  } else if (folder) {
    RemoveDirectoryA(link.c_str());
  } else {
    DeleteFileA(link.c_str());
  }
}

class RealSaveOnWindows : public ::testing::Test {
 protected:
  SaveFiles& files_ = RealSaveFiles();
  TempDir dir_;
};

TEST_F(RealSaveOnWindows, StatusTellsTheTypeTheLinksTheModeTheChangeAndAMissingFile) {
  WriteWholeFile(dir_ / "a", "1234");
  ASSERT_TRUE(CreateHardLinkA((dir_ / "b").c_str(), (dir_ / "a").c_str(), nullptr));
  const StatusResult status = files_.StatusOf(dir_ / "a");
  EXPECT_FALSE(status.error);
  EXPECT_EQ(status.status.type, FileType::kRegular);
  EXPECT_EQ(status.status.size, 4u);
  EXPECT_EQ(status.status.links, 2u);
  EXPECT_EQ(status.status.mode, 0666u);
  EXPECT_EQ(status.status.owner, 0u);
  EXPECT_EQ(status.status.file_number, files_.StatusOf(dir_ / "b").status.file_number);
  EXPECT_EQ(status.status.mount, files_.StatusOf(dir_.path().string()).status.mount) << "a file is in its folder's";

  // The change time moves with the attributes, which leave the bytes and
  // their time alone.
  Sleep(20);
  ASSERT_TRUE(SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_READONLY));
  const StatusResult read_only = files_.StatusOf(dir_ / "a");
  EXPECT_EQ(read_only.status.mode, 0444u);
  EXPECT_EQ(read_only.status.modified, status.status.modified);
  EXPECT_NE(read_only.status.changed, status.status.changed);
  SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_NORMAL);

  for (const std::string& missing : {dir_ / "none", dir_ / "none\\deeper"}) {
    EXPECT_EQ(files_.StatusOf(missing).status.type, FileType::kMissing) << missing;
    EXPECT_FALSE(files_.StatusOf(missing).error) << missing;
  }
  EXPECT_EQ(files_.StatusOf(dir_.path().string()).status.type, FileType::kDirectory);
  EXPECT_EQ(files_.StatusOf("NUL").status.type, FileType::kOther);
}

TEST_F(RealSaveOnWindows, AFileThatIsNoLinkKeepsItsNameAndOnlyTheReadOnlyAttributeStopsWriting) {
  WriteWholeFile(dir_ / "a", "1234");
  for (const std::string& name : {dir_ / "a", dir_ / "none"}) {
    const NameResult final_name = files_.FinalName(name);
    EXPECT_FALSE(final_name.error) << name;
    EXPECT_EQ(final_name.name, name);
  }
  // A relative name, and the same file under other capitals.
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.path().string().c_str()));
  EXPECT_EQ(files_.FinalName("a").name, "a");
  EXPECT_EQ(files_.FinalName(".\\A").name, ".\\A");
  SetCurrentDirectoryA("\\");

  const WriteAccess writable = files_.MayWrite(dir_ / "a");
  EXPECT_TRUE(writable.Allowed());
  EXPECT_FALSE(writable.read_only);
  EXPECT_FALSE(writable.error);
  ASSERT_TRUE(SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const WriteAccess read_only = files_.MayWrite(dir_ / "a");
  EXPECT_FALSE(read_only.Allowed());
  EXPECT_TRUE(read_only.read_only) << "something the user can change";
  EXPECT_FALSE(read_only.error);
  SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(files_.MayWrite(dir_ / "a").Allowed()) << "hidden is no refusal";
  SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_NORMAL);

  // A file that cannot be looked at is a refusal in the system's words,
  // not one the user can lift by clearing an attribute.
  const WriteAccess missing = files_.MayWrite(dir_ / "none");
  EXPECT_FALSE(missing.Allowed());
  EXPECT_FALSE(missing.read_only);
  EXPECT_TRUE(win32::IsMissing(static_cast<DWORD>(missing.error.number))) << missing.error.number;
}

// A symbolic link stays a link: its final name is the target, which the
// save replaces. Wine 8 makes no Windows links (its CreateSymbolicLinkA
// makes nothing): a Unix link there, which Wine shows as a plain file.
TEST_F(RealSaveOnWindows, ALinkLeadsToItsTarget) {
  WriteWholeFile(dir_ / "target", "1234");
  if (!MakeLink("target", dir_ / "link")) GTEST_SKIP() << "this system makes no symbolic link here";
  const NameResult final_name = files_.FinalName(dir_ / "link");
  EXPECT_FALSE(final_name.error);
  EXPECT_EQ(final_name.name, dir_ / "target");
  RemoveLink(dir_ / "link");
}

// The lock of an editing session: empty and never written, one holder at a
// time, nobody else removes or renames it, and a leftover is taken over as
// a new file, never emptied or reused. Someone who still holds the old file
// open, sharing everything, keeps it as it was.
TEST_F(RealSaveOnWindows, TakeLockHoldsOffASecondSessionAndTakesOverALeftover) {
  const std::string lock = dir_ / "r.uns.delvox-edit";
  const LockResult first = files_.TakeLock(lock);
  ASSERT_FALSE(first.error) << first.error.number;
  ASSERT_NE(first.file, kNoFile);
  EXPECT_FALSE(first.held);
  EXPECT_FALSE(first.taken_over);
  EXPECT_EQ(first.in_the_way, InTheWay::kNothing);
  EXPECT_EQ(ReadWholeFile(lock), "");
  EXPECT_TRUE(files_.Names(lock, first.file));
  EXPECT_NE(Real().Write(first.file, "x", 1).count, 1u) << "the lock's own handle cannot write it";

  const LockResult second = files_.TakeLock(lock);
  EXPECT_TRUE(second.held);
  EXPECT_FALSE(second.error);
  EXPECT_FALSE(second.taken_over);
  EXPECT_EQ(second.file, kNoFile);

  // Readers may look; nobody deletes, renames or writes it meanwhile.
  EXPECT_FALSE(DeleteFileA(lock.c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(MoveFileA(lock.c_str(), (dir_ / "moved").c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  HANDLE writer = CreateFileA(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"r.uns.delvox-edit"});

  // The holder ends without removing it: a leftover, hidden by a hand. One
  // who holds it open to write cannot be told from a live session (a
  // session's lock is never shared with writers), and it is left as it is.
  EXPECT_FALSE(Real().Close(first.file));
  ASSERT_TRUE(SetFileAttributesA(lock.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::pair<DWORD, ULONGLONG> old_identity = IdentityOf(lock);
  HANDLE writing = CreateFileA(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files_.TakeLock(lock).held);
  CloseHandle(writing);
  EXPECT_EQ(IdentityOf(lock), old_identity);
  // Someone who holds it open to read, sharing everything, keeps the old
  // file, and the lock is made anew.
  HANDLE someone = CreateFileA(lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(someone, INVALID_HANDLE_VALUE);
  const LockResult taker = files_.TakeLock(lock);
  ASSERT_FALSE(taker.error) << taker.error.number;
  ASSERT_NE(taker.file, kNoFile);
  EXPECT_TRUE(taker.taken_over);
  EXPECT_EQ(taker.in_the_way, InTheWay::kNothing);
  EXPECT_NE(IdentityOf(win32::ToHandle(taker.file)), old_identity) << "made anew, not reused";
  EXPECT_EQ(IdentityOf(lock), IdentityOf(win32::ToHandle(taker.file)));
  EXPECT_EQ(AttributesOf(lock) & FILE_ATTRIBUTE_HIDDEN, 0u) << "a leftover's attributes stay behind";
  EXPECT_EQ(IdentityOf(someone), old_identity);
  CloseHandle(someone);
  EXPECT_EQ(ReadWholeFile(lock), "");
  EXPECT_TRUE(files_.Names(lock, taker.file));
  EXPECT_TRUE(files_.TakeLock(lock).held);

  // Removed while held: the name is free again at once, and a new lock no
  // leftover; nothing of the old file stays once let go.
  EXPECT_FALSE(files_.Remove(taker.file, lock));
  EXPECT_FALSE(Real().Close(taker.file));
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{});
  const LockResult after = files_.TakeLock(lock);
  ASSERT_FALSE(after.error);
  EXPECT_FALSE(after.taken_over);
  EXPECT_FALSE(files_.Remove(after.file, lock));
  EXPECT_FALSE(Real().Close(after.file));
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{});
  EXPECT_TRUE(files_.TakeLock(dir_ / "none\\r.uns.delvox-edit").error);
}

/// The owner of a file in the system's text form.
std::string OwnerOf(const std::string& name) {
  DWORD needed = 0;
  GetFileSecurityA(name.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::string security(needed, '\0');
  if (needed == 0 || !GetFileSecurityA(name.c_str(), OWNER_SECURITY_INFORMATION, security.data(), needed, &needed)) {
    return "(none)";
  }
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(security.data(), SDDL_REVISION_1,
                                                            OWNER_SECURITY_INFORMATION, &text, nullptr)) {
    return "(unreadable)";
  }
  std::string owner = text;
  LocalFree(text);
  return owner;
}

/// Gives a file to another owner where this process may; whether it did.
bool GiveAway(const std::string& name) {
  const std::string mine = OwnerOf(name);
  // Wine keeps no owner of its own: it tells a file's Unix owner, as this
  // user or as nobody known.
  if (UnderWine()) {
    const std::string unix_name = UnixNameOf(name);
    return !unix_name.empty() && RunUnix("/bin/chown", {"12345", unix_name}, [&] { return OwnerOf(name) != mine; });
  }
  // Only a holder of the restore privilege may name any owner but itself.
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeRestorePrivilege", &privileges.Privileges[0].Luid)) {
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
  }
  PSID system = nullptr;
  if (!ConvertStringSidToSidA("S-1-5-18", &system)) return false;
  SECURITY_DESCRIPTOR security{};
  const bool given = InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) &&
                     SetSecurityDescriptorOwner(&security, system, FALSE) &&
                     SetFileSecurityA(name.c_str(), OWNER_SECURITY_INFORMATION, &security);
  LocalFree(system);
  return given && OwnerOf(name) != mine;
}

/// Something at the lock's name that no session of this user leaves.
struct InTheWayCase {
  const char* name;
  InTheWay expected;
};

void PrintTo(const InTheWayCase& c, std::ostream* out) { *out << c.name; }

class SomethingAtTheLocksName : public RealSaveOnWindows, public ::testing::WithParamInterface<InTheWayCase> {
 protected:
  // The folder's removal would take a Unix link for its target under Wine.
  ~SomethingAtTheLocksName() override {
    if (!link_.empty()) RemoveLink(link_, folder_link_);
  }

  /// Puts the case's thing at name; false when this system cannot make it.
  bool Make(const std::string& kind, const std::string& name) {
    if (kind == "NotEmpty") {
      WriteWholeFile(name, "1234");
    } else if (kind == "HardLinked") {
      WriteWholeFile(name, "");
      return CreateHardLinkA((dir_ / "r.uns").c_str(), name.c_str(), nullptr) != FALSE;
    } else if (kind == "AnotherUsers") {
      WriteWholeFile(name, "");
      return GiveAway(name);
    } else if (kind == "Folder") {
      std::filesystem::create_directory(name);
      WriteWholeFile(name + "\\inside", "1234");
    } else if (kind == "LinkToAFile" || kind == "LinkToNothing") {
      WriteWholeFile(dir_ / "victim", "");
      link_ = name;
      if (!MakeLink("victim", name)) return false;
      // A Unix link that leads nowhere cannot be seen to be made: made
      // whole, then its target removed.
      if (kind == "LinkToNothing") std::filesystem::remove(dir_ / "victim");
    } else if (kind == "LinkToAFolder") {
      std::filesystem::create_directory(dir_ / "folder");
      WriteWholeFile(dir_ / "folder\\inside", "1234");
      link_ = name;
      folder_link_ = true;
      return MakeLink("folder", name, true);
    }
    return true;
  }

  /// Every file of the folder, its bytes, its owner, and what makes each
  /// itself.
  std::vector<std::string> Everything() {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      const std::string name = entry.path().string();
      const std::pair<DWORD, ULONGLONG> identity = IdentityOf(name);
      all.push_back(name + " " + std::to_string(identity.second) + " " + std::to_string(AttributesOf(name)) + " " +
                    OwnerOf(name) + " " + (entry.is_regular_file() ? ReadWholeFile(name) : std::string("-")));
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  std::string link_;
  bool folder_link_ = false;
};

TEST_P(SomethingAtTheLocksName, IsLeftByteForByteAndSaidToBeInTheWay) {
  const std::string lock = dir_ / "r.uns.delvox-edit";
  if (!Make(GetParam().name, lock)) GTEST_SKIP() << "this system makes no such thing here (" << OwnerOf(lock) << ")";
  const std::vector<std::string> before = Everything();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const LockResult result = files_.TakeLock(lock);
    EXPECT_EQ(result.file, kNoFile);
    EXPECT_FALSE(result.error) << result.error.number;
    EXPECT_FALSE(result.held);
    EXPECT_FALSE(result.taken_over);
    EXPECT_EQ(result.in_the_way, GetParam().expected);
    if (result.file != kNoFile) Real().Close(result.file);
    EXPECT_EQ(Everything(), before) << "changed, or something added";
  }
  // Held open by someone who shares everything meanwhile, it is still what
  // it is. (One that shares no delete cannot be told from a live session.)
  HANDLE holder = CreateFileA(lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (holder != INVALID_HANDLE_VALUE) {
    EXPECT_EQ(files_.TakeLock(lock).in_the_way, GetParam().expected);
    CloseHandle(holder);
  }
  EXPECT_EQ(Everything(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Things, SomethingAtTheLocksName,
    ::testing::Values(InTheWayCase{"NotEmpty", InTheWay::kNotEmpty}, InTheWayCase{"HardLinked", InTheWay::kOtherNames},
                      InTheWayCase{"AnotherUsers", InTheWay::kOtherOwner}, InTheWayCase{"Folder", InTheWay::kNotAFile},
                      InTheWayCase{"LinkToAFile", InTheWay::kLink}, InTheWayCase{"LinkToNothing", InTheWay::kLink},
                      InTheWayCase{"LinkToAFolder", InTheWay::kLink}),
    test::ByName());

// A name is removed, and a file published, only while the name still leads
// to the held file: what a hand put there instead stays.
TEST_F(RealSaveOnWindows, RemoveLeavesWhatIsNoLongerTheHeldFile) {
  const std::string records = dir_ / "r.uns";
  WriteWholeFile(records, "old!");
  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error) << made.error.number;
  ASSERT_EQ(Real().Write(made.file, "new!", 4).count, 4u);
  ASSERT_FALSE(files_.Publish(made.file, made.name, records));
  EXPECT_FALSE(files_.Names(made.name, made.file)) << "nothing of that name";
  EXPECT_TRUE(files_.Names(records, made.file));
  EXPECT_FALSE(files_.Remove(made.file, made.name)) << "a name that leads nowhere is no error";

  WriteWholeFile(made.name, "someone else's");
  EXPECT_FALSE(files_.Names(made.name, made.file));
  EXPECT_FALSE(files_.Remove(made.file, made.name));
  EXPECT_EQ(ReadWholeFile(made.name), "someone else's");
  EXPECT_EQ(ReadWholeFile(records), "new!");

  // A file whose name now leads elsewhere is moved nowhere: under Wine a
  // Unix program may rename a held file, which Windows refuses.
  if (UnderWine()) {
    const NewFileResult held = files_.CreateBeside(dir_.path().string(), 0600);
    ASSERT_FALSE(held.error);
    const std::string moved = UnixNameOf(dir_ / "moved");
    ASSERT_TRUE(RunUnix("/bin/mv", {UnixNameOf(held.name), moved},
                        [&] { return AttributesOf(dir_ / "moved") != INVALID_FILE_ATTRIBUTES; }));
    WriteWholeFile(held.name, "a hand's");
    EXPECT_FALSE(files_.Names(held.name, held.file));
    WriteWholeFile(dir_ / "target", "target");
    EXPECT_TRUE(files_.Publish(held.file, held.name, dir_ / "target"));
    EXPECT_EQ(ReadWholeFile(dir_ / "target"), "target");
    EXPECT_EQ(ReadWholeFile(held.name), "a hand's");
    EXPECT_FALSE(files_.Remove(held.file, held.name));
    EXPECT_EQ(ReadWholeFile(held.name), "a hand's");
    EXPECT_FALSE(Real().Close(held.file));
    ASSERT_TRUE(DeleteFileA(held.name.c_str()));
    ASSERT_TRUE(DeleteFileA((dir_ / "moved").c_str()));
    ASSERT_TRUE(DeleteFileA((dir_ / "target").c_str()));
  }

  // A link of that name to the file is not the file's own name.
  ASSERT_TRUE(DeleteFileA(made.name.c_str()));
  if (MakeLink("r.uns", made.name)) {
    EXPECT_FALSE(files_.Names(made.name, made.file));
    EXPECT_FALSE(files_.Remove(made.file, made.name));
    EXPECT_EQ(ReadWholeFile(records), "new!");
    EXPECT_EQ(NamesIn(dir_.path()).size(), 2u);
    RemoveLink(made.name);
  }
  EXPECT_FALSE(Real().Close(made.file));
}

// The new records: a file of a short fresh name of the session's own, given
// the old file's attributes and access list before anybody edits, written,
// and moved over the old one through its handle.
TEST_F(RealSaveOnWindows, CreateBesideCopyAttributesAndPublishReplaceTheFileWhole) {
  const std::string records = dir_ / "r.uns";
  WriteWholeFile(records, "old!");
  // Everyone may read, the owner may do anything; protected from what the
  // folder would give.
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FR;;;WD)(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                   &security, nullptr));
  const bool secured = SetFileSecurityA(records.c_str(), DACL_SECURITY_INFORMATION, security);
  LocalFree(security);
  ASSERT_TRUE(SetFileAttributesA(records.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const std::string access_list = AccessListOf(records);
  const StatusResult original = files_.StatusOf(records);
  ASSERT_FALSE(original.error);

  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error) << made.error.number;
  const std::string base = BaseNameOf(made.name);
  EXPECT_EQ(FolderOfName(made.name), dir_.path().string());
  EXPECT_EQ(base.size(), 19u) << base;
  EXPECT_TRUE(base.starts_with(".delvox-edit-")) << base;
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{base, "r.uns"}));
  const NewFileResult other = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(other.error);
  EXPECT_NE(other.name, made.name);
  EXPECT_FALSE(files_.Remove(other.file, other.name));
  EXPECT_FALSE(Real().Close(other.file));

  ASSERT_EQ(Real().Write(made.file, "new bytes", 9).count, 9u);
  EXPECT_FALSE(files_.Empty(made.file));
  ASSERT_EQ(Real().Write(made.file, "new!", 4).count, 4u);
  EXPECT_FALSE(files_.CopyAttributes(made.file, records, original.status));
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  EXPECT_EQ(AttributesOf(made.name) & kept, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(AccessListOf(made.name), access_list) << "before anybody edits";
  const StatusResult copy = files_.StatusOfOpen(made.file);
  ASSERT_FALSE(copy.error);
  EXPECT_EQ(copy.status.type, FileType::kRegular);
  EXPECT_EQ(copy.status.size, 4u);
  EXPECT_EQ(copy.status.mode, original.status.mode);
  EXPECT_EQ(copy.status.file_number, files_.StatusOf(made.name).status.file_number);
  EXPECT_FALSE(files_.FlushToDisk(made.file));
  EXPECT_EQ(ReadWholeFile(records), "old!");

  EXPECT_FALSE(files_.Publish(made.file, made.name, records));
  EXPECT_EQ(ReadWholeFile(records), "new!");
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"r.uns"}) << "no name left behind";
  EXPECT_EQ(AttributesOf(records) & kept, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (secured) {
    EXPECT_EQ(AccessListOf(records), access_list);
  }
  EXPECT_FALSE(files_.FlushFolder(dir_.path().string()));
  // Still open, and still the file it became.
  EXPECT_TRUE(files_.Names(records, made.file));
  ASSERT_EQ(Real().Write(made.file, "+", 1).count, 1u);
  EXPECT_FALSE(Real().Close(made.file));
  EXPECT_EQ(ReadWholeFile(records), "new!+");
  SetFileAttributesA(records.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows makes no unnamed file: one that is not published is removed
// through its handle, even after CopyAttributes made it read-only.
TEST_F(RealSaveOnWindows, CreateBesideLeavesNothingWhenNotPublished) {
  WriteWholeFile(dir_ / "r.uns", "");
  ASSERT_TRUE(SetFileAttributesA((dir_ / "r.uns").c_str(), FILE_ATTRIBUTE_READONLY));
  const StatusResult original = files_.StatusOf(dir_ / "r.uns");
  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error);
  ASSERT_EQ(Real().Write(made.file, "1234", 4).count, 4u);
  EXPECT_FALSE(files_.CopyAttributes(made.file, dir_ / "r.uns", original.status));
  EXPECT_NE(AttributesOf(made.name) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(files_.Remove(made.file, made.name));
  EXPECT_FALSE(Real().Close(made.file));
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"r.uns"});
  SetFileAttributesA((dir_ / "r.uns").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(files_.CreateBeside(dir_ / "none", 0600).error);
}

/// How another program holds the record file.
struct HolderCase {
  const char* name;
  DWORD access;
  DWORD share;
  bool mapped;  // through a view of it in memory, its handles closed
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }

class RecordsHeldByAnother : public RealSaveOnWindows, public ::testing::WithParamInterface<HolderCase> {};

// Another program holding the record file in any way stops the move (the
// system says access denied for most of them): a file in use, in the
// system's words for it, and both files as they were.
TEST_P(RecordsHeldByAnother, StopsThePublishAsASharingViolation) {
  const std::string records = dir_ / "r.uns";
  WriteWholeFile(records, "old!");
  HANDLE holder = CreateFileA(records.c_str(), GetParam().access, GetParam().share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  void* view = nullptr;
  if (GetParam().mapped) {
    HANDLE mapping = CreateFileMappingA(holder, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    CloseHandle(mapping);
    CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;
  }
  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error);
  ASSERT_EQ(Real().Write(made.file, "new!", 4).count, 4u);
  const Error refused = files_.Publish(made.file, made.name, records);
  if (!refused && UnderWine()) {
    GTEST_SKIP() << "Wine moves over a file held this way";
  }
  EXPECT_EQ(refused.number, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(refused.code, ERROR_SHARING_VIOLATION);
  if (view != nullptr) {
    EXPECT_EQ(std::string(static_cast<const char*>(view), 4), "old!");
    UnmapViewOfFile(view);
  }
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
  EXPECT_EQ(ReadWholeFile(records), "old!");
  EXPECT_EQ(ReadWholeFile(made.name), "new!");
  EXPECT_FALSE(files_.Remove(made.file, made.name));
  EXPECT_FALSE(Real().Close(made.file));
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"r.uns"});
}

INSTANTIATE_TEST_SUITE_P(Holders, RecordsHeldByAnother,
                         ::testing::Values(HolderCase{"Reading", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      false},
                                           HolderCase{"LettingItBeDeleted", GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
                                           HolderCase{"ItsAttributesOnly", FILE_READ_ATTRIBUTES, 0, false},
                                           HolderCase{"ThroughAMappedView", GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true}),
                         test::ByName());

// A read-only record file is refused as it is, not as one in use.
TEST_F(RealSaveOnWindows, PublishOverAReadOnlyFileIsNoSharingViolation) {
  const std::string records = dir_ / "r.uns";
  WriteWholeFile(records, "old!");
  ASSERT_TRUE(SetFileAttributesA(records.c_str(), FILE_ATTRIBUTE_READONLY));
  const NewFileResult made = files_.CreateBeside(dir_.path().string(), 0600);
  ASSERT_FALSE(made.error);
  // Wine moves over it all the same.
  const Error refused = files_.Publish(made.file, made.name, records);
  EXPECT_NE(refused.number, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(files_.Remove(made.file, made.name));
  EXPECT_FALSE(Real().Close(made.file));
  SetFileAttributesA(records.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(RealSaveOnWindows, CreateNewNeverOverwritesAndMakesAReadOnlyFileThatItsHandleWrites) {
  WriteWholeFile(dir_ / "old", "keep");
  EXPECT_TRUE(files_.CreateNew(dir_ / "old", 0600).error);
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "keep");

  const OpenResult read_only = files_.CreateNew(dir_ / "read-only", 0444);
  ASSERT_FALSE(read_only.error);
  EXPECT_EQ(Real().Write(read_only.file, "x", 1).count, 1u) << "its handle still writes";
  EXPECT_NE(AttributesOf(dir_ / "read-only") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(files_.Names(dir_ / "read-only", read_only.file));
  EXPECT_FALSE(files_.Names(dir_ / "old", read_only.file));
  EXPECT_FALSE(files_.Remove(read_only.file, dir_ / "old")) << "another file's name is left, and no error";
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "keep");
  Real().Close(read_only.file);
  SetFileAttributesA((dir_ / "read-only").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(NamesOnWindows, TheFolderOfANameIsWhereTheSystemLooksForIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"r.uns", "."},
      {"dir\\r.uns", "dir"},
      {"dir/sub/r.uns", "dir/sub"},
      {"dir\\sub/r.uns", "dir\\sub"},
      {"C:\\r.uns", "C:\\"},
      {"C:/r.uns", "C:/"},
      {"C:\\dir\\r.uns", "C:\\dir"},
      {"D:r.uns", "D:"},
      {"D:dir\\r.uns", "D:dir"},
      {"\\r.uns", "\\"},
      {"/r.uns", "/"},
      {"\\dir\\r.uns", "\\dir"},
      {"\\\\?\\D:\\r.uns", "\\\\?\\D:\\"},
      {"\\\\?\\D:\\dir\\r.uns", "\\\\?\\D:\\dir"},
      {"\\\\.\\D:\\r.uns", "\\\\.\\D:\\"},
      {"\\\\server\\share\\r.uns", "\\\\server\\share\\"},
      {"\\\\server\\share\\dir\\r.uns", "\\\\server\\share\\dir"},
      {"//server/share/r.uns", "//server/share/"},
      {"\\\\?\\UNC\\server\\share\\r.uns", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\UNC\\server\\share\\dir\\r.uns", "\\\\?\\UNC\\server\\share\\dir"},
      {"\\\\?\\Volume{0a1b}\\r.uns", "\\\\?\\Volume{0a1b}\\"},
  };
  for (const auto& [name, folder] : cases) {
    EXPECT_EQ(FolderOfName(name), folder) << name;
    // The folder and the last component make the name again.
    const std::string base = BaseNameOf(name);
    EXPECT_EQ(base, "r.uns") << name;
    const std::string joined = JoinPath(FolderOfName(name), base);
    if (std::string(folder) != ".") {
      EXPECT_EQ(joined.size(), std::string(name).size()) << name << " gives " << joined;
    }
  }
}

// ---------------------------------------------------------------------------
// The editing session

class RealSessionOnWindows : public ::testing::Test {
 protected:
  ~RealSessionOnWindows() override { win32::ForgetInterruptionsForTest(); }

  EditSession& session_ = RealEditSession();
  TempDir dir_;
};

TEST_F(RealSessionOnWindows, RunAndWaitAddsEachWordInQuotesAndTellsHowTheEditorEnded) {
  std::filesystem::create_directory(dir_ / "a folder");
  const std::string text = dir_ / "a folder\\t x.txt";
  WriteWholeFile(text, "1\r\n2\r\n");
  ProgramRun run = session_.RunAndWait({TestEditor() + " set 2 -5", text});
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.ending, ProgramRun::Ending::kExit);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(text), "1\r\n-5\r\n");

  run = session_.RunAndWait({TestEditor() + " fail", text});
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.ending, ProgramRun::Ending::kExit);
  EXPECT_EQ(run.status, 1);

  run = session_.RunAndWait({TestEditor() + " crash", text});
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.ending, ProgramRun::Ending::kException);
  EXPECT_EQ(static_cast<DWORD>(run.status), 0xC0000005u);

  run = session_.RunAndWait({"no-such-program-of-delvox", text});
  EXPECT_TRUE(run.error);
}

TEST_F(RealSessionOnWindows, APrivateFolderIsMadeInTheTemporaryFolderAndRemovedWithEverythingInIt) {
  const NameResult folder = session_.MakePrivateFolder("delvox-edit-test-");
  const NameResult other = session_.MakePrivateFolder("delvox-edit-test-");
  ASSERT_FALSE(folder.error);
  ASSERT_FALSE(other.error);
  EXPECT_NE(folder.name, other.name);
  char temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof temporary, temporary);
  const std::string expected = std::string(temporary, length) + "delvox-edit-test-";
  EXPECT_EQ(folder.name.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::filesystem::is_directory(folder.name));

  // What an editor leaves: a backup, a swap file in a folder of its own, a
  // read-only file, a name beyond the ANSI code page.
  WriteWholeFile(folder.name + "\\r.uns.txt", "1\r\n");
  WriteWholeFile(folder.name + "\\r.uns.txt~", "0\r\n");
  std::filesystem::create_directories(folder.name + "\\.swap\\deeper");
  WriteWholeFile(folder.name + "\\.swap\\deeper\\r.swp", "swap");
  ASSERT_TRUE(SetFileAttributesA((folder.name + "\\r.uns.txt~").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA((folder.name + "\\.swap").c_str(), FILE_ATTRIBUTE_READONLY));
  const std::wstring wide = win32::Wide(folder.name) + L"\\\u03A9\u4E2D.txt";
  HANDLE made = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);

  EXPECT_FALSE(session_.RemoveFolder(folder.name));
  EXPECT_FALSE(std::filesystem::exists(folder.name));
  EXPECT_FALSE(session_.RemoveFolder(other.name));
  EXPECT_TRUE(session_.RemoveFolder(folder.name)) << "gone already";
}

TEST_F(RealSessionOnWindows, TheTerminalIsTheConsoleOrNothing) {
  const Terminal terminal = session_.OpenTerminal();
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE ||
                       GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
  EXPECT_EQ(terminal.input == kNoFile, terminal.output == kNoFile);
  if (terminal.input == kNoFile) {
    EXPECT_FALSE(console) << "a console, but no terminal";
    return;
  }
  EXPECT_TRUE(GetConsoleMode(win32::ToHandle(terminal.input), &mode));
  EXPECT_TRUE(GetConsoleMode(win32::ToHandle(terminal.output), &mode));
  EXPECT_FALSE(Real().Close(terminal.input));
  EXPECT_FALSE(Real().Close(terminal.output));
}

// The console's handler runs on a thread of its own, as the console starts
// it; here a thread of the test calls it.
TEST_F(RealSessionOnWindows, AnInterruptionIsNotedAndEndsAReadOfAPipe) {
  EXPECT_FALSE(win32::OnConsoleControl(CTRL_C_EVENT)) << "not caught yet: the process ends as always";
  EXPECT_EQ(session_.Interruption(), 0);
  session_.CatchInterruptions();

  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  std::thread breaker([] {
    Sleep(100);
    win32::OnConsoleControl(CTRL_BREAK_EVENT);
    win32::OnConsoleControl(CTRL_C_EVENT);  // the first one counts
  });
  char byte = 0;
  const TransferResult read = Real().Read(win32::FromHandle(reader), &byte, 1);
  breaker.join();
  EXPECT_TRUE(read.error) << "came back with nothing written to the pipe";
  EXPECT_EQ(session_.Interruption(), 21);
  // Once one is noted, a read that would wait does not start.
  EXPECT_TRUE(Real().Read(win32::FromHandle(reader), &byte, 1).error);
  CloseHandle(reader);
  CloseHandle(writer);

  // Nor does any other read: the session acts on the interruption.
  WriteWholeFile(dir_ / "f", "x");
  const OpenResult file = Real().OpenForReading(dir_ / "f", ReadSharing::kReadersOnly);
  ASSERT_FALSE(file.error);
  EXPECT_TRUE(Real().Read(file.file, &byte, 1).error);
  Real().Close(file.file);
}

TEST_F(RealSessionOnWindows, OpenTextOpensAFileSharedWithWritersAndRefusesAFolder) {
  WriteWholeFile(dir_ / "t.txt", "1\r\n");
  HANDLE writer = CreateFileA((dir_ / "t.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const OpenResult text = session_.OpenText(dir_ / "t.txt");
  ASSERT_FALSE(text.error) << "another program writing it is no refusal";
  char bytes[8] = {};
  const TransferResult read = session_.WaitAndRead(text.file, bytes, sizeof bytes);
  EXPECT_FALSE(read.error);
  EXPECT_EQ(std::string(bytes, read.count), "1\r\n");
  EXPECT_EQ(session_.WaitAndRead(text.file, bytes, sizeof bytes).count, 0u) << "the end";
  EXPECT_FALSE(Real().Close(text.file));
  CloseHandle(writer);

  const OpenResult folder = session_.OpenText(dir_.path().string());
  EXPECT_TRUE(folder.error);
  EXPECT_EQ(folder.file, kNoFile);
  const OpenResult missing = session_.OpenText(dir_ / "none");
  EXPECT_TRUE(win32::IsMissing(static_cast<DWORD>(missing.error.number)));
}

// The one wait for input: an interruption noted before it starts ends it
// before anything is read; one noted during it cancels it.
TEST_F(RealSessionOnWindows, WaitAndReadEndsForAnInterruptionNotedBeforeOrDuringIt) {
  session_.CatchInterruptions();
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  char byte = 0;
  std::thread breaker([] {
    Sleep(100);
    win32::OnConsoleControl(CTRL_BREAK_EVENT);
  });
  const TransferResult during = session_.WaitAndRead(win32::FromHandle(reader), &byte, 1);
  breaker.join();
  EXPECT_TRUE(during.error) << "came back with nothing written to the pipe";
  EXPECT_EQ(session_.Interruption(), 21);

  // Noted already: nothing is read, not even what waits in the pipe.
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(writer, "x", 1, &count, nullptr));
  EXPECT_TRUE(session_.WaitAndRead(win32::FromHandle(reader), &byte, 1).error);
  ASSERT_TRUE(ReadFile(reader, &byte, 1, &count, nullptr));
  EXPECT_EQ(byte, 'x') << "read although an interruption was noted";
  CloseHandle(reader);
  CloseHandle(writer);
}

// An interruption noted at any moment around the call, between the
// session's last look and the read included, ends the wait: never a read
// that waits on. A watchdog writes to the pipe after a while, so that a
// missed one fails rather than hangs.
TEST_F(RealSessionOnWindows, WaitAndReadMissesNoInterruptionNotedAroundItsStart) {
  std::mt19937 random(12345);
  for (int round = 0; round < 60 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    win32::ForgetInterruptionsForTest();
    session_.CatchInterruptions();
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
    const auto delay = std::chrono::microseconds(random() % 3000);
    std::atomic<bool> done{false};
    std::thread breaker([delay] {
      const auto until = std::chrono::steady_clock::now() + delay;
      while (std::chrono::steady_clock::now() < until) {
      }
      win32::OnConsoleControl(CTRL_C_EVENT);
    });
    std::thread watchdog([&done, writer] {
      for (int wait = 0; wait < 500 && !done; ++wait) Sleep(10);
      DWORD count = 0;
      if (!done) WriteFile(writer, "w", 1, &count, nullptr);
    });
    // The session's last look, then the wait, as the session calls them.
    char byte = 0;
    TransferResult read;
    if (session_.Interruption() == 0) read = session_.WaitAndRead(win32::FromHandle(reader), &byte, 1);
    done = true;
    breaker.join();
    watchdog.join();
    EXPECT_EQ(session_.Interruption(), 2);
    EXPECT_EQ(read.count, 0u) << "waited on until the watchdog wrote";
    CloseHandle(reader);
    CloseHandle(writer);
  }
}

TEST_F(RealSessionOnWindows, TheConsoleClosingIsAnInterruptionThatWaitsForTheSessionToEnd) {
  session_.CatchInterruptions();
  std::atomic<bool> returned{false};
  std::thread closer([&returned] {
    win32::OnConsoleControl(CTRL_CLOSE_EVENT);
    returned = true;
  });
  for (int wait = 0; wait < 500 && session_.Interruption() == 0; ++wait) Sleep(10);
  EXPECT_EQ(session_.Interruption(), 2);
  Sleep(100);
  EXPECT_FALSE(returned) << "the system would end the process as soon as the handler returns";
  win32::ForgetInterruptionsForTest();  // as the process ending would
  closer.join();
}

// While the editor runs, Ctrl-C is the editor's: not noted. Ctrl-Break is
// noted, and the session waits for the editor to end all the same.
TEST_F(RealSessionOnWindows, CtrlCIsTheEditorsWhileItRunsAndABreakWaitsForItsEnd) {
  session_.CatchInterruptions();
  const std::string mark = dir_ / "running";
  std::atomic<BOOL> control_c{FALSE};
  std::thread typist([&] {
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(mark); ++wait) Sleep(10);
    control_c = win32::OnConsoleControl(CTRL_C_EVENT);
    EXPECT_EQ(session_.Interruption(), 0);
    win32::OnConsoleControl(CTRL_BREAK_EVENT);
    Sleep(100);
    std::filesystem::remove(mark);  // the editor ends
  });
  const ProgramRun run = session_.RunAndWait({TestEditor() + " wait \"" + mark + "\"", dir_ / "t.txt"});
  typist.join();
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.ending, ProgramRun::Ending::kExit);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(control_c) << "handled: the session lives on";
  EXPECT_EQ(session_.Interruption(), 21);
}

// Interrupted, the session ends as a program that Ctrl-C ended, which cmd
// shows as ^C; any other status is the status.
TEST(RealSystemEndOnWindows, AfterAnInterruptionTheProcessEndsAsCtrlCEndsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto interrupted = [](int signal_number, int status) {
    RealEditSession().CatchInterruptions();
    win32::OnConsoleControl(signal_number == 21 ? CTRL_BREAK_EVENT : CTRL_C_EVENT);
    Real().ExitProcess(status);
  };
  const auto ended_by_ctrl_c = [](int code) { return static_cast<DWORD>(code) == STATUS_CONTROL_C_EXIT; };
  EXPECT_EXIT(interrupted(2, 130), ended_by_ctrl_c, "");
  EXPECT_EXIT(interrupted(21, 149), ended_by_ctrl_c, "");
  EXPECT_EXIT(interrupted(2, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Real().ExitProcess(130), ::testing::ExitedWithCode(130), "");
}

// ---------------------------------------------------------------------------
// Text for a person, and the system's words

TEST(RealTextOnWindows, AFileOrAPipeGetsTheBytesAsTheyAre) {
  TempDir dir;
  // A character cut between two calls, and bytes that are no UTF-8.
  const std::string first = "\u03A9bad \xC3";
  const std::string second = "\xBC.txt \xFF\xFE\r\n";
  const OpenResult file = Real().CreateAlways(dir / "out.txt");
  ASSERT_FALSE(file.error);
  EXPECT_EQ(Real().WriteText(file.file, first.data(), first.size()).count, first.size());
  EXPECT_EQ(Real().WriteText(file.file, second.data(), second.size()).count, second.size());
  Real().Close(file.file);
  EXPECT_EQ(ReadWholeFile(dir / "out.txt"), first + second);

  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  EXPECT_EQ(Real().WriteText(win32::FromHandle(writer), first.data(), first.size()).count, first.size());
  char bytes[16] = {};
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(reader, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(std::string(bytes, count), first);
  CloseHandle(reader);
  CloseHandle(writer);
}

// A console shows the UTF-8 name whatever its code page, a character cut
// between two writes included. Needs a console: run the tests in a terminal.
TEST(RealTextOnWindows, AConsoleShowsTheCharactersOfUtf8) {
  HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console";
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before));
  const std::string first = "\r\u03A9bad \xC3";
  const std::string second = "\xBC.txt";
  const FileHandle file = win32::FromHandle(console);
  EXPECT_EQ(Real().WriteText(file, first.data(), first.size()).count, first.size());
  EXPECT_EQ(Real().WriteText(file, second.data(), second.size()).count, second.size());
  wchar_t shown[10] = {};
  DWORD count = 0;
  const COORD start = {0, before.dwCursorPosition.Y};
  ASSERT_TRUE(ReadConsoleOutputCharacterW(console, shown, 10, start, &count));
  EXPECT_EQ(std::wstring(shown, count), L"\u03A9bad \u00FC.txt");
  Real().WriteText(file, "\r\n", 2);
  CloseHandle(console);
}

TEST(RealTextOnWindows, TheSystemsWordsComeWithoutTheirFullStop) {
  for (const DWORD number : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
    const std::string words = Real().ErrorText(win32::ErrorOf(number));
    ASSERT_FALSE(words.empty());
    EXPECT_NE(words.back(), '.') << words;
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
  }
}

TEST(RealTextOnWindows, TheEnvironmentTellsAnEmptyValueFromNone) {
  const std::string long_value(1000, 'v');
  ASSERT_TRUE(SetEnvironmentVariableA("DELVOX_TEST_VALUE", long_value.c_str()));
  EXPECT_EQ(Real().Environment("DELVOX_TEST_VALUE"), long_value);
  ASSERT_TRUE(SetEnvironmentVariableA("DELVOX_TEST_VALUE", ""));
  EXPECT_EQ(Real().Environment("DELVOX_TEST_VALUE"), std::string());
  ASSERT_TRUE(SetEnvironmentVariableA("DELVOX_TEST_VALUE", nullptr));
  EXPECT_EQ(Real().Environment("DELVOX_TEST_VALUE"), std::nullopt);
}

TEST(NamesOnWindows, TheEditableNameHasNothingThatCmdExpandsAndKeepsItsEnd) {
  EXPECT_EQ(EditableFileName("r.uns.txt"), "r.uns.txt");
  EXPECT_EQ(EditableFileName("100%!r.uns.txt"), "100__r.uns.txt");
  const std::string long_name = std::string(100, 'a') + "b.uns.txt";
  EXPECT_EQ(EditableFileName(long_name), std::string(55, 'a') + "b.uns.txt");
  // Never cut inside a character: one that the cut would halve goes whole.
  const std::string rest = std::string(56, 'a') + "bad.txt";
  EXPECT_EQ(EditableFileName("\xCE\xA9" + rest), rest);
  EXPECT_EQ(EditableFileName("x\xCE\xA9" + rest.substr(1)), "\xCE\xA9" + rest.substr(1));
  EXPECT_EQ(JoinPath("C:\\tmp", "a"), "C:\\tmp\\a");
  EXPECT_EQ(JoinPath("C:\\", "a"), "C:\\a");
  EXPECT_EQ(TemporaryFolderSetting(), "TMP or TEMP");
}

}  // namespace
}  // namespace delvox::platform
