// The atomic counter operations behind every reference count of the SDK.
#include "core_internal.h"

extern "C" {

uint32_t quorvex_atomic_inc(volatile uint32_t* c) { return __atomic_fetch_add(c, 1u, __ATOMIC_SEQ_CST); }
uint32_t quorvex_atomic_dec(volatile uint32_t* c) { return __atomic_fetch_sub(c, 1u, __ATOMIC_SEQ_CST); }
uint32_t quorvex_atomic_add(volatile uint32_t* c, int32_t delta) {
  return __atomic_fetch_add(c, (uint32_t)delta, __ATOMIC_SEQ_CST);
}
uint32_t quorvex_atomic_get(volatile uint32_t* c) {
  uint32_t expected = 0;
  // A compare-exchange of the value with itself reads it with full ordering.
  __atomic_compare_exchange_n(c, &expected, expected, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
void quorvex_atomic_set(volatile uint32_t* c, uint32_t value) { __atomic_exchange_n(c, value, __ATOMIC_SEQ_CST); }

}  // extern "C"
