#include "backend_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "nxrwrapper/common.h"

namespace quorvex_nxr {

namespace {
void stderrSink(int level, const char* text) { std::fprintf(stderr, "[nxr:%d] %s", level, text); }
std::atomic<LogSink> g_sink{stderrSink};

// The engine's lines (errors at level 4, the rest at 2) go where the backend's own go.
void engineLine(bool error, const char* text) { g_sink.load()(error ? 4 : 2, text); }
}  // namespace

void setLogSink(LogSink sink) {
  g_sink.store(sink ? sink : stderrSink);
  hpc::nxrwrapper::setLogSink(sink ? engineLine : nullptr);
}

void backendLog(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  g_sink.load()(level, text);
}

}  // namespace quorvex_nxr
