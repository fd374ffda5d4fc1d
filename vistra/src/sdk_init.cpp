/*
 * Starts the framework under call_once, so concurrent callers wait for the first, and a failure is
 * remembered: later calls return -13 without trying again.
 */
#include "sdk_init.h"

#include <stdio.h>
#include <string>

#include <mutex>

#include "quorvex_init.h"
#include "quorvex_log.h"

namespace vistra {

int sdk_init() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    quorvex_log_set_level(4);
    const std::string product = std::string("vis") + "tra";
    if (quorvex_init(product.c_str()) != 0) {
      fputs("Failed to init quorvex handle\n", stderr);
      result = -13;
    }
  });
  return result;
}

}  // namespace vistra
