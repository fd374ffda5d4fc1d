// A counted test object carried in documents as an extension type ("TOB", code 13), so the document walks
// that take, release and convert references can be watched.
#pragma once

#include <string.h>

#include "quorvex.h"

namespace qvtest {

struct Counted {
  int refs = 0;
  int value = 0;
};

constexpr uint8_t kTestCode = 13;

inline Counted* held(const qvon_t* item) {
  Counted* c = nullptr;
  memcpy(&c, qvon_get_binary_data(item), sizeof c);
  return c;
}

inline qvon_t* test_wrap(void* data) {
  auto* c = static_cast<Counted*>(data);
  if (!c) return nullptr;
  ++c->refs;
  return qvon_create_binary(kTestCode, &c, sizeof c);
}
inline int test_get(const qvon_t* item, void** out) {
  *out = held(item);
  return 0;
}
inline qvon_t* test_duplicate(const qvon_t* item) { return test_wrap(held(item)); }
inline void test_free(qvon_t* item) { --held(item)->refs; }
inline int test_to_json(const qvon_t* item, qvon_t** json) {
  if (held(item)->value < 0) return -1;  // a failing conversion
  *json = qvon_create_object();
  qvon_add_item_to_object(*json, "value", qvon_create_int(held(item)->value));
  return 0;
}
// Rebuilds into a fresh object whose value is the one printed (addresses never travel in this type).
inline Counted* g_rebuilt = nullptr;
inline int test_from_json(const qvon_t* object, qvon_t** item) {
  if (!g_rebuilt) return -1;
  g_rebuilt->value = (int)qvon_get_int(qvon_get_object_item(object, "value"));
  *item = test_wrap(g_rebuilt);
  return 0;
}

inline quorvex_ext_type_t test_type() {
  quorvex_ext_type_t t = {};
  t.code = kTestCode;
  t.tag = "TOB";
  t.wrap = test_wrap;
  t.get = test_get;
  t.duplicate = test_duplicate;
  t.free = test_free;
  t.to_json = test_to_json;
  t.from_json = test_from_json;
  return t;
}

}  // namespace qvtest
