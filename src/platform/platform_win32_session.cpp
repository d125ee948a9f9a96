// The platform layer on Windows, the editing session: the private folder for
// the text, the editor's run, the console as the terminal, and the console's
// interruptions (Ctrl-C, Ctrl-Break, the console closing), which arrive on a
// thread of their own.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_win32.h"

namespace delvox::platform {
namespace win32 {
namespace {

// What the console's handler and the main thread share; the handler runs on
// a thread that the system starts for each event.
std::atomic<bool> catching{false};
std::atomic<int> noted{0};
/// The editor runs: a Ctrl-C is the editor's.
std::atomic<bool> editor_running{false};
/// The main thread waits in a call that CancelSynchronousIo can end.
std::atomic<bool> main_waits{false};
/// The main thread, for CancelSynchronousIo (a real handle: the pseudo
/// handle of GetCurrentThread means the caller's own thread).
HANDLE main_thread = nullptr;
/// Set when an interruption is noted; reset for the tests only.
HANDLE noted_event = nullptr;
/// Ends the wait of a handler for the console closing; only a test sets it.
HANDLE closing_done = nullptr;

void InstallHandler() {
  static const bool installed = [] {
    noted_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    closing_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
  }();
  (void)installed;
}

/// Ends the main thread's wait in a read. It may be about to start it: it
/// said it waits before it last looked for an interruption, so the cancel is
/// tried again until it meets the read or the wait is over.
void CancelMainThreadWait() {
  if (main_thread == nullptr) return;
  for (int attempt = 0; attempt < 200 && main_waits.load(); ++attempt) {
    if (CancelSynchronousIo(main_thread)) return;
    Sleep(10);
  }
}

}  // namespace

bool InterruptionsCaught() { return catching.load(); }
int NotedInterruption() { return noted.load(); }

CancellableWait::CancellableWait(bool cancellable) : cancellable_(cancellable) {
  if (cancellable_) main_waits.store(true);
}
CancellableWait::~CancellableWait() {
  if (cancellable_) main_waits.store(false);
}

bool AwaitInterruption() {
  if (noted.load() != 0) return true;
  if (noted_event == nullptr) return false;
  // The handler's thread starts as the read ends: a moment is plenty.
  WaitForSingleObject(noted_event, 1000);
  return noted.load() != 0;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT:
      // The console gives the editor its own Ctrl-C: for it to act on,
      // while the session lives on.
      if (editor_running.load()) return TRUE;
      signal_number = 2;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = 2;
      break;
    case CTRL_BREAK_EVENT:
      signal_number = 21;
      break;
    default:
      return FALSE;  // logoff and shutdown reach services only
  }
  if (!catching.load()) return FALSE;  // the default: the process ends
  int none = 0;
  noted.compare_exchange_strong(none, signal_number);
  if (noted_event != nullptr) SetEvent(noted_event);
  // The console gives an editor that runs the same event: it ends, and the
  // session after it, which waits for it.
  CancelMainThreadWait();
  if (event == CTRL_CLOSE_EVENT && closing_done != nullptr) {
    // The system ends the process as soon as this returns, and at the
    // latest some seconds after the console closed: the main thread puts
    // things right meanwhile and ends the process first.
    WaitForSingleObject(closing_done, 10'000);
  }
  return TRUE;
}

void ForgetInterruptionsForTest() {
  if (closing_done != nullptr) SetEvent(closing_done);
  catching.store(false);
  noted.store(0);
  if (noted_event != nullptr) ResetEvent(noted_event);
}

}  // namespace win32

namespace {

using win32::ErrorOf;
using win32::FromHandle;
using win32::LastError;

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

/// Removes an entry that a read-only attribute protects once the attribute
/// is cleared.
bool RemoveEntry(const std::wstring& name, bool folder) {
  const auto remove = [&] { return folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str()); };
  if (remove()) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    if (remove()) return true;
  }
  SetLastError(error);
  return false;
}

/// Removes a folder's contents, depth first; a link or junction inside is
/// removed as itself, never followed. Goes on past a refusal; the first.
Error RemoveContents(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Error{} : LastError();
  }
  Error first;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const bool folder_entry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder_entry && !link) {
      if (const Error inside = RemoveContents(path); inside && !first) first = inside;
    }
    // A link to a folder is a folder entry of its own, removed as one.
    if (!RemoveEntry(path, folder_entry) && !first) first = LastError();
  } while (FindNextFileW(search, &entry));
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES && !first) first = ErrorOf(ended);
  return first;
}

class Win32EditSession final : public EditSession {
 public:
  NameResult MakePrivateFolder(const std::string& prefix) override {
    // GetTempPathA gives the folder of TMP, else TEMP, as a full name.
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
    return {{}, ErrorOf(ERROR_ALREADY_EXISTS)};
  }

  Error RemoveFolder(const std::string& name) override {
    // Wide: an editor may leave a name (a backup, a swap file) that the
    // ANSI code page cannot spell.
    const std::wstring folder = win32::Wide(name);
    if (folder.empty()) return ErrorOf(ERROR_INVALID_NAME);
    const Error inside = RemoveContents(folder);
    if (!RemoveEntry(folder, true)) return inside ? inside : LastError();
    return inside;
  }

  ProgramRun RunAndWait(const std::vector<std::string>& words) override {
    if (words.empty()) return {ErrorOf(ERROR_INVALID_PARAMETER)};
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
    // Ctrl-C is the editor's while it runs. Not SetConsoleCtrlHandler(NULL,
    // TRUE): the editor would inherit that, and Ctrl-C would not reach it.
    win32::InstallHandler();
    win32::editor_running.store(true);
    if (win32::noted.load() != 0) {
      // Noted after the session's last look: no editor starts for a session
      // that is ending.
      win32::editor_running.store(false);
      return {ErrorOf(ERROR_OPERATION_ABORTED)};
    }
    ProgramRun run;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
      run.error = LastError();
    } else {
      run.started = true;
      CloseHandle(process.hThread);
      // Not cut short by an interruption: the console gives the editor the
      // same Ctrl-Break or close, and the session ends after it.
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process.hProcess, &code)) {
        // An exception (0xC0000005, ...) ends a process with its NTSTATUS,
        // whose two top bits say "error".
        const bool exception = (code & 0xC0000000) == 0xC0000000;
        run.ending = exception ? ProgramRun::Ending::kException : ProgramRun::Ending::kExit;
        run.status = static_cast<int>(code);
      } else {
        run.error = LastError();
      }
      CloseHandle(process.hProcess);
    }
    win32::editor_running.store(false);
    return run;
  }

  Terminal OpenTerminal() override {
    // The console's input, and its screen, whatever the standard streams
    // lead to; none without a console. Read and write for both, as the
    // console's mode calls need.
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE input = CreateFileA("CONIN$", access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return {};
    HANDLE output = CreateFileA("CONOUT$", access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      CloseHandle(input);
      return {};
    }
    return {FromHandle(input), FromHandle(output)};
  }

  OpenResult OpenText(const std::string& name) override {
    // As a text is read anywhere else: shared with readers and writers. A
    // Windows open never waits for a pipe's other end; without backup
    // semantics a folder is refused as access denied, and a system that
    // would open one still is.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {kNoFile, LastError()};
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(handle);
      return {kNoFile, ErrorOf(ERROR_ACCESS_DENIED)};
    }
    return {FromHandle(handle), {}};
  }

  TransferResult WaitAndRead(FileHandle file, void* buffer, std::size_t size) override {
    return win32::ReadUnlessInterrupted(file, buffer, size);
  }

  void CatchInterruptions() override {
    if (win32::main_thread == nullptr) {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &win32::main_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    }
    win32::InstallHandler();
    ResetEvent(win32::closing_done);
    win32::catching.store(true);
  }

  int Interruption() override { return win32::noted.load(); }
};

}  // namespace

EditSession& RealEditSession() {
  static Win32EditSession session;
  return session;
}

}  // namespace delvox::platform
