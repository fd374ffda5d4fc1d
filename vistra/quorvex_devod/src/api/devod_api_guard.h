// Shared by the C function files: an exception inside the pipeline becomes a status code, so none crosses
// the C boundary.
#ifndef DEVOD_API_GUARD_H
#define DEVOD_API_GUARD_H

#include <new>

#include "quorvex_status.h"
#include "utils/devod_log.h"

namespace Quorvex {
namespace Diviz {

template <class Fn>
int guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "out of memory\n");
    return QUORVEX_E_OUT_OF_MEMORY;
  } catch (...) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "unexpected failure\n");
    return QUORVEX_E_FAIL;
  }
}

}  // namespace Diviz
}  // namespace Quorvex

#endif
