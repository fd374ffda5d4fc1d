/*
 * Turns failed status codes into a logged line and a check_error, and sends log text to one
 * process-wide destination. checkStatus formats through logLine, which hands the finished text to
 * logText; that picks the installed sink or, without one, the given stream.
 */
#include "nxrwrapper/common.h"

#include <atomic>
#include <cstdarg>

namespace hpc::nxrwrapper {

const char* engineVersion() { return "7.9.0;Apr 15 2020.15:51:03;dspsim.x86."; }

// Returns string literals, so check_error::what() can pass the pointer on without owning it. A
// code outside the table gives an empty text, not null.
const char* statusText(int32_t status) {
  switch (status) {
    case 0: return "Success";
    case 1: return "Not supported";
    case 2: return "Not implemented";
    case 3:
    case 6: return "Unexpected null pointer";
    case 4: return "Unexpected operation";
    case 5: return "Invalid devices";
    case 7: return "Invalid arguments";
    case 8: return "Index out of bound";
    case 9: return "Mismatched dimensions of array arguments";
    case 10: return "Operation not permited";
    case 11: return "Failed memory allocation";
    case 12: return "Failed execution";
    case 13: return "File I/O error";
    case 14: return "Not initialized";
    case 15: return "Already initialized";
    case 16: return "Key not found";
    case 17: return "Duplicated key";
    case 18: return "Parse error";
    case 19: return "Ill-defined problem/task";
    case 255: return "Other unknown error";
    default: return "";
  }
}

namespace {
// Atomic because one thread may change the sink while others are logging.
std::atomic<LogSink> g_sink{nullptr};
}  // namespace

void setLogSink(LogSink sink) { g_sink.store(sink); }

void logLine(FILE* stream, const char* source, int line, const char* format, ...) {
  // One write per line keeps lines whole when several threads log.
  char body[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(body, sizeof(body), format, args);
  va_end(args);
  char text[1200];
  // Text beyond the buffers is cut: the message at 1023 characters, the whole line at 1199.
  std::snprintf(text, sizeof(text), "[NXRWrapper %s][%s:%d]%s", engineVersion(), source, line, body);
  logText(stream, text);
}

void logText(FILE* stream, const char* text) {
  // Loaded once, so the pointer tested is the one called even if the sink is reset in between.
  if (LogSink sink = g_sink.load()) sink(stream == stderr, text);
  else std::fputs(text, stream);
}

void checkStatus(int32_t status, const char* source, int line) {
  if (status == 0) return;
  logLine(stderr, source, line, "nxr check failed, %d\n", status);
  throw check_error(status);
}

}  // namespace hpc::nxrwrapper
