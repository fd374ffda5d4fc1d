/*
 * Tags a message with the module name "Diviz", its level and its source line, then forwards it
 * with its printf-style arguments to the SDK log. The DEVOD_LOG macro calls both functions in one
 * expression, which is how the line recorded is the caller's and not one in here.
 */
#include "devod_log.h"

#include <string.h>

namespace Quorvex {
namespace Diviz {

quorvex_log_meta_t devod_log_meta(int32_t level, uint32_t line) {
  quorvex_log_meta_t meta;
  quorvex_log_meta_make(&meta, level, "Diviz", line);
  return meta;
}

void devod_log(quorvex_log_meta_t meta, const char* format, ...) {
  va_list args;
  va_start(args, format);
  quorvex_log_va(meta, format, args);
  va_end(args);
}

}  // namespace Diviz
}  // namespace Quorvex
