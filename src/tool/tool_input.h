// The file a companion program reads, opened as each of them opens its own:
// "-" is standard input; a file is shared with writers; and the program's
// own output never goes into it.
#pragma once

#include <string>

#include "platform/platform.h"
#include "tool/tool_output.h"

namespace delvox::tool {

class Input {
 public:
  /// Opens operand ("-" for standard input), shared with readers and writers,
  /// since the program only reads: a record file that delvox still writes, a
  /// text that an editor saves. Standard error that leads to it silences the
  /// messages; standard output that leads to it is refused before a byte is
  /// written ("input file is output file", as cat says), since the program
  /// would read its own output back without end. A refusal is said through
  /// messages, and File() is then kNoFile.
  ///
  /// With first kReadersOnly, operand is first opened as delvox opens its
  /// source, and shared with writers only when that is refused (another
  /// program has it open for writing): the bytes are still read, and
  /// DelvoxRefusal() tells why delvox could not open it.
  Input(platform::System& system, const std::string& operand, Messages& messages,
        platform::ReadSharing first = platform::ReadSharing::kReadersAndWriters);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { Release(); }

  platform::FileHandle File() const { return file_; }
  /// As messages name it: the operand, or "standard input".
  const std::string& Name() const { return name_; }
  /// Why the open that delvox makes was refused where the shared one was
  /// not; no error otherwise.
  platform::Error DelvoxRefusal() const { return delvox_refusal_; }

  /// Releases a file it opened (standard input stays open). Read only, so
  /// nothing is lost when the system refuses.
  void Release();

 private:
  platform::System& system_;
  std::string name_;
  platform::FileHandle file_ = platform::kNoFile;
  bool owned_ = false;
  platform::Error delvox_refusal_;
};

/// The standard output and error that lead to the file that operand names
/// ("-": standard input's), asked before it is opened: a program with several
/// operands decides up front which it refuses, before it reads or says
/// anything, so that every other message goes where the user sent it.
platform::StandardStreams StandardStreamsLeadingTo(platform::System& system, const std::string& operand);

}  // namespace delvox::tool
