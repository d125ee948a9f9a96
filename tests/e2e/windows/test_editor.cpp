// A Windows program of the end-to-end tests only: the editor that
// delvox-edit runs in the Windows cases, in place of the shell scripts of the
// Linux ones. It edits without a terminal and exits.
//
//   delvox_test_editor set LINE TEXT FILE   line LINE (from 1) becomes TEXT,
//                                           its line end kept
//   delvox_test_editor keep FILE            leaves FILE alone, status 0
//   delvox_test_editor fail FILE            leaves FILE alone, status 1
//   delvox_test_editor crash FILE           writes through a null pointer: ended
//                                           by exception 0xC0000005
//   delvox_test_editor wait MARK FILE       makes the file MARK, then waits
//                                           until it is gone, status 0 (for a
//                                           test that acts while an editor runs)
//   delvox_test_editor await GO WHILE FILE  waits until the file GO exists or
//                                           WHILE is gone, status 0 (a gate
//                                           that a batch-file editor waits at)
//
// FILE comes last, as delvox-edit adds it to the editor's command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool ReadAll(const char* name, std::string& bytes) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, count);
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

bool WriteAll(const char* name, const std::string& bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Ends the process with the exception's code, as Windows does for a crash
// when no debugger takes it, without the crash dialog of Windows and without
// the debugger that Wine starts, which would print its backtrace on the
// standard error that the editor shares with delvox-edit.
LONG WINAPI EndWithTheException(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

int Fail(const char* why) {
  std::fprintf(stderr, "delvox_test_editor: %s\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string action = argc >= 3 ? argv[1] : "";
  const char* file = argv[argc - 1];
  if (action == "keep" && argc == 3) return 0;
  if (action == "fail" && argc == 3) return 1;
  if (action == "crash" && argc == 3) {
    SetUnhandledExceptionFilter(EndWithTheException);
    // Read at run time: a null that the compiler saw would become a trap.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  if (action == "wait" && argc == 4) {
    if (!WriteAll(argv[2], "")) return Fail("cannot make the mark");
    while (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(10);
    return 0;
  }
  if (action == "await" && argc == 5) {
    // Gone with the test's folder when a failed test leaves the gate shut.
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) {
      Sleep(1);
    }
    return 0;
  }
  if (action != "set" || argc != 5) {
    return Fail(
        "usage: set LINE TEXT FILE | keep FILE | fail FILE | crash FILE | wait MARK FILE | await GO WHILE FILE");
  }
  const long line = std::strtol(argv[2], nullptr, 10);
  std::string bytes;
  if (line < 1 || !ReadAll(file, bytes)) return Fail("cannot read the file, or no such line");
  std::size_t start = 0;
  for (long n = 1; n < line; ++n) {
    start = bytes.find('\n', start);
    if (start == std::string::npos) return Fail("no such line");
    ++start;
  }
  std::size_t end = bytes.find('\n', start);
  if (end == std::string::npos) end = bytes.size();
  if (end > start && bytes[end - 1] == '\r') --end;
  bytes.replace(start, end - start, argv[3]);
  return WriteAll(file, bytes) ? 0 : Fail("cannot write the file");
}
