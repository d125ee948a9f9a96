// The steps of a conversion, the catch-all around them, and every way delvox
// ends.
#include "conversion_run.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/failure_report.h"
#include "console/program_end.h"
#include "exception.h"
#include "input/source_line_reader.h"
#include "output/record_file_writer.h"
#include "running_total.h"

namespace delvox {

namespace {

/// Opens a file of the run through open, then keeps the console out of it.
/// When the open fails, the files of these names may still be where a
/// standard stream leads, and the console is kept out of them before the
/// failure goes on: "delvox in.txt out.uns >> in.txt" while another program
/// holds in.txt; "delvox missing.txt out.uns > out.uns", where the record file
/// is never reached, yet "ERROR!" in it would read as records.
template <typename OpenFn>
void OpenKeepingTheConsoleOut(ConsoleOutput& console,
                              std::initializer_list<std::reference_wrapper<const std::string>> names, OpenFn open) {
  platform::FileHandle file;
  try {
    file = open();
  } catch (...) {
    for (const std::string& name : names) console.KeepOutOf(name);
    throw;
  }
  console.KeepOutOf(file);
}

void Convert(platform::System& system, ConsoleOutput& console, const std::vector<std::string>& arguments) {
  const std::string& source_name = arguments[0];
  // The suffix goes after the whole name: data.uns gives data.uns.uns.
  std::string destination_name = arguments.size() >= 2 ? arguments[1] : source_name + ".uns";

  SourceLineReader source(system);
  RecordFileWriter records(system, std::move(destination_name));
  // The source is opened first, so a missing source never touches the
  // destination.
  // "delvox in.txt out.uns >> in.txt", "delvox in.txt /dev/stdout 2>&1 |":
  // a console line in the source or among the records would corrupt them.
  OpenKeepingTheConsoleOut(console, {source_name, records.DestinationName()}, [&] {
    source.OpenSource(source_name);
    return source.File();
  });
  OpenKeepingTheConsoleOut(console, {records.DestinationName()}, [&] {
    records.CreateRecordFile();
    return records.File();
  });

  ConvertLines(source, [&records](std::uint32_t record) { records.WriteRecord(record); });

  source.CloseSource();
  records.CloseRecordFile();
}

/// The conversion run: the banner without arguments, else the conversion,
/// whose every failure ends in the one console line "ERROR!". A failure of
/// the console itself escapes.
void ConversionRun(platform::System& system, ConsoleOutput& console, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    // Outside the catch-all: a refused console write escapes.
    for (std::string_view line : kBanner) console.WriteLine(line);
    return;
  }
  try {
    Convert(system, console, arguments);
  } catch (...) {
    // Every failure alike, memory included; its kind, message and code are
    // dropped. The files stay as the failure left them.
    console.WriteLine("ERROR!");
  }
}

}  // namespace

void RunProgram(platform::System& system) {
  ConsoleOutput console(system);
  RuntimeErrorOnTerminate on_terminate(system, console);
  try {
    std::vector<std::string> arguments;
    try {
      arguments = system.Arguments();
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    ConversionRun(system, console, arguments);
    // A file or a pipe receives the console's lines only now. Refused here,
    // a failed run would look exactly like a successful one.
    if (int code = console.WritePending(); code != 0) throw EInOutError(code);
  } catch (const Exception& failure) {
    try {
      ReportUnhandledFailure(system, console, failure);
    } catch (const std::bad_alloc&) {
      ReportRuntimeError(system, console, kRuntimeErrorOutOfMemory);
    }
  } catch (...) {
    ReportRuntimeError(system, console, kRuntimeErrorNoReport);
  }
  EndProgram(system, console, 0);
}

}  // namespace delvox
