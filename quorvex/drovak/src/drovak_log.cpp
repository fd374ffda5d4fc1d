/*
 * Formats one line under the module name by passing its variable arguments on to quorvex_log_va.
 */
#include "drovak_log.h"

#include <cstdarg>

namespace drovak {

void log_line(int32_t level, const char* format, ...) {
  quorvex_log_meta_t meta;
  quorvex_log_meta_make(&meta, level, "drovak", 0);
  va_list args;
  va_start(args, format);
  quorvex_log_va(meta, format, args);
  va_end(args);
}

}  // namespace drovak
