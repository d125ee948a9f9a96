// The channel opened at its first write, on standard output or, when that is
// one of the program's own files, on standard error; its 128-byte buffer.
#include "console/console_output.h"

#include <algorithm>
#include <cstring>

#include "exception.h"

namespace delvox {

void ConsoleOutput::KeepOut(platform::StandardStreams leading) {
  output_kept_out_ = output_kept_out_ || leading.output;
  error_kept_out_ = error_kept_out_ || leading.error;
}

void ConsoleOutput::KeepOutOf(platform::FileHandle file) { KeepOut(system_.StandardStreamsLeadingTo(file)); }

void ConsoleOutput::KeepOutOf(const std::string& name) { KeepOut(system_.StandardStreamsLeadingTo(name)); }

platform::FileHandle ConsoleOutput::Device(Stream preferred) {
  const Stream other = preferred == Stream::kOutput ? Stream::kError : Stream::kOutput;
  for (Stream stream : {preferred, other}) {
    if (stream == Stream::kOutput && !output_kept_out_) return system_.StandardOutput();
    if (stream == Stream::kError && !error_kept_out_) return system_.StandardError();
  }
  return platform::kNoFile;
}

bool ConsoleOutput::Open() {
  platform::FileHandle device = Device(Stream::kOutput);
  platform::DeviceType type =
      device == platform::kNoFile ? platform::DeviceType::kUnknown : system_.DeviceTypeOf(device);
  if (type == platform::DeviceType::kUnknown) {
    // Whatever the system reported, an unusable standard output is code 105;
    // the next write tries again.
    failure_code_ = kNoStandardOutput;
    return false;
  }
  device_ = device;
  write_through_ = type == platform::DeviceType::kCharacter;
  fill_ = 0;
  open_ = true;
  return true;
}

void ConsoleOutput::Put(std::string_view bytes) {
  if (!open_ && !Open()) return;
  while (!bytes.empty()) {
    std::size_t count = std::min(bytes.size(), kBufferSize - fill_);
    std::memcpy(buffer_ + fill_, bytes.data(), count);
    fill_ += count;
    bytes.remove_prefix(count);
    if (fill_ == kBufferSize) {
      WriteOutBuffer();
      if (failure_code_ != 0) return;  // the rest of these bytes is dropped
    }
  }
}

void ConsoleOutput::WriteOutBuffer() {
  if (fill_ == 0) return;
  // A line cut short (a full disk, a file size limit) is as lost as a
  // refused one, and is reported the way a short record write is.
  platform::TransferResult result = system_.Write(device_, buffer_, fill_);
  const bool short_write = result.count < fill_;
  fill_ = 0;
  if (result.error) {
    failure_code_ = result.error.code;
  } else if (short_write) {
    failure_code_ = kDiskFull;
  }
}

void ConsoleOutput::WriteLine(std::string_view text) {
  Put(text);
  Put("\r\n");
  if (open_ && write_through_) WriteOutBuffer();
  if (failure_code_ != 0) {
    int code = failure_code_;
    failure_code_ = 0;
    throw EInOutError(code);
  }
}

int ConsoleOutput::WritePending() {
  if (!open_) return 0;
  WriteOutBuffer();
  int code = failure_code_;
  failure_code_ = 0;
  return code;
}

}  // namespace delvox
