// A Windows program of the end-to-end tests only: holds a file open for
// writing, as an editor or a logger may, until its standard input ends.
//
//   delvox_hold_open [--share-delete | --attributes | --mapped] FILE
//
// With --share-delete it lets others delete or rename the file meanwhile, as
// many programs that only log or watch do; Windows still moves nothing over
// a file that is open. With --attributes it asks for the file's attributes
// only, as a program that watches files may, which takes no part in
// sharing; with --mapped it reads it through a view mapped in memory, its
// handles closed, as a program that maps its data does. Windows moves
// nothing over either.
//
// Prints "holding" and a line end once the file is open, so that the test
// knows when to start the program under test; exits 0 when standard input
// has ended and the file is closed, 1 when FILE cannot be opened.
#include <windows.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  const bool share_delete = mode == "--share-delete";
  const bool attributes = mode == "--attributes";
  const bool mapped = mode == "--mapped";
  if (argc != 2 && !share_delete && !attributes && !mapped) {
    std::fputs("usage: delvox_hold_open [--share-delete | --attributes | --mapped] FILE\n", stderr);
    return 2;
  }
  const char* name = argv[argc - 1];
  // Writers and readers may share it, as most programs that write allow.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete || mapped ? FILE_SHARE_DELETE : 0);
  const DWORD access = attributes ? FILE_READ_ATTRIBUTES : mapped ? GENERIC_READ : GENERIC_WRITE;
  HANDLE file =
      CreateFileA(name, access, attributes ? 0 : share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "delvox_hold_open: %s: error %lu\n", name, GetLastError());
    return 1;
  }
  const void* view = nullptr;
  if (mapped) {
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
      std::fprintf(stderr, "delvox_hold_open: %s: cannot map it: error %lu\n", name, GetLastError());
      return 1;
    }
    CloseHandle(mapping);
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  // Written as it stands: the C runtime's stdout would make the LF a CR LF.
  const char holding[] = "holding\n";
  DWORD count = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), holding, DWORD{sizeof holding - 1}, &count, nullptr);
  char buffer[256];
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count != 0) {
  }
  if (view != nullptr) UnmapViewOfFile(view);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
