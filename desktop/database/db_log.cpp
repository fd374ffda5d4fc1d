/*
 * Formats each message into a fixed buffer on the caller's stack, then hands it to the sink if one
 * is set, else to the program's logger or stderr. A mutex guards the sink slot.
 */
#include "db_log.h"

#ifdef PYRO_DB_HAVE_ZIDEVU
#include "zidevu/Logger.h"
#endif

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace DbLog {

namespace {

std::mutex sinkMutex;
// Built on first use, so the slot also works when it is reached during static initialisation.
Sink& sinkSlot() {
    static Sink sink;
    return sink;
}

void toProgramLogger(int level, const char* line) {
#ifdef PYRO_DB_HAVE_ZIDEVU
    const std::shared_ptr<zidevu::Logger> logger = appLogger;
    if (!logger) return;  // before start-up made the file logger
    switch (level) {
        case Debug: logger->debug(line); break;
        case Info: logger->info(line); break;
        case Warn: logger->warn(line); break;
        default: logger->error(line); break;
    }
#else
    // Built without the program's utility library (the storage on its own).
    if (level >= Warn) std::fprintf(stderr, "%s\n", line);
#endif
}

void write(int level, const char* format, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    // Copied under the lock but called after it is released, so a sink may itself log or call
    // setSink without deadlocking on this non-recursive mutex.
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = sinkSlot();
    }
    if (sink)
        sink(level, line);
    else
        toProgramLogger(level, line);
}

}  // namespace

void debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(Debug, format, args);
    va_end(args);
}

void error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(Error, format, args);
    va_end(args);
}

void setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sinkSlot() = std::move(sink);
}

}  // namespace DbLog
