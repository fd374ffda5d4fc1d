/*
 * Routes formatted text to spdlog loggers that are shared by name through spdlog's registry. An
 * instance holds one logger for debug and info and one for warning and error; for a file instance
 * both are the same. Constructors look up or create their loggers under one mutex, and a creation
 * failure leaves null pointers, which the write path takes as "drop the message". The printf-style
 * helpers go through appLogger, not through the console instance.
 */
#include "Logger.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

std::shared_ptr<zidevu::Logger> appLogger;

namespace zidevu {
namespace {

// The lookup in spdlog's registry and the creation after it must be one step: two constructors
// racing on a name would both miss it, and the second registration would throw.
std::mutex& creationMutex()
{
    static std::mutex m;
    return m;
}

// Level 2 has no case of its own: it falls to info along with values out of range, so 3 gives warn
// and 7 gives info.
spdlog::level::level_enum toSpdLevel(int level)
{
    switch (level) {
    case 0: return spdlog::level::trace;
    case 1: return spdlog::level::debug;
    case 3: return spdlog::level::warn;
    case 4: return spdlog::level::err;
    case 5: return spdlog::level::critical;
    default: return spdlog::level::info;
    }
}

// Every creation restarts the one periodic flusher, so the period stays 3 s whatever the order.
void restartFlusher()
{
    spdlog::flush_every(std::chrono::seconds(3));
}

// The caller holds creationMutex. A logger already registered under the name comes back with its
// own level and pattern.
template <typename Make>
std::shared_ptr<spdlog::logger> consoleLogger(const char* name, Make make)
{
    auto logger = spdlog::get(name);
    if (!logger) {
        logger = make(name, spdlog::color_mode::automatic);
        logger->set_level(spdlog::level::info);
        logger->set_pattern(Logger::pattern());
        restartFlusher();
    }
    return logger;
}

void write(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum lvl,
           const char* text)
{
    if (!logger)
        return; // creation failed: the message is dropped
    // Passed as a string view, the text is not a format string, so braces in it are logged as they
    // stand.
    logger->log(lvl, spdlog::string_view_t(text ? text : ""));
}

} // namespace

const char* Logger::pattern()
{
    // %^ and %$ bound the coloured part, so an info line shows [_I_] in colour and the rest plain.
    return "[%C-%m-%d %H:%M:%S] [%^_%L_%$] [thread %t] %v";
}

Logger::Logger()
{
    std::lock_guard<std::mutex> lock(creationMutex());
    try {
        m_low = consoleLogger("console", [](const std::string& n, spdlog::color_mode m) {
            return spdlog::stdout_color_mt(n, m);
        });
        m_high = consoleLogger("stderr", [](const std::string& n, spdlog::color_mode m) {
            return spdlog::stderr_color_mt(n, m);
        });
    } catch (const spdlog::spdlog_ex&) {
    }
    m_level = 2;
}

Logger::Logger(const std::string& fileName, const std::string& loggerName, int level,
               int maxFileSize, int maxFiles)
    : m_level(level)
{
    std::lock_guard<std::mutex> lock(creationMutex());
    try {
        auto logger = spdlog::get(loggerName);
        if (!logger) {
            // The final false means no rotation on opening: an existing file is appended to until
            // it reaches its size limit.
            logger = spdlog::rotating_logger_mt(loggerName, fileName,
                                                static_cast<std::size_t>(maxFileSize),
                                                static_cast<std::size_t>(maxFiles), false);
            logger->set_level(toSpdLevel(level));
            logger->set_pattern(pattern());
            restartFlusher();
        }
        m_low = logger;
        m_high = logger;
    } catch (const spdlog::spdlog_ex& e) {
        // The one place this is said: every later message of this instance is dropped quietly.
        std::fprintf(stderr, "Fail to create the log file %s (%s); its messages are dropped.\n", fileName.c_str(),
                     e.what());
    }
}

Logger::~Logger()
{
    // Only this instance's references go; spdlog's registry keeps the logger, so a later instance
    // can find it by name.
    flush();
    m_low.reset();
    m_high.reset();
}

void Logger::flush()
{
    try {
        if (m_low)
            m_low->flush();
        if (m_high)
            m_high->flush();
    } catch (...) {
    }
}

void Logger::debug(const char* text) { write(m_low, spdlog::level::debug, text); }
void Logger::info(const char* text) { write(m_low, spdlog::level::info, text); }
void Logger::warn(const char* text) { write(m_high, spdlog::level::warn, text); }
void Logger::error(const char* text) { write(m_high, spdlog::level::err, text); }

Logger& defaultLogger()
{
    static Logger instance;
    return instance;
}

namespace {
// Built during static initialisation, as the console instance is meant to be.
[[maybe_unused]] Logger& g_defaultLogger = defaultLogger();

void vlog(void (Logger::*op)(const char*), const char* fmt, va_list ap)
{
    // The local copy keeps the logger alive until this message is written, even if appLogger is
    // reset meanwhile.
    auto logger = appLogger;
    if (!logger)
        return;
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    ((*logger).*op)(buf);
}
} // namespace

// va_start works only inside the variadic function itself, so each helper opens its own va_list
// and shares just vlog.
#define PYRO_LOG_FN(name, op)               \
    void name(const char* fmt, ...)         \
    {                                       \
        va_list ap;                         \
        va_start(ap, fmt);                  \
        vlog(&Logger::op, fmt, ap);         \
        va_end(ap);                         \
    }
PYRO_LOG_FN(logDebug, debug)
PYRO_LOG_FN(logInfo, info)
PYRO_LOG_FN(logWarn, warn)
PYRO_LOG_FN(logError, error)
#undef PYRO_LOG_FN

} // namespace zidevu
