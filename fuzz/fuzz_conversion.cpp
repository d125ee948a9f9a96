// Fuzzes the whole program on one source file read in random short pieces: the
// record file, the console and the exit status must be what the reference
// conversion gives.
#include <cstdint>
#include <string>

#include "conversion_run.h"
#include "fuzz_support.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace delvox;
  fuzzing::ChunkedSystem system;
  const std::string file = system.TakeReadSizes(data, size);
  system.arguments = {"in", "out"};
  system.files["in"] = file;
  system.files["out"] = "old content, to be emptied";
  int status = -1;
  try {
    RunProgram(system);
  } catch (const test::ProcessExit& exit) {
    status = exit.status;
  }

  const reference::Conversion expected = reference::Convert(file);
  const std::string where = "file '" + fuzzing::Visible(file) + "'";
  if (system.files["out"] != expected.records) {
    fuzzing::Mismatch(where + ": records '" + fuzzing::Visible(system.files["out"]) + "', reference '" +
                      fuzzing::Visible(expected.records) + "'");
  }
  if (system.out != (expected.failed ? "ERROR!\r\n" : ""))
    fuzzing::Mismatch(where + ": stdout '" + fuzzing::Visible(system.out) + "'");
  if (!system.err.empty()) fuzzing::Mismatch(where + ": stderr '" + fuzzing::Visible(system.err) + "'");
  if (status != 0) fuzzing::Mismatch(where + ": exit status " + std::to_string(status));
  if (system.files["in"] != file || system.files.size() != 2) fuzzing::Mismatch(where + ": other files changed");
  return 0;
}
