// The logger globals and the default console writer.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core_internal.h"

namespace {

// Filters log messages by level and passes them to a replaceable callback, which by default writes
// to the console. Variadic calls go through quorvex_log_va, which checks level and callback; the
// default writer then reads the configuration bits to choose the parts of the prefix and the
// colour. Level, configuration and callback are separate atomics, so each can change while other
// threads log, but changing two of them is not one step.
std::atomic<int32_t> g_level{QUORVEX_LOG_INFO};
std::atomic<uint32_t> g_config{QUORVEX_LOG_CFG_DEFAULT};
std::atomic<quorvex_log_callback_t> g_callback{quorvex_log_default};

const char* level_tag(int32_t level) {
  static const char* const tags[] = {"TRC", "DBG", "INF", "WRN", "ERR"};
  return (level >= 0 && level <= 4) ? tags[level] : "MSG";
}

// ANSI forms of the console colours green, cyan, blue, yellow and red.
const char* level_colour(int32_t level, bool bright) {
  static const char* const normal[] = {"\033[32m", "\033[36m", "\033[34m", "\033[33m", "\033[31m"};
  static const char* const light[] = {"\033[1;32m", "\033[1;36m", "\033[1;34m", "\033[1;33m", "\033[1;31m"};
  // The index is not checked here; quorvex_log_default asks for a colour only for levels 0 to 4.
  return bright ? light[level] : normal[level];
}

void time_stamp(uint32_t config, char* out, size_t size) {
  out[0] = '\0';
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  // Integer division drops the last two digits: 123456789 becomes 123456700.
  const long ns = now.tv_nsec / 100 * 100;  // the wall clock's resolution is 100 ns
  const char* form = nullptr;
  bool with_ns = false;
  switch (config & QUORVEX_LOG_CFG_TIME_MASK) {
    case 8: form = "[%m/%d]"; break;
    case 16: form = "[%H:%M:%S]"; break;
    case 24: form = "[%m/%d-%H:%M:%S]"; break;
    // The forms with a fraction leave the bracket open; the snprintf below adds the digits and
    // closes it, as in [07.123456700].
    case 32: form = "[%S"; with_ns = true; break;
    case 48: form = "[%H:%M:%S"; with_ns = true; break;
    case 56: form = "[%m/%d-%H:%M:%S"; with_ns = true; break;
    // out already holds an empty string, so the message simply gets no stamp.
    default: return;
  }
  size_t n = strftime(out, size, form, &local);
  if (with_ns && n < size) snprintf(out + n, size - n, ".%09ld]", ns);
}

}  // namespace

extern "C" {

int quorvex_log_va(quorvex_log_meta_t meta, const char* format, va_list args) {
  quorvex_log_callback_t cb = g_callback.load();
  // With the level set to 3, messages of levels 0 to 2 are dropped. A null callback silences every
  // level.
  if (!cb || !format || meta.level < g_level.load()) return 0;
  va_list copy;
  // The callback uses up the copy, so the caller's own args stays usable after this returns.
  va_copy(copy, args);
  int n = cb(meta, format, copy);
  va_end(copy);
  return n;
}

int quorvex_log(quorvex_log_meta_t meta, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = quorvex_log_va(meta, format, args);
  va_end(args);
  return n;
}

quorvex_log_meta_t quorvex_log_meta_make(quorvex_log_meta_t* out, int32_t level, const char* module, uint32_t line) {
  quorvex_log_meta_t meta;
  memset(&meta, 0, sizeof meta);
  meta.level = level;
  if (module && module[0]) {
    // The last byte is left at the zero written by memset, so a long name is cut but still
    // terminated.
    strncpy(meta.module, module, sizeof meta.module - 1);
  }
  meta.line = line;
  if (out) *out = meta;
  return meta;
}

int quorvex_log_default(quorvex_log_meta_t meta, const char* format, va_list args) {
  const uint32_t config = g_config.load();
  char stamp[128];
  time_stamp(config, stamp, sizeof stamp);
  FILE* stream = (meta.level == 3 || meta.level == 4) ? stderr : stdout;
  // Colour only reaches a terminal, as console attributes do.
  const bool colour = (config & QUORVEX_LOG_CFG_COLOR) && meta.level >= 0 && meta.level <= 4 && isatty(fileno(stream));
  int written = 0;
  // Held for the whole message so that pieces from several threads do not mix; stdio locks are
  // recursive, so the calls inside still work.
  flockfile(stream);
  if (colour) fputs(level_colour(meta.level, false), stream);
  written += fprintf(stream, "[%s]%s", level_tag(meta.level), stamp);
  if (colour) fputs(level_colour(meta.level, true), stream);
  if (config & QUORVEX_LOG_CFG_THREAD) written += fprintf(stream, "[#%lu]", (unsigned long)qvc::thread_id());
  written += fprintf(stream, "[quorvex]");
  // A caller may have filled meta by hand, so termination is forced, on this function's own copy.
  meta.module[sizeof meta.module - 1] = '\0';
  if ((config & QUORVEX_LOG_CFG_MODULE) && meta.module[0]) written += fprintf(stream, "[%s]", meta.module);
  if (config & QUORVEX_LOG_CFG_LINE) written += fprintf(stream, "[%d]", (int)meta.line);
  written += fprintf(stream, " ");
  int body = vfprintf(stream, format, args);
  // vfprintf returns a negative value on error, which must not lower the count. Colour codes are
  // not counted either.
  if (body > 0) written += body;
  if (colour) fputs("\033[0m", stream);
  fflush(stream);
  funlockfile(stream);
  return written;
}

void quorvex_log_set_level(int32_t level) { g_level.store(level); }
int32_t quorvex_log_get_level(void) { return g_level.load(); }
void quorvex_log_set_config(uint32_t config) { g_config.store(config); }
uint32_t quorvex_log_get_config(void) { return g_config.load(); }
void quorvex_log_reset_config(void) { g_config.store(QUORVEX_LOG_CFG_DEFAULT); }

void quorvex_log_set_callback(quorvex_log_callback_t callback, quorvex_log_callback_t* previous) {
  // Fetching the old callback and storing the new one is a single step, so a concurrent swap
  // cannot slip in between.
  quorvex_log_callback_t old = g_callback.exchange(callback);
  if (previous) *previous = old;
}

quorvex_log_callback_t quorvex_log_reset_callback(void) {
  g_callback.store(quorvex_log_default);
  return quorvex_log_default;
}

}  // extern "C"
