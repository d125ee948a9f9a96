// A Windows program of the end-to-end tests only: holds a file open for
// writing, as an editor or a logger may, until its standard input ends.
//
//   delvox_hold_open [--share-delete] FILE
//
// With --share-delete it lets others delete or rename the file meanwhile, as
// many programs that only log or watch do; Windows still moves nothing over
// a file that is open.
//
// Prints "holding" and a line end once the file is open, so that the test
// knows when to start the program under test; exits 0 when standard input
// has ended and the file is closed, 1 when FILE cannot be opened.
#include <windows.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const bool share_delete = argc == 3 && std::string_view(argv[1]) == "--share-delete";
  if (argc != 2 && !share_delete) {
    std::fputs("usage: delvox_hold_open [--share-delete] FILE\n", stderr);
    return 2;
  }
  const char* name = argv[argc - 1];
  // Writers and readers may share it, as most programs that write allow.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
  HANDLE file = CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "delvox_hold_open: %s: error %lu\n", name, GetLastError());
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
