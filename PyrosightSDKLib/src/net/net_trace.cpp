/*
 * Formats a diagnostic text and hands it to one process-wide sink on the calling thread.
 */
#include "net/net_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace brx {
namespace {
std::atomic<TraceSink> g_sink{nullptr};
}

void setTraceSink(TraceSink sink) { g_sink.store(sink); }

void trace(const char* format, ...) {
  TraceSink sink = g_sink.load();
  if (!sink) return;
  // Longer texts are cut to 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(text);
}

}  // namespace brx
