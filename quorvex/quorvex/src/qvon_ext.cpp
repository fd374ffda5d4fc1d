// The process-wide registry of qvon extension types, one descriptor per type code.
#include <string.h>

#include <string>
#include <vector>

#include "framework_internal.h"

namespace {

// Filled during quorvex_init before other threads use the SDK, only read afterwards.
std::vector<quorvex_ext_type_t> g_types;

}  // namespace

namespace qv {

// The pointer leads into the vector, so registering or unregistering a type can make it invalid;
// use it at once and do not store it.
const quorvex_ext_type_t* ext_type(uint8_t code) {
  for (const auto& t : g_types)
    if (t.code == code) return &t;
  return nullptr;
}

}  // namespace qv

extern "C" {

// Code 0 marks a plain blob and so cannot be registered. A taken code is refused, which keeps
// codes unique. The descriptor is copied into the registry.
int qvon_register_extend_type(const quorvex_ext_type_t* type) {
  if (!type || type->code == 0) return QUORVEX_E_INVALID_ARG;
  if (const quorvex_ext_type_t* taken = qv::ext_type(type->code)) {
    QV_LOG(4, "Fail to register extension QvON type [%s] as type code [%d], it has been occupied by [%s]!\n",
           type->tag ? type->tag : "", (int)type->code, taken->tag ? taken->tag : "");
    return QUORVEX_E_FAIL;
  }
  g_types.push_back(*type);
  return QUORVEX_OK;
}

void qvon_unregister_extend_type(uint32_t code) {
  for (auto it = g_types.begin(); it != g_types.end(); ++it) {
    if (it->code == code) {
      // Codes are unique, so the search can end here; the erase has also made the iterator
      // unusable.
      g_types.erase(it);
      return;
    }
  }
}

void qvon_unregister_all_extend_type(void) { g_types.clear(); }

const quorvex_ext_type_t* qvon_find_extend_type(uint8_t code) { return qv::ext_type(code); }

// Gives null if the code is not registered or its type has no wrap operation.
qvon_t* qvon_create_ext_object(uint8_t code, void* data) {
  const quorvex_ext_type_t* t = qv::ext_type(code);
  return (t && t->wrap) ? t->wrap(data) : nullptr;
}

uint8_t qvon_get_ext_type(const qvon_t* item) { return qvon_get_binary_type(item); }

int qvon_get_ext_data(const qvon_t* item, void** data) {
  if (!qvon_is_binary(item) || !data) return QUORVEX_E_INVALID_ARG;
  // A plain blob has code 0, which registration refuses, so it finds no type and ends as an
  // invalid argument.
  const quorvex_ext_type_t* t = qv::ext_type(qvon_get_binary_type(item));
  if (!t || !t->get) return QUORVEX_E_INVALID_ARG;
  return t->get(item, data);
}

}  // extern "C"
