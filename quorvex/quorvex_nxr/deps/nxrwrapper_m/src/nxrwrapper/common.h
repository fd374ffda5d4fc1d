// Engine-wide basics: version text, status codes, the two engine exceptions and the log writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace hpc::nxrwrapper {

// Status codes of the network kernels, carried by check_error.
enum Status : int32_t {
  kSuccess = 0,
  kNotSupported = 1,
  kNotImplemented = 2,
  kNullPointer = 3,
  kUnexpectedOperation = 4,
  kInvalidDevices = 5,
  kNullDescriptor = 6,
  kInvalidArguments = 7,
  kIndexOutOfBound = 8,
  kMismatchedDimensions = 9,
  kNotPermitted = 10,
  kAllocationFailed = 11,
  kExecutionFailed = 12,
  kNotInitialized = 14,
};

const char* engineVersion();
const char* statusText(int32_t status);

class check_error : public std::exception {
 public:
  explicit check_error(int32_t status) : status_(status) {}
  int32_t status() const { return status_; }
  const char* what() const noexcept override { return statusText(status_); }

 private:
  int32_t status_;
};

class insufficient_memory : public std::exception {
 public:
  explicit insufficient_memory(uint64_t bytes) : bytes_(bytes) {}
  uint64_t bytes() const { return bytes_; }
  const char* what() const noexcept override { return "insufficient memory"; }

 private:
  uint64_t bytes_;
};

// Writes "[NXRWrapper <version>][<source>:<line>]" followed by the formatted text, to the sink when one is
// set (`error`: the line was meant for standard error), else to the stream.
void logLine(FILE* stream, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The text as it stands, to the sink or the stream.
void logText(FILE* stream, const char* text);
using LogSink = void (*)(bool error, const char* text);
void setLogSink(LogSink sink);  // null: the streams again

// Writes the check line and throws check_error when status is not 0.
void checkStatus(int32_t status, const char* source, int line);

}  // namespace hpc::nxrwrapper

#define NXR_LOG_ERR(...) ::hpc::nxrwrapper::logLine(stderr, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define NXR_LOG_OUT(...) ::hpc::nxrwrapper::logLine(stdout, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define NXR_CHECK(expr) ::hpc::nxrwrapper::checkStatus((expr), __FILE_NAME__, __LINE__)
