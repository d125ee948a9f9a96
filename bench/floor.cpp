// The floor for Delvox's speed: the system calls that a live record file
// demands and nothing else. Reads the source in 128-byte requests and writes
// one 4-byte record (the count of lines so far) per LF, without parsing.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: delvox_floor source destination\n", stderr);
    return 2;
  }
  int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (source == -1) return 1;
  int destination = open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (destination == -1) return 1;

  char buffer[128];
  std::uint32_t lines = 0;
  for (;;) {
    ssize_t count = read(source, buffer, sizeof buffer);
    if (count <= 0) break;
    const char* p = buffer;
    const char* const end = buffer + count;
    // memchr is what any line splitter would use; per byte it is cheaper than
    // a loop for lines of more than a few bytes.
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      unsigned char record[4] = {static_cast<unsigned char>(lines), static_cast<unsigned char>(lines >> 8),
                                 static_cast<unsigned char>(lines >> 16), static_cast<unsigned char>(lines >> 24)};
      if (write(destination, record, sizeof record) != sizeof record) return 1;
      p = static_cast<const char*>(lf) + 1;
    }
  }
  close(source);
  return close(destination) == 0 ? 0 : 1;
}
