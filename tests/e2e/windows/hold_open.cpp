// A Windows program of the end-to-end tests only: holds a file open for
// writing, as an editor or a logger may, until its standard input ends.
//
//   delvox_hold_open FILE
//
// Prints "holding" and a line end once the file is open, so that the test
// knows when to start the program under test; exits 0 when standard input
// has ended and the file is closed, 1 when FILE cannot be opened.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: delvox_hold_open FILE\n", stderr);
    return 2;
  }
  // Writers and readers may share it, as most programs that write allow.
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "delvox_hold_open: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  // Written as it stands: the C runtime's stdout would make the LF a CR LF.
  const char holding[] = "holding\n";
  DWORD count = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), holding, DWORD{sizeof holding - 1}, &count, nullptr);
  char buffer[256];
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count != 0) {
  }
  CloseHandle(file);
  return 0;
}
