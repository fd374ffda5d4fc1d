// A test device plug-in: "device" memory on the host heap, with every operation of the device table,
// a mapping that shows the same memory, and operation counters a test can read through qvtest_counters.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "quorvex_core.h"

// The second macro level is needed because # and ## use their operands unexpanded; the extra call
// replaces QVTEST_NAME by its value before it is quoted or pasted.
#define QVTEST_STR2(x) #x
#define QVTEST_STR(x) QVTEST_STR2(x)
#define QVTEST_CAT2(a, b) a##b
#define QVTEST_CAT(a, b) QVTEST_CAT2(a, b)

namespace {

// Opening this id fails, so tests can watch a refused binding.
constexpr uint32_t kFailingId = 7;

// Atomic members let operations on several threads count without a lock.
struct Counters {
  std::atomic<int> open{0}, close{0}, alloc{0}, free{0}, copy{0}, copy2D{0}, async{0}, await{0}, map{0}, unmap{0};
};
Counters g_counters;
// Its address serves as the non-null instance; with QVTEST_INSTALL_FAILS defined nothing refers to
// it, hence the attribute.
[[maybe_unused]] int g_instance;

// The attempt is counted before the id is looked at, so a refused open of id 7 raises the count
// too.
uint32_t dev_open(void*, uint32_t id) {
  ++g_counters.open;
  return id == kFailingId ? QUORVEX_DEVICE_INVALID_ID : id;
}
void* dev_malloc(void*, uint32_t, size_t size) {
  ++g_counters.alloc;
  return malloc(size);
}
void* dev_calloc(void*, uint32_t, size_t n, size_t size) {
  ++g_counters.alloc;
  return calloc(n, size);
}
// Touches no counter, so a block resized here still stands for one alloc and one free.
void* dev_realloc(void*, uint32_t, void* p, size_t size) { return realloc(p, size); }
int32_t dev_memset(void*, uint32_t, void* p, int v, size_t n) {
  if (!p) return QUORVEX_E_NO_OPERATION;
  memset(p, v, n);
  return 0;
}
// Device ids and the last argument are ignored, since both sides are host memory. Calls refused
// for a null pointer are counted as well, and memmove allows overlapping ranges.
int32_t dev_copy(void*, uint32_t, const void* s, uint32_t, void* d, size_t n, int32_t) {
  ++g_counters.copy;
  if (!s || !d) return QUORVEX_E_NO_OPERATION;
  memmove(d, s, n);
  return 0;
}
// Asynchronous copies happen at once; the event is a heap token that await releases.
int32_t dev_copy_async(void* i, uint32_t si, const void* s, uint32_t di, void* d, size_t n, int32_t k, void** ev) {
  ++g_counters.async;
  // Going through dev_copy means one asynchronous call raises both the async and the copy count.
  const int32_t st = dev_copy(i, si, s, di, d, n, k);
  // The token is made even when the copy was refused, so a caller that passes ev has to await it
  // whatever the status.
  if (ev) *ev = malloc(1);
  return st;
}
int32_t dev_copy2D(void*, uint32_t, const void* s, size_t ss, uint32_t, void* d, size_t ds, size_t w, size_t rows,
                   int32_t) {
  ++g_counters.copy2D;
  // A stride shorter than the row width is refused, as rows would run into each other.
  if (!s || !d || ss < w || ds < w) return QUORVEX_E_NO_OPERATION;
  // With ds = 8 and w = 6, row 2 starts at byte 16 and bytes 22 and 23 keep their old contents.
  for (size_t r = 0; r < rows; ++r) memmove((char*)d + r * ds, (const char*)s + r * ss, w);
  return 0;
}
int32_t dev_copy2D_async(void* i, uint32_t si, const void* s, size_t ss, uint32_t di, void* d, size_t ds, size_t w,
                         size_t rows, int32_t k, void** ev) {
  ++g_counters.async;
  const int32_t st = dev_copy2D(i, si, s, ss, di, d, ds, w, rows, k);
  if (ev) *ev = malloc(1);
  return st;
}
int32_t dev_await(void*, uint32_t, void* ev) {
  ++g_counters.await;
  free(ev);
  return 0;
}
int32_t dev_free(void*, uint32_t, void* p) {
  // Null is turned away before counting, so the free count holds real releases.
  if (!p) return QUORVEX_E_NO_OPERATION;
  ++g_counters.free;
  free(p);
  return 0;
}
void dev_close(void*, uint32_t) { ++g_counters.close; }
void* dev_map(void*, void* p) {
  ++g_counters.map;
  return p;
}
void dev_unmap(void*, void*) { ++g_counters.unmap; }

void* install(quorvex_env_t* env) {
#ifdef QVTEST_INSTALL_FAILS
  (void)env;
  return nullptr;
#else
  return env ? &g_instance : nullptr;
#endif
}
void uninstall(void*) {}

const char* version() { return "0.0.1"; }
const char* revision() { return "0000000000000000000000000000000000000000"; }

const quorvex_device_ops_t kOps = {dev_open,   dev_malloc,       dev_calloc, dev_realloc, dev_memset,
                                   dev_copy,   dev_copy_async,   dev_copy2D, dev_copy2D_async, dev_await,
                                   dev_free,   dev_close,        dev_map,    dev_unmap};

// Types other than 0 get a null operation table.
const quorvex_plugin_t kPlugin = {QVTEST_STR(QVTEST_NAME), QVTEST_TYPE, version, revision, install, uninstall,
                                  QVTEST_TYPE == 0 ? static_cast<const void*>(&kOps) : nullptr};

}  // namespace

extern "C" {
const char* __plugin_name(void) { return QVTEST_STR(QVTEST_NAME); }
const quorvex_plugin_t* QVTEST_CAT(register_plugin_, QVTEST_NAME)(void) { return &kPlugin; }
const char* QVTEST_CAT(QVTEST_NAME, _version)(void) { return version(); }
const char* QVTEST_CAT(QVTEST_NAME, _revision)(void) { return revision(); }
const char* QVTEST_CAT(QVTEST_NAME, _meta)(void) { return "QVTEST\n"; }
// Operation counts in table order of interest: open, close, alloc, free, copy, copy2D, async, await, map, unmap.
void qvtest_counters(int out[10]) {
  const Counters& c = g_counters;
  // The counters are loaded one after another, so calls running meanwhile may show in some values
  // and not in others.
  const int v[10] = {c.open, c.close, c.alloc, c.free, c.copy, c.copy2D, c.async, c.await, c.map, c.unmap};
  memcpy(out, v, sizeof v);
}
}
