#pragma once
// The storage's log lines: formatted printf-style into 256 bytes (cut to fit) and handed to the program's
// logger. Tests may put their own sink in front to see the lines.

#include <functional>

namespace DbLog {

enum Level { Debug = 1, Info = 2, Warn = 3, Error = 4 };

void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces where the lines go (an empty function restores the program's logger).
using Sink = std::function<void(int level, const char* line)>;
void setSink(Sink sink);

}  // namespace DbLog
