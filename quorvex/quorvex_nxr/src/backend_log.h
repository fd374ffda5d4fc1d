// The backend's own log lines (module "nxr"), the engine's and the description parser's with them. The plug-in
// routes them to quorvex_log; tests may capture them.
#pragma once

namespace quorvex_nxr {

using LogSink = void (*)(int level, const char* text);

void setLogSink(LogSink sink);
void backendLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorvex_nxr
