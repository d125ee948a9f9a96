// Fuzzes delvox-text on any bytes, read in random short pieces from standard
// input or from a file: its text must be what delvox itself turns back into
// the whole records, byte for byte, and anything after them must be reported.
#include <cstdint>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "delvox_text/text_run.h"
#include "fuzz_support.h"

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
  const std::string& text = dump.out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool line_end_crlf = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
    if ((text[i] == '\n' && line_end_crlf != crlf) || (text[i] == '\r' && !crlf)) {
      fuzzing::Mismatch(where + ": line ends other than asked for in '" + fuzzing::Visible(text) + "'");
    }
  }
  if (whole == 0) {
    if (!text.empty()) fuzzing::Mismatch(where + ": text '" + fuzzing::Visible(text) + "' for no record");
    return 0;
  }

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
