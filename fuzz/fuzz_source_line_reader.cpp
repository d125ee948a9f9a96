// Fuzzes the source line reader: random bytes arriving in random short reads
// must give the same lines as splitting the whole file at once.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input/source_line_reader.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace delvox;
  fuzzing::ChunkedSystem system;
  const std::string file = system.TakeReadSizes(data, size);
  system.files["in"] = file;

  // Driven as the conversion run drives it: a first line without an end test,
  // then a line for as long as the text has not ended.
  std::vector<std::string> lines;
  {
    SourceLineReader reader(system);
    reader.OpenSource("in");
    lines.emplace_back(reader.NextLine());
    for (;;) {
      const bool at_end = reader.AtEnd();
      if (reader.AtEnd() != at_end) fuzzing::Mismatch("AtEnd consumed something");
      if (at_end) break;
      lines.emplace_back(reader.NextLine());
    }
    // The end, once reached, stays.
    if (!reader.NextLine().empty() || !reader.AtEnd()) fuzzing::Mismatch("a line after the end");
    reader.CloseSource();
  }

  std::vector<std::string> expected = reference::Lines(file);
  if (expected.empty()) expected.emplace_back();  // the first read of an empty text: one empty line
  if (lines != expected) {
    std::string report = "file '" + fuzzing::Visible(file) + "': reader gave";
    for (const std::string& line : lines) report += " '" + fuzzing::Visible(line) + "'";
    report += "; reference";
    for (const std::string& line : expected) report += " '" + fuzzing::Visible(line) + "'";
    fuzzing::Mismatch(report);
  }
  if (system.OpenFiles() != 0) fuzzing::Mismatch("the source was not released");

  // Read in pieces, the text comes back byte for byte, CRs and line ends
  // included, and bytes after the end-of-text mark are told only where the
  // file has them.
  {
    SourceLineReader reader(system);
    reader.OpenSource("in");
    const std::string text = test::TextOfPieces(reader);
    const std::size_t mark = file.find('\x1A');
    if (text != file.substr(0, mark))
      fuzzing::Mismatch("file '" + fuzzing::Visible(file) + "': pieces gave '" + fuzzing::Visible(text) + "'");
    if (reader.EndedAtMark() != (mark != std::string::npos)) fuzzing::Mismatch("the mark was not told");
    if (reader.BytesAfterMarkRead() && mark + 1 >= file.size()) fuzzing::Mismatch("bytes after the mark told");
    reader.CloseSource();
  }
  return 0;
}
