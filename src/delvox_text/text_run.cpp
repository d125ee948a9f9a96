// delvox-text over its record file: 64 KiB reads, records formatted straight
// into the output buffer, and the messages for what goes wrong.
#include "delvox_text/text_run.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "delvox_text/record_text.h"
#include "delvox_text/text_options.h"
#include "record_format.h"
#include "tool/run_tool.h"
#include "tool/tool_input.h"

namespace delvox::text {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Reserved with the program's image rather than at run time, so that a tight
// memory limit stops the program before it starts, if at all, and never
// between two records.
unsigned char input_buffer[kBufferSize];

/// What follows the usage line in --help.
constexpr std::string_view kHelp =
    "Write the text that delvox converts back into the record file RECORDS:\n"
    "the first record in decimal, then the difference from each record to the\n"
    "next, one line each. With --totals, write each record's own value\n"
    "instead, line N for record N: what od -An -tu4 -w4 -v shows without its\n"
    "blanks, the text to change one record by, and the one that git diffs.\n"
    "With no RECORDS, or when RECORDS is -, read standard input.\n"
    "\n"
    "      --crlf     end every line with CR LF (the default on Windows)\n"
    "      --lf       end every line with LF (the default elsewhere)\n"
    "      --totals   write each record's value, not the differences\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when every record was written as text, or when a write\n"
    "found that the reader of standard output had gone; 1 on a failure, such as a file that\n"
    "cannot be read, standard output that is RECORDS itself, or a size that is\n"
    "not a multiple of 4 (the text of the whole records comes first); 2 on a\n"
    "wrong command line.\n"
    "\n"
    "On Windows the command line is divided by the C runtime's rules, as other\n"
    "programs' are: double quotes group blanks, and a backslash before a double\n"
    "quote makes it part of the argument (delvox divides its own command line,\n"
    "where a backslash is an ordinary character).\n"
    "\n"
    "Example: edit a record file as text, and convert it to a new record file\n"
    "(delvox keeps the records before a bad line, so converting onto the\n"
    "original could cut it short; delvox-edit does the whole cycle safely).\n"
    "  delvox-text data.txt.uns > data.txt\n"
    "  delvox data.txt data.new.uns\n"
    "Or look at every record's value:\n"
    "  delvox-text --totals data.txt.uns\n";

int Convert(platform::System& system, const TextOptions& options, tool::Messages& messages, tool::Output& output) {
  tool::Input record_file(system, options.records, messages);
  if (record_file.File() == platform::kNoFile) return kFailure;
  const platform::FileHandle file = record_file.File();
  const std::string& name = record_file.Name();

  RecordText text(options.line_end, options.form);
  const RecordsRead read = ReadRecords(
      system, file, input_buffer, kBufferSize, [&text, &output](const unsigned char* records, std::size_t whole) {
        // Formatted straight into the output buffer, as many records as
        // surely fit in what is free, which is written out only when it is
        // nearly full.
        while (whole != 0 && output.Ok()) {
          const std::size_t count = std::min(whole, output.Room() / RecordText::kMaxLineSize);
          if (count == 0) {
            output.Flush();
            continue;
          }
          output.Advance(text.Format(records, count, output.End()));
          records += kRecordSize * count;
          whole -= count;
        }
        return output.Ok();
      });
  int status = kSuccess;
  if (read.error) {
    output.Flush();
    if (!output.ReaderGone()) {
      messages.Say(name + ": " + system.ErrorText(read.error));
      status = kFailure;
    }
  }
  const std::size_t held = read.left_over;
  record_file.Release();
  if (status == kSuccess && output.Ok() && held != 0) {
    output.Flush();
    // A reader that left took no more text, and wants no message either.
    if (output.ReaderGone()) return kSuccess;
    messages.Say(name + ": " + BytesAfterTheLastRecord(held));
    status = kFailure;
  }
  return status;
}

int Body(platform::System& system, const tool::GnuOptions& command_line, tool::Messages& messages,
         tool::Output& output) {
  const TextOptions options = ReadTextOptions(command_line, platform::NativeLineEnd());
  if (!options.error.empty()) return tool::UsageError(messages, kProgram, options.error);
  return Convert(system, options, messages, output);
}

}  // namespace

const tool::ProgramInfo kProgram = {
    "delvox-text", "Usage: delvox-text [OPTION]... [RECORDS]", kHelp, kTextOptions, kFailure,
};

int RunDelvoxText(platform::System& system, int argc, const char* const* argv) {
  return tool::RunTool(system, argc, argv, kProgram, Body);
}

}  // namespace delvox::text
