// Creating and closing the record file, and the failures of a record write,
// out of line.
#include "output/record_file_writer.h"

#include "exception.h"

namespace delvox {

RecordFileWriter::~RecordFileWriter() {
  if (file_ != platform::kNoFile) files_.Close(file_);
}

void RecordFileWriter::CreateRecordFile() {
  platform::OpenResult result = files_.CreateAlways(destination_name_);
  if (result.error) throw EInOutError(result.error);
  file_ = result.file;
}

void RecordFileWriter::FailWrite(platform::TransferResult result) {
  if (result.error) throw EInOutError(result.error);
  throw EInOutError(kDiskFull);
}

void RecordFileWriter::CloseRecordFile() {
  platform::FileHandle file = file_;
  file_ = platform::kNoFile;
  if (const platform::Error error = files_.Close(file)) throw EInOutError(error);
}

}  // namespace delvox
