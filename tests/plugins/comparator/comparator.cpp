// The comparator annotator for tests: {"device": "cpu"} only. A request names the int8 queries
// ("input_features", a buffer of "input_count" x "dim" bytes), "k", and the stored blocks ("accessors",
// buffers, with their used counts in "accessors_count"); every block before the last is full, so a
// feature's global slot is the count of all features before it. The answer holds, per query, k slots
// ("pos") and their raw scores / 16384 ("score"), best first.
// The environment variable COMPARATOR_TEST_FAULT, read on each call, spoils answers: "short" gives one entry
// too few for the last query, "text" a text as the last score (the database must refuse both).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "int8_topk.h"
#include "quorvex.h"
#include "quorvex_annotator.h"

namespace {

constexpr uint8_t kBufferExt = 2;

struct Comparator {};

const int8_t* buffer_bytes(const qvon_t* item, uint64_t* size) {
  void* data = nullptr;
  if (!qvon_is_ext_object(item) || qvon_get_ext_type(item) != kBufferExt || qvon_get_ext_data(item, &data) != 0 ||
      !data)
    return nullptr;
  auto* buffer = static_cast<quorvex_buffer_t*>(data);
  *size = quorvex_buffer_size(buffer);
  return static_cast<const int8_t*>(quorvex_buffer_raw_pointer(buffer));
}

void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  const char* device = qvon_get_string(qvon_get_object_item(c, "device"));
  Comparator* cmp = nullptr;
  if (device && strcmp(device, "cpu") == 0) {
    cmp = new Comparator;
  }
  qvon_deep_delete(&c);
  return cmp;
}

int32_t process(void*, qvon_t* request, qvon_t** response) {
  const char* env = getenv("COMPARATOR_TEST_FAULT");
  const std::string fault = env ? env : "";
  const int64_t count = qvon_get_int(qvon_get_object_item(request, "input_count"));
  const int64_t k = qvon_get_int(qvon_get_object_item(request, "k"));
  const int64_t dim = qvon_get_int(qvon_get_object_item(request, "dim"));
  uint64_t size = 0;
  const int8_t* queries = buffer_bytes(qvon_get_object_item(request, "input_features"), &size);
  if (!queries || count < 1 || k < 1 || dim < 1 || size < uint64_t(count * dim)) return -1;
  std::vector<vistra::Int8Range> ranges;
  int64_t total = 0;
  const qvon_t* blocks = qvon_get_object_item(request, "accessors");
  const qvon_t* used = qvon_get_object_item(request, "accessors_count");
  if (qvon_array_size(blocks) != qvon_array_size(used)) return -1;
  for (int32_t i = 0; i < qvon_array_size(blocks); ++i) {
    const int8_t* data = buffer_bytes(qvon_get_array_item(blocks, i), &size);
    int64_t n = qvon_get_int(qvon_get_array_item(used, i));
    if (!data || n < 0 || size < uint64_t(n * dim)) return -1;
    ranges.push_back({data, int32_t(n), int32_t(total)});
    total += n;
  }
  if (k > total) return -1;
  std::vector<int32_t> idx(size_t(count * k)), raw(size_t(count * k));
  vistra::int8_topk(queries, int32_t(count), int32_t(dim), ranges, int32_t(k), idx.data(), raw.data());
  qvon_t* out = qvon_create_object();
  qvpi_resp(request, out);
  qvon_t* pos = qvon_create_array();
  qvon_t* score = qvon_create_array();
  for (int64_t q = 0; q < count; ++q) {
    qvon_t* p = qvon_create_array();
    qvon_t* s = qvon_create_array();
    const bool last = q == count - 1;
    const int64_t n = last && fault == "short" ? k - 1 : k;
    for (int64_t j = 0; j < n; ++j) {
      qvon_add_item_to_array(p, qvon_create_int(idx[size_t(q * k + j)]));
      if (last && j == n - 1 && fault == "text")
        qvon_add_item_to_array(s, qvon_create_string("high"));
      else
        qvon_add_item_to_array(s, qvon_create_double(double(raw[size_t(q * k + j)]) / 16384.0));
    }
    qvon_add_item_to_array(pos, p);
    qvon_add_item_to_array(score, s);
  }
  qvon_add_item_to_object(out, "pos", pos);
  qvon_add_item_to_object(out, "score", score);
  *response = out;
  return 0;
}

int32_t startup(void*, void*) { return 0; }
int32_t terminate(void*, void*) { return 0; }
void close(void* handle) { delete static_cast<Comparator*>(handle); }

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};
const quorvex_plugin_t kPlugin = {"comparator", QUORVEX_PLUGIN_ANNOTATOR, version, version, install, uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return "comparator"; }
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_comparator() {
  return &kPlugin;
}
