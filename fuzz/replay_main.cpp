// Runs a fuzz target without libFuzzer, so that its seed corpus replays as an
// ordinary test in every build, with any compiler:
//
//   fuzz_replay_<target> FILE_OR_DIRECTORY...
//
// Each file named, and each file under a directory named, goes through
// LLVMFuzzerTestOneInput once. A mismatch with the reference aborts the
// process; finding no input at all fails too, so that a missing or empty
// corpus cannot pass unnoticed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

/// The files to replay for one argument, sorted so that runs are repeatable.
/// False when the argument names nothing that can be read.
bool CollectInputs(const fs::path& argument, std::vector<fs::path>& inputs) {
  std::error_code error;
  if (fs::is_regular_file(argument, error)) {
    inputs.push_back(argument);
    return true;
  }
  if (!fs::is_directory(argument, error)) {
    std::fprintf(stderr, "fuzz replay: no such file or directory: %s\n", argument.string().c_str());
    return false;
  }
  std::vector<fs::path> found;
  for (fs::recursive_directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) found.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", argument.string().c_str(), error.message().c_str());
    return false;
  }
  std::sort(found.begin(), found.end());
  inputs.insert(inputs.end(), found.begin(), found.end());
  return true;
}

/// Replays one file. The buffer is exactly the file's size, as libFuzzer's is,
/// so that AddressSanitizer sees a read past the end.
bool Replay(const fs::path& input) {
  std::ifstream stream(input, std::ios::binary);
  std::error_code error;
  const std::uintmax_t file_size = fs::file_size(input, error);
  if (!stream || error) {
    std::fprintf(stderr, "fuzz replay: cannot read %s\n", input.string().c_str());
    return false;
  }
  const auto size = static_cast<std::size_t>(file_size);
  const auto data = std::make_unique<std::uint8_t[]>(size);
  if (!stream.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size))) {
    std::fprintf(stderr, "fuzz replay: cannot read %s\n", input.string().c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(data.get(), size);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = CollectInputs(argv[i], inputs) && ok;

  for (const fs::path& input : inputs) {
    // Named before it runs: a mismatch or a sanitizer ends the process, and
    // the last name on stderr is then the input that did it.
    std::fprintf(stderr, "replaying %s\n", input.string().c_str());
    ok = Replay(input) && ok;
  }
  std::printf("replayed %s input%s\n", std::to_string(inputs.size()).c_str(), inputs.size() == 1 ? "" : "s");
  if (inputs.empty()) {
    std::fprintf(stderr, "fuzz replay: no inputs found\n");
    return 1;
  }
  return ok ? 0 : 1;
}
