// Fuzzes delvox-text on any bytes, read in random short pieces from standard
// input or from a file: its text must be the canonical text of the whole
// records that the reference writes, which delvox itself turns back into
// those records byte for byte, and anything after them must be reported.
#include <cstdint>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "delvox_text/text_run.h"
#include "fuzz_support.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace delvox;
  fuzzing::ChunkedSystem dump;
  const std::string records = dump.TakeReadSizes(data, size);
  // The records' own bytes choose the line end and where they are read from.
  const bool crlf = !records.empty() && (records[0] & 1) != 0;
  const bool from_file = !records.empty() && (records[0] & 2) != 0;
  std::vector<const char*> argv = {"delvox-text", crlf ? "--crlf" : "--lf"};
  if (from_file) {
    dump.files["r.uns"] = records;
    argv.push_back("r.uns");
  } else {
    dump.in = records;
  }
  const int status = text::RunDelvoxText(dump, static_cast<int>(argv.size()), argv.data());

  const std::string where = "records '" + fuzzing::Visible(records) + "'";
  const std::size_t whole = records.size() / 4 * 4;
  const bool trailing = whole != records.size();
  if (status != (trailing ? 1 : 0)) fuzzing::Mismatch(where + ": exit status " + std::to_string(status));
  if (trailing != !dump.err.empty()) fuzzing::Mismatch(where + ": stderr '" + fuzzing::Visible(dump.err) + "'");
  // The one text, line ends as asked for: a start printed signed, a
  // difference the long way round, a plus sign or a leading zero would all
  // still convert back.
  const std::string& text = dump.out;
  const std::string expected = reference::RecordText(records, crlf ? "\r\n" : "\n");
  if (text != expected) {
    fuzzing::Mismatch(where + ": text '" + fuzzing::Visible(text) + "', reference '" + fuzzing::Visible(expected) +
                      "'");
  }
  if (whole == 0) return 0;

  // Back through the converter: its line reader and its number syntax.
  test::FakeSystem back;
  back.arguments = {"t", "r2"};
  back.files["t"] = text;
  int back_status = -1;
  try {
    RunProgram(back);
  } catch (const test::ProcessExit& exit) {
    back_status = exit.status;
  }
  if (back_status != 0 || !back.out.empty() || !back.err.empty()) {
    fuzzing::Mismatch(where + ": delvox refused the text '" + fuzzing::Visible(text) + "': '" +
                      fuzzing::Visible(back.out) + "'");
  }
  if (back.files["r2"] != records.substr(0, whole)) {
    fuzzing::Mismatch(where + ": the text '" + fuzzing::Visible(text) + "' turned back into '" +
                      fuzzing::Visible(back.files["r2"]) + "'");
  }
  return 0;
}
