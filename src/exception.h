// The failure kinds of Delvox. Every refused operation, invalid line and refused
// memory request is raised as one of these and caught in one place.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "error_codes.h"
#include "platform/platform.h"

namespace delvox {

// Each constructor records where it was called from: the place that raised
// the failure, which the failure report shows. A std::exception too, so that
// anything that meets one unexpectedly (a test framework) shows its message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message);

  const char* what() const noexcept override { return message_.c_str(); }

  /// The class name shown in the failure report.
  virtual const char* ClassName() const { return "Exception"; }
  const std::string& Message() const { return message_; }
  /// The code address of the raise.
  const void* RaiseAddress() const { return raise_address_; }

 protected:
  Exception(std::string message, const void* raise_address)
      : message_(std::move(message)), raise_address_(raise_address) {}

 private:
  std::string message_;
  const void* raise_address_;
};

/// A refused file or console operation. The code is the platform's error code
/// (see platform.h for what the numbers mean), kDiskFull for a short write, or
/// kNoStandardOutput when standard output is unusable (error_codes.h).
class EInOutError : public Exception {
 public:
  /// A refusal by the system, which keeps its own error number for its words.
  explicit EInOutError(platform::Error error);
  /// A failure that the program itself finds (a short write).
  explicit EInOutError(int code);
  const char* ClassName() const override { return "EInOutError"; }
  int Code() const { return error_.code; }
  /// The refusal as the system gave it; its number is 0 for a failure that
  /// the program itself found.
  platform::Error SystemError() const { return error_; }

 private:
  platform::Error error_;
};

/// A line text that is not a valid integer.
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::string_view text);
  const char* ClassName() const override { return "EConvertError"; }
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
  const char* ClassName() const override { return "EOutOfMemory"; }
};

}  // namespace delvox
