#pragma once
// zidevu::Logger: the program's logging facade over spdlog.
// Callers hand in already formatted text; levels: 1 debug, 2 info, 3 warning, 4 error.
#include <memory>
#include <string>

namespace spdlog { class logger; }

namespace zidevu {

class Logger {
public:
    // Console instance (standard output for debug/info, standard error for warning/error).
    Logger();
    // Rotating file logger; an spdlog logger already registered under `loggerName` is shared as it is.
    // When the file cannot be created this is said once on standard error and the messages are dropped.
    Logger(const std::string& fileName, const std::string& loggerName, int level,
           int maxFileSize, int maxFiles);
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void debug(const char* text);
    void info(const char* text);
    void warn(const char* text);
    void error(const char* text);
    // Writes out what is buffered now rather than at the next periodic flush.
    void flush();

    int level() const { return m_level; }

    // Line pattern of every logger made here.
    static const char* pattern();

private:
    std::shared_ptr<spdlog::logger> m_low;   // debug, info
    std::shared_ptr<spdlog::logger> m_high;  // warning, error
    int m_level = 2;
};

// The console instance built during static initialisation; the program writes nothing to it.
Logger& defaultLogger();

} // namespace zidevu

// The process-wide file logger created at start-up; null before that.
extern std::shared_ptr<zidevu::Logger> appLogger;

// Printf-style helpers that format into a 256-byte stack buffer (cut to 255 characters) and log.
// They do nothing while appLogger is not set.
namespace zidevu {
void logDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace zidevu
