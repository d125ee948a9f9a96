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

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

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

  EXPECT_TRUE(files_.MayWrite(dir_ / "a"));
  ASSERT_TRUE(SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(files_.MayWrite(dir_ / "a"));
  SetFileAttributesA((dir_ / "a").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(files_.MayWrite(dir_ / "a"));
}

// A symbolic link stays a link: its final name is the target, which the
// save replaces. Wine 8 makes no Windows links (its CreateSymbolicLinkA
// makes nothing); the end-to-end case SymbolicLinkStaysALinkOnWindows saves
// through a Unix link there.
TEST_F(RealSaveOnWindows, ALinkLeadsToItsTarget) {
  WriteWholeFile(dir_ / "target", "1234");
  if (!CreateSymbolicLinkA((dir_ / "link").c_str(), "target", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      AttributesOf(dir_ / "link") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no symbolic link here";
  }
  const NameResult final_name = files_.FinalName(dir_ / "link");
  EXPECT_FALSE(final_name.error);
  EXPECT_EQ(final_name.name, dir_ / "target");
}

TEST_F(RealSaveOnWindows, TheLockIsHeldWhileItsHolderLivesAndALeftoverIsTakenOverEmpty) {
  const std::string lock = dir_ / "r.uns.delvox-edit";
  const LockResult first = files_.TakeLock(lock, 0600);
  ASSERT_FALSE(first.error);
  EXPECT_FALSE(first.held);
  EXPECT_FALSE(first.taken_over);
  ASSERT_EQ(Real().Write(first.file, "left", 4).count, 4u);

  const LockResult second = files_.TakeLock(lock, 0600);
  EXPECT_TRUE(second.held);
  EXPECT_FALSE(second.error);
  EXPECT_EQ(second.file, kNoFile);
  EXPECT_EQ(ReadWholeFile(lock), "left") << "a held lock is not touched";

  // Its holder gone, as when a session ends without removing it.
  ASSERT_TRUE(SetFileAttributesA(lock.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_FALSE(Real().Close(first.file));
  const LockResult third = files_.TakeLock(lock, 0600);
  ASSERT_FALSE(third.error);
  EXPECT_FALSE(third.held);
  EXPECT_TRUE(third.taken_over);
  EXPECT_EQ(ReadWholeFile(lock), "");
  EXPECT_EQ(AttributesOf(lock) & FILE_ATTRIBUTE_HIDDEN, 0u) << "a leftover's attributes stay behind";
  ASSERT_EQ(Real().Write(third.file, "ab", 2).count, 2u);
  EXPECT_FALSE(files_.Empty(third.file));
  ASSERT_EQ(Real().Write(third.file, "c", 1).count, 1u);
  EXPECT_EQ(ReadWholeFile(lock), "c") << "emptied, and written from the start again";
  EXPECT_FALSE(files_.Remove(lock)) << "removed by name while held";
  EXPECT_FALSE(Real().Close(third.file));
  EXPECT_FALSE(std::filesystem::exists(lock));

  // A folder of that name is in the way: an error, not a held lock.
  std::filesystem::create_directory(lock);
  const LockResult folder = files_.TakeLock(lock, 0600);
  EXPECT_TRUE(folder.error);
  EXPECT_FALSE(folder.held);
  EXPECT_EQ(folder.file, kNoFile);
}

TEST_F(RealSaveOnWindows, ReplaceMovesTheHeldLockOverTheFileWithItsAttributesAndAccessList) {
  const std::string records = dir_ / "r.uns";
  const std::string lock = dir_ / "r.uns.delvox-edit";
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

  const LockResult taken = files_.TakeLock(lock, 0600);
  ASSERT_FALSE(taken.error);
  ASSERT_EQ(Real().Write(taken.file, "new!", 4).count, 4u);
  EXPECT_FALSE(files_.CopyAttributes(taken.file, records, original.status));
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  EXPECT_EQ(AttributesOf(lock) & kept, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(AccessListOf(lock), access_list) << "before anybody edits";
  EXPECT_FALSE(files_.FlushToDisk(taken.file));

  EXPECT_FALSE(files_.Replace(taken.file, lock, records));
  EXPECT_EQ(ReadWholeFile(records), "new!");
  EXPECT_FALSE(std::filesystem::exists(lock));
  EXPECT_EQ(AttributesOf(records) & kept, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (secured) {
    EXPECT_EQ(AccessListOf(records), access_list);
  }
  EXPECT_FALSE(files_.FlushFolder(dir_.path().string()));
  // Still open, and still the file it became.
  ASSERT_EQ(Real().Write(taken.file, "+", 1).count, 1u);
  EXPECT_FALSE(Real().Close(taken.file));
  EXPECT_EQ(ReadWholeFile(records), "new!+");
  SetFileAttributesA(records.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program holding the record file open stops the move: the system's
// words for a file in use, and both files as they were.
TEST_F(RealSaveOnWindows, ReplaceOverAFileThatAnotherHolderHasOpenIsASharingViolation) {
  const std::string records = dir_ / "r.uns";
  const std::string lock = dir_ / "r.uns.delvox-edit";
  WriteWholeFile(records, "old!");
  HANDLE holder = CreateFileA(records.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const LockResult taken = files_.TakeLock(lock, 0600);
  ASSERT_FALSE(taken.error);
  ASSERT_EQ(Real().Write(taken.file, "new!", 4).count, 4u);
  const Error refused = files_.Replace(taken.file, lock, records);
  EXPECT_EQ(refused.number, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadWholeFile(records), "old!");
  EXPECT_EQ(ReadWholeFile(lock), "new!");
  CloseHandle(holder);
  EXPECT_FALSE(files_.Remove(lock));
  EXPECT_FALSE(Real().Close(taken.file));
}

TEST_F(RealSaveOnWindows, CreateNewNeverOverwritesAndRemoveTakesAReadOnlyFileOfItsOwn) {
  WriteWholeFile(dir_ / "old", "keep");
  EXPECT_TRUE(files_.CreateNew(dir_ / "old", 0600).error);
  EXPECT_EQ(ReadWholeFile(dir_ / "old"), "keep");

  const OpenResult read_only = files_.CreateNew(dir_ / "read-only", 0444);
  ASSERT_FALSE(read_only.error);
  EXPECT_EQ(Real().Write(read_only.file, "x", 1).count, 1u) << "its handle still writes";
  Real().Close(read_only.file);
  EXPECT_NE(AttributesOf(dir_ / "read-only") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(files_.Remove(dir_ / "read-only"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "read-only"));
  EXPECT_FALSE(files_.Remove(dir_ / "old"));
  EXPECT_TRUE(files_.Remove(dir_ / "old"));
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
