#include "backend_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace quorvex_nxr {

namespace {
void stderrSink(int level, const char* text) { std::fprintf(stderr, "[nxr:%d] %s", level, text); }
std::atomic<LogSink> g_sink{stderrSink};
}  // namespace

void setLogSink(LogSink sink) { g_sink.store(sink ? sink : stderrSink); }

void backendLog(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  g_sink.load()(level, text);
}

}  // namespace quorvex_nxr
