// The record file writer.
#include "output/record_file_writer.h"

#include "exception.h"

namespace delvox {

namespace {

// Out of line, so that the registers the raise needs are saved only on the
// way to it: about 5 instructions a record.
[[noreturn, gnu::noinline]] void FailWrite(platform::TransferResult result) {
  if (result.error != 0) throw EInOutError(result.error);
  throw EInOutError(kDiskFull);
}

}  // namespace

RecordFileWriter::~RecordFileWriter() {
  if (file_ != platform::kNoFile) system_.Close(file_);
}

void RecordFileWriter::CreateRecordFile() {
  platform::OpenResult result = system_.CreateAlways(destination_name_);
  if (result.error != 0) throw EInOutError(result.error);
  file_ = result.file;
}

void RecordFileWriter::WriteRecord(std::uint32_t record) {
  // Least significant byte first, whatever the host's byte order.
  const unsigned char bytes[kRecordSize] = {
      static_cast<unsigned char>(record), static_cast<unsigned char>(record >> 8),
      static_cast<unsigned char>(record >> 16), static_cast<unsigned char>(record >> 24)};
  platform::TransferResult result = system_.Write(file_, bytes, kRecordSize);
  if (result.error != 0 || result.count < kRecordSize) [[unlikely]] FailWrite(result);
}

void RecordFileWriter::CloseRecordFile() {
  platform::FileHandle file = file_;
  file_ = platform::kNoFile;
  if (int error = system_.Close(file); error != 0) throw EInOutError(error);
}

}  // namespace delvox
