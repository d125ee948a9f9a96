// The program delvox-text.
#include "delvox_text/text_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "delvox_text/record_text.h"
#include "delvox_text/text_options.h"

namespace delvox::text {

namespace {

constexpr std::string_view kProgram = "delvox-text";
constexpr std::string_view kUsage = "Usage: delvox-text [OPTION]... [RECORDS]";

/// Reads of this size, and text written in pieces of up to this size: large
/// enough that the system calls cost little, small enough for any machine.
constexpr std::size_t kBufferSize = 64 * 1024;

// Reserved with the program's image rather than at run time, so that a tight
// memory limit stops the program before it starts, if at all, and never
// between two records.
unsigned char input_buffer[kBufferSize];
char output_buffer[kBufferSize];

/// Messages on standard error, each one line with the system's line end. A
/// refusal there has nowhere to be reported.
class Messages {
 public:
  explicit Messages(platform::System& system) : system_(system) {}

  void Say(std::string_view text) {
    std::string line;
    line.append(kProgram).append(": ").append(text).append(platform::NativeLineEnd());
    Put(line);
  }
  void Put(std::string_view text) {
    const platform::FileHandle err = system_.StandardError();
    if (err != platform::kNoFile && !silenced_) system_.Write(err, text.data(), text.size());
  }

  /// Standard error leads to the record file being read: a message there
  /// would be read back as records, so none is written.
  void Silence() { silenced_ = true; }

 private:
  platform::System& system_;
  bool silenced_ = false;
};

/// Standard output through a buffer. After a failure it takes nothing more.
class Output {
 public:
  Output(platform::System& system, Messages& messages) : system_(system), messages_(messages) {}

  /// The bytes free at End().
  std::size_t Room() const { return kBufferSize - fill_; }
  char* End() { return buffer_ + fill_; }
  void Advance(char* end) { fill_ = static_cast<std::size_t>(end - buffer_); }

  void Put(std::string_view text) {
    while (ok_ && !text.empty()) {
      if (Room() == 0) Flush();
      const std::size_t count = std::min(text.size(), Room());
      std::memcpy(End(), text.data(), count);
      fill_ += count;
      text.remove_prefix(count);
    }
  }

  /// Writes out the buffer; after a refusal, Ok() is false.
  void Flush() {
    std::size_t done = 0;
    const platform::FileHandle out = system_.StandardOutput();
    while (ok_ && done < fill_) {
      if (out == platform::kNoFile) {
        Fail("not open");
        break;
      }
      const platform::TransferResult result = system_.Write(out, buffer_ + done, fill_ - done);
      if (result.error != 0) {
        // A reader that has gone (| head) ends the program as quietly as it
        // ends cat or od: it asked for no more.
        if (system_.IsBrokenPipe(result.error)) {
          ok_ = false;
          reader_gone_ = true;
        } else {
          Fail(system_.ErrorText(result.error));
        }
      } else if (result.count == 0) {
        Fail("nothing could be written");
      }
      done += result.count;
    }
    fill_ = 0;
  }

  bool Ok() const { return ok_; }
  bool ReaderGone() const { return reader_gone_; }

 private:
  void Fail(std::string_view why) {
    messages_.Say(std::string("standard output: ").append(why));
    ok_ = false;
  }

  platform::System& system_;
  Messages& messages_;
  char* const buffer_ = output_buffer;
  std::size_t fill_ = 0;
  bool ok_ = true;
  bool reader_gone_ = false;
};

/// What follows the usage line in --help.
constexpr std::string_view kHelp =
    "Write the text that delvox converts back into the record file RECORDS:\n"
    "the first record in decimal, then the difference from each record to the\n"
    "next, one line each. With no RECORDS, or when RECORDS is -, read standard\n"
    "input.\n"
    "\n"
    "      --crlf     end every line with CR LF (the default on Windows)\n"
    "      --lf       end every line with LF (the default elsewhere)\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when every record was written as text, or when the reader\n"
    "of standard output stopped early; 1 on a failure, such as a file that\n"
    "cannot be read, standard output that is RECORDS itself, or a size that is\n"
    "not a multiple of 4 (the text of the whole records comes first); 2 on a\n"
    "wrong command line.\n"
    "\n"
    "On Windows the command line is divided by the C runtime's rules, as other\n"
    "programs' are: double quotes group blanks, and a backslash before a double\n"
    "quote makes it part of the argument (delvox divides its own command line,\n"
    "where a backslash is an ordinary character).\n"
    "\n"
    "Example: edit a record file as text, and convert it back.\n"
    "  delvox-text data.txt.uns > data.txt\n"
    "  delvox data.txt\n";

constexpr std::string_view kVersion =
    "delvox-text (Delvox) " DELVOX_VERSION "\n"
    "Copyright (C) 2026 The Delvox developers.\n"
    "License MIT: <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

/// text with each LF as the given line end.
std::string WithLineEnds(std::string_view text, std::string_view line_end) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') {
      lines.append(line_end);
    } else {
      lines.push_back(c);
    }
  }
  return lines;
}

int Convert(platform::System& system, const TextOptions& options, Messages& messages, Output& output) {
  const bool standard_input = options.records == "-";
  const std::string name = standard_input ? "standard input" : options.records;
  platform::FileHandle file = system.StandardInput();
  if (!standard_input) {
    // Shared with writers: a record file that delvox is still writing can be
    // looked at while it grows.
    const platform::OpenResult opened = system.OpenForReading(options.records, platform::ReadSharing::kReadersAndWriters);
    if (opened.error != 0) {
      if (system.StandardStreamsLeadingTo(options.records).error) messages.Silence();
      messages.Say(name + ": " + system.ErrorText(opened.error));
      return kFailure;
    }
    file = opened.file;
  } else if (file == platform::kNoFile) {
    messages.Say(name + ": not open");
    return kFailure;
  }
  const platform::StandardStreams leading = system.StandardStreamsLeadingTo(file);
  if (leading.error) messages.Silence();
  if (leading.output) {
    // "delvox-text a.uns >> a.uns" would read its own text back as records,
    // without end; refused before a byte is written, as cat refuses it.
    if (!standard_input) system.Close(file);
    messages.Say(name + ": input file is output file");
    return kFailure;
  }

  RecordText text(options.line_end);
  unsigned char* const input = input_buffer;
  std::size_t held = 0;  // bytes of a record not yet complete, at the front
  int status = kSuccess;
  while (output.Ok()) {
    const platform::TransferResult read = system.Read(file, input + held, kBufferSize - held);
    if (read.error != 0) {
      output.Flush();
      if (output.ReaderGone()) break;
      messages.Say(name + ": " + system.ErrorText(read.error));
      status = kFailure;
      break;
    }
    if (read.count == 0) break;
    held += read.count;
    const unsigned char* records = input;
    std::size_t whole = held / 4;
    // Formatted straight into the output buffer, as many records as surely
    // fit in what is free, which is written out only when it is nearly full.
    while (whole != 0 && output.Ok()) {
      const std::size_t count = std::min(whole, output.Room() / RecordText::kMaxLineSize);
      if (count == 0) {
        output.Flush();
        continue;
      }
      output.Advance(text.Format(records, count, output.End()));
      records += 4 * count;
      whole -= count;
    }
    held %= 4;
    std::memmove(input, records, held);
  }
  if (!standard_input) system.Close(file);  // read only: nothing is lost if this is refused
  if (status == kSuccess && output.Ok() && held != 0) {
    output.Flush();
    // A reader that left took no more text, and wants no message either.
    if (output.ReaderGone()) return kSuccess;
    messages.Say(name + ": " + std::to_string(held) + (held == 1 ? " byte" : " bytes") +
                 " after the last whole record; a record is 4 bytes");
    status = kFailure;
  }
  return status;
}

platform::System* terminating_system = nullptr;

/// Says so and ends the program, without asking for memory on the way.
[[noreturn]] void OutOfMemory() {
  Messages messages(*terminating_system);
  messages.Put("delvox-text: memory exhausted");
  messages.Put(platform::NativeLineEnd());
  terminating_system->ExitProcess(kFailure);
}

int Run(platform::System& system, const std::vector<std::string>& arguments) {
  const TextOptions options = ParseTextOptions(arguments, platform::NativeLineEnd());
  Messages messages(system);
  Output output(system, messages);
  int status = kSuccess;
  switch (options.action) {
    case TextOptions::Action::kUsageError:
      messages.Say(options.error);
      messages.Put(WithLineEnds(std::string(kUsage) + "\nTry 'delvox-text --help' for more information.\n",
                                platform::NativeLineEnd()));
      return kWrongCommandLine;
    case TextOptions::Action::kHelp:
      output.Put(WithLineEnds(std::string(kUsage).append("\n").append(kHelp), platform::NativeLineEnd()));
      break;
    case TextOptions::Action::kVersion:
      output.Put(WithLineEnds(kVersion, platform::NativeLineEnd()));
      break;
    case TextOptions::Action::kConvert:
      status = Convert(system, options, messages, output);
      break;
  }
  output.Flush();
  if (!output.Ok() && !output.ReaderGone()) return kFailure;
  return status;
}

}  // namespace

int RunDelvoxText(platform::System& system, int argc, const char* const* argv) {
  // The C++ runtime terminates when it cannot even allocate the exception
  // that reports exhausted memory.
  terminating_system = &system;
  const std::terminate_handler previous = std::set_terminate(OutOfMemory);
  int status = kFailure;
  try {
    // The arguments as the C runtime divides them, empty ones included: this
    // program follows the conventions of every other tool.
    status = Run(system, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  std::set_terminate(previous);
  return status;
}

}  // namespace delvox::text
