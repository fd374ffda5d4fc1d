/* The SDK logger: a global level and configuration word and a replaceable callback.
 * Messages below the global level are dropped; every message carries its own line end. */
#ifndef QUORVEX_LOG_H
#define QUORVEX_LOG_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVEX_LOG_TRACE 0
#define QUORVEX_LOG_DEBUG 1
#define QUORVEX_LOG_INFO 2
#define QUORVEX_LOG_WARN 3
#define QUORVEX_LOG_ERROR 4

/* Configuration bits of the default writer. */
#define QUORVEX_LOG_CFG_COLOR 1u
#define QUORVEX_LOG_CFG_MODULE 2u
#define QUORVEX_LOG_CFG_LINE 4u
#define QUORVEX_LOG_CFG_TIME_MASK 56u
#define QUORVEX_LOG_CFG_THREAD 64u
#define QUORVEX_LOG_CFG_DEFAULT 27u

typedef struct quorvex_log_meta {
  int32_t level;
  char module[16];
  uint32_t line;
} quorvex_log_meta_t;

typedef int (*quorvex_log_callback_t)(quorvex_log_meta_t meta, const char* format, va_list args);

int quorvex_log(quorvex_log_meta_t meta, const char* format, ...) __attribute__((format(printf, 2, 3)));
int quorvex_log_va(quorvex_log_meta_t meta, const char* format, va_list args);
quorvex_log_meta_t quorvex_log_meta_make(quorvex_log_meta_t* out, int32_t level, const char* module, uint32_t line);
int quorvex_log_default(quorvex_log_meta_t meta, const char* format, va_list args);

void quorvex_log_set_level(int32_t level);
int32_t quorvex_log_get_level(void);
void quorvex_log_set_config(uint32_t config);
uint32_t quorvex_log_get_config(void);
void quorvex_log_reset_config(void);
/* A null callback turns logging off; the previous callback is stored when asked for. */
void quorvex_log_set_callback(quorvex_log_callback_t callback, quorvex_log_callback_t* previous);
quorvex_log_callback_t quorvex_log_reset_callback(void);

#ifdef __cplusplus
}
#endif

/* Convenience for callers: QUORVEX_LOGF(level, module, format, ...) stamps the source line. */
#define QUORVEX_LOGF(level, module, ...)                                          \
  do {                                                                             \
    quorvex_log_meta_t quorvex_meta_;                                              \
    quorvex_log(quorvex_log_meta_make(&quorvex_meta_, (level), (module), __LINE__), __VA_ARGS__); \
  } while (0)

#endif
