// Container bytes from outside: meta.json, plain and nested entries, sizes and object id.
#include <stdlib.h>
#include <string.h>

#include "quorvex_core.h"
#include "quorvex_model.h"

namespace {
int silent(quorvex_log_meta_t, const char*, va_list) { return 0; }
int consume(void*, const void*, uint64_t) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvex_log_set_callback(silent, nullptr);
  // A zero size still asks for one byte, since malloc(0) may return null and an empty input would
  // then stop here.
  void* copy = malloc(size ? size : 1);
  if (!copy) return 0;
  if (size) memcpy(copy, data, size);
  quorvex_model_t* model = nullptr;
  if (quorvex_model_map_from_memory(copy, size, [](void*, void* d) { free(d); }, nullptr, &model) != 0) return 0;
  static const char* const kNames[] = {"meta.json", "net.bin", "inner.tar|x.txt", "inner.zip|x.txt", "a|b|c", ""};
  for (const char* name : kNames) {
    char buffer[64];
    // Set afresh for each name because the call gets its address and may change it; an entry over
    // 64 bytes meets a buffer too small for it.
    uint64_t capacity = sizeof buffer;
    quorvex_model_get_file(model, name, buffer, &capacity);
    quorvex_model_file_size(model, name);
    quorvex_model_run_cb_with_file(model, name, nullptr, consume, nullptr);
  }
  quorvex_model_oid(model);
  // Comes last, as the calls above all use the model.
  quorvex_model_unload(&model);
  return 0;
}
