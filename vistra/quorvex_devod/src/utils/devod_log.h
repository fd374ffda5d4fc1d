// The pipeline's log: every line goes to the SDK log under the module "Diviz". A failed test is one line
// "[<source file>][<line>] <the tested expression> errcode: <code>".
#ifndef DEVOD_LOG_H
#define DEVOD_LOG_H

#include <stdarg.h>

#include "quorvex_log.h"
#include "quorvex_status.h"

namespace Quorvex {
namespace Diviz {

quorvex_log_meta_t devod_log_meta(int32_t level, uint32_t line);
void devod_log(quorvex_log_meta_t meta, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Diviz
}  // namespace Quorvex

#define DEVOD_LOG(level, ...) ::Quorvex::Diviz::devod_log(::Quorvex::Diviz::devod_log_meta((level), __LINE__), __VA_ARGS__)

// Logs the failed test `text` with `code` at error level.
#define DEVOD_LOG_FAILED(text, code) \
  DEVOD_LOG(QUORVEX_LOG_ERROR, "[%s][%d] " text " errcode: %d\n", __FILE__, __LINE__, static_cast<int>(code))

// Returns `code` from the calling function, after logging, when `cond` does not hold.
#define DEVOD_CHECK(cond, code)           \
  do {                                    \
    if (!(cond)) {                        \
      const int devod_code_ = (code);     \
      DEVOD_LOG_FAILED(#cond, devod_code_); \
      return devod_code_;                 \
    }                                     \
  } while (0)

#endif
