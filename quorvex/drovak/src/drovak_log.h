// The detector's log lines, all under the module name "drovak".
#ifndef DROVAK_LOG_H
#define DROVAK_LOG_H

#include "quorvex_log.h"

namespace drovak {

void log_line(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace drovak

#define DROVAK_ERR(...) ::drovak::log_line(QUORVEX_LOG_ERROR, __VA_ARGS__)
#define DROVAK_WRN(...) ::drovak::log_line(QUORVEX_LOG_WARN, __VA_ARGS__)

#endif
