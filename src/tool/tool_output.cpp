// Writing out the buffer until every byte is taken, and what a refusal or a
// reader that has gone means.
#include "tool/tool_output.h"

#include <algorithm>
#include <cstring>

namespace delvox::tool {

void Messages::Say(std::string_view text) {
  std::string line;
  line.append(program_).append(": ").append(text).append(platform::NativeLineEnd());
  Put(line);
}

void PutText(platform::System& system, platform::FileHandle file, std::string_view text) {
  while (!text.empty()) {
    const platform::TransferResult written = system.WriteText(file, text.data(), text.size());
    if (written.error || written.count == 0) return;
    text.remove_prefix(written.count);
  }
}

void Messages::Put(std::string_view text) {
  const platform::FileHandle error = system_.StandardError();
  if (silenced_ || error == platform::kNoFile) return;
  PutText(system_, error, text);
}

Output::Output(platform::System& system, Messages& messages, std::span<char, kBufferSize> buffer)
    : system_(system), messages_(messages), buffer_(buffer.data()) {}

void Output::Put(std::string_view text) {
  while (ok_ && !text.empty()) {
    if (Room() == 0) Flush();
    const std::size_t count = std::min(text.size(), Room());
    std::memcpy(End(), text.data(), count);
    fill_ += count;
    text.remove_prefix(count);
  }
}

void Output::PutLines(std::string_view text) {
  for (std::size_t end = text.find('\n'); ok_ && end != std::string_view::npos; end = text.find('\n')) {
    Put(text.substr(0, end));
    Put(platform::NativeLineEnd());
    text.remove_prefix(end + 1);
  }
  Put(text);
}

void Output::Flush() {
  std::size_t done = 0;
  const platform::FileHandle out = system_.StandardOutput();
  while (ok_ && done < fill_) {
    if (out == platform::kNoFile) {
      Fail("not open");
      break;
    }
    const platform::TransferResult result = system_.WriteText(out, buffer_ + done, fill_ - done);
    if (result.error) {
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

void Output::Fail(std::string_view why) {
  messages_.Say(std::string("standard output: ").append(why));
  ok_ = false;
}

}  // namespace delvox::tool
