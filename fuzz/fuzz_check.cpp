// Fuzzes delvox-check against the real conversion: for any bytes, read in
// random short pieces, it reports no error exactly when delvox converts them
// without "ERROR!", its first error is on the line after the records that
// delvox keeps, and its status and summary say the same, in the terminal form
// too.
#include <cstdint>
#include <string>

#include "conversion_run.h"
#include "delvox_check/check_run.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace delvox;
  fuzzing::ChunkedSystem conversion;
  const std::string file = conversion.TakeReadSizes(data, size);
  conversion.arguments = {"in", "out"};
  conversion.files["in"] = file;
  try {
    RunProgram(conversion);
  } catch (const test::ProcessExit&) {
  }
  const bool failed = conversion.out == "ERROR!\r\n";
  const std::size_t records = conversion.files["out"].size() / 4;

  fuzzing::ChunkedSystem check;
  check.TakeReadSizes(data, size);
  check.files["in"] = file;
  const char* argv[] = {"delvox-check", "in"};
  const int status = check::RunDelvoxCheck(check, 2, argv);

  const std::string where = "file '" + fuzzing::Visible(file) + "'";
  const std::string said = ": delvox-check said '" + fuzzing::Visible(check.out) + "'";
  if (!check.err.empty()) fuzzing::Mismatch(where + ": standard error '" + fuzzing::Visible(check.err) + "'");
  if (status != (failed ? check::kStops : check::kConvertsWhole)) {
    fuzzing::Mismatch(where + ": status " + std::to_string(status) + said);
  }
  const std::size_t first_error = check.out.find(": error: ");
  if ((first_error == std::string::npos) == failed) fuzzing::Mismatch(where + said);
  if (!failed) return 0;
  // "in:LINE:COLUMN: error: ..." first, then, last, the summary.
  const std::string line = std::to_string(records + 1);
  const std::string summary = "in: delvox stops at line " + line + " and keeps " + std::to_string(records) +
                              (records == 1 ? " record; " : " records; ");
  if (check.out.rfind("in:" + line + ":", first_error) != 0 || check.out.find(summary) == std::string::npos) {
    fuzzing::Mismatch(where + ": delvox keeps " + std::to_string(records) + " records" + said);
  }

  // The terminal form, told of one error at most, reads less of the text and
  // shows the bytes around it, yet comes to the same verdict.
  fuzzing::ChunkedSystem terminal;
  terminal.TakeReadSizes(data, size);
  terminal.files["in"] = file;
  const char* terminal_argv[] = {"delvox-check", "--color=always", "-m1", "in"};
  const int terminal_status = check::RunDelvoxCheck(terminal, 4, terminal_argv);
  const std::string terminal_said = ": delvox-check --color=always -m1 said '" + fuzzing::Visible(terminal.out) + "'";
  if (terminal_status != status || !terminal.err.empty()) fuzzing::Mismatch(where + terminal_said);
  const std::string stops = " delvox stops at line " + line + " and keeps ";
  if (terminal.out.find(stops) == std::string::npos) fuzzing::Mismatch(where + terminal_said);
  return 0;
}
