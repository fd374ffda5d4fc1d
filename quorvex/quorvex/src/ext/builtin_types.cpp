// The eleven built-in extension types: SDK objects held by pointer with one reference of their own, and
// small values (points, sizes, rectangles) held by value.
#include <string.h>

#include "framework_internal.h"
#include "quorvex_model.h"

namespace {

// One pointer type: how its objects gain and drop a reference.
struct PointerKind {
  uint8_t code;
  const char* tag;
  // Returns the pointer to be stored in the item; null means no reference was gained.
  void* (*ref)(void*);
  void (*release)(void*);
};

// PointerType selects a row by its position, not by its code: index 6 is the row with code 12.
// Reordering rows changes which kind each index stands for.
const PointerKind kPointerKinds[] = {
    {1, "FTR", [](void* p) -> void* { return quorvex_feature_ref(static_cast<quorvex_feature_t*>(p)); },
     [](void* p) {
       // The free function takes the address of a pointer, so it is given a local copy; the item's
       // stored bytes are left alone.
       auto* o = static_cast<quorvex_feature_t*>(p);
       quorvex_feature_free(&o);
     }},
    {2, "BUF", [](void* p) -> void* { return quorvex_buffer_ref(static_cast<quorvex_buffer_t*>(p)); },
     [](void* p) {
       auto* o = static_cast<quorvex_buffer_t*>(p);
       quorvex_buffer_free(&o);
     }},
    {3, "PKT", [](void* p) -> void* { return quorvex_packet_ref(static_cast<quorvex_packet_t*>(p)); },
     [](void* p) {
       auto* o = static_cast<quorvex_packet_t*>(p);
       quorvex_packet_free(&o);
     }},
    {4, "FRM", [](void* p) -> void* { return quorvex_frame_ref(static_cast<quorvex_frame_t*>(p)); },
     [](void* p) {
       auto* o = static_cast<quorvex_frame_t*>(p);
       quorvex_frame_free(&o);
     }},
    {5, "TSR", [](void* p) -> void* { return quorvex_tensor_ref(static_cast<quorvex_tensor_t*>(p)); },
     [](void* p) {
       auto* o = static_cast<quorvex_tensor_t*>(p);
       quorvex_tensor_free(&o);
     }},
    {6, "MDL", [](void* p) -> void* { return quorvex_model_ref(static_cast<quorvex_model_t*>(p)); },
     [](void* p) {
       auto* o = static_cast<quorvex_model_t*>(p);
       quorvex_model_unload(&o);
     }},
    {12, "ARR", [](void* p) -> void* { return quorvex_array_ref(static_cast<quorvex_array_t*>(p)); },
     [](void* p) {
       auto* o = static_cast<quorvex_array_t*>(p);
       quorvex_array_free(&o);
     }},
};

// Checks the exact length as well as the code, so the fixed-size copies that follow stay within
// the payload.
bool holds(const qvon_t* item, uint8_t code, uint64_t length) {
  return qvon_is_binary(item) && qvon_get_binary_type(item) == code && qvon_get_binary_length(item) == length;
}

// Callers must have passed holds first. The bytes are copied out rather than read through a cast,
// which would require the payload to be aligned for a pointer.
void* stored_pointer(const qvon_t* item) {
  void* p = nullptr;
  memcpy(&p, qvon_get_binary_data(item), sizeof p);
  return p;
}

// The row index is a template argument, so each kind gets its own set of static functions. They
// can serve as plain function pointers and still find their row.
template <int I>
struct PointerType {
  static const PointerKind& kind() { return kPointerKinds[I]; }
  // The item gets a reference of its own and the caller keeps the one it had. The payload is the
  // pointer itself, not the object's contents.
  static qvon_t* wrap(void* data) {
    if (!data) return nullptr;
    void* own = kind().ref(data);
    if (!own) return nullptr;
    qvon_t* item = qvon_create_binary(kind().code, &own, sizeof own);
    // Without an item nobody would drop the new reference, so it is given back here.
    if (!item) kind().release(own);
    return item;
  }
  // Lends the pointer without adding a reference, so the caller must take one to keep the object
  // beyond the item's life. An item already released yields null with QUORVEX_OK.
  static int get(const qvon_t* item, void** data) {
    if (!data || !holds(item, kind().code, sizeof(void*))) return QUORVEX_E_INVALID_ARG;
    *data = stored_pointer(item);
    return QUORVEX_OK;
  }
  // Goes through wrap so the copy gains its own reference; copying the bytes alone would let two
  // items release the same one. A cleared item gives null.
  static qvon_t* duplicate(const qvon_t* item) {
    if (!holds(item, kind().code, sizeof(void*))) return nullptr;
    return wrap(stored_pointer(item));
  }
  static void free(qvon_t* item) {
    if (!holds(item, kind().code, sizeof(void*))) return;
    void* p = stored_pointer(item);
    // Cleared so that a second release of the same item cannot drop a reference it no longer holds.
    memset(qvon_get_binary_data(item), 0, sizeof p);
    // Null means that an earlier call has already released the reference.
    if (p) kind().release(p);
  }
  static int to_json(const qvon_t* item, qvon_t** json) {
    // Writes the address bytes as base64, so an 8-byte pointer becomes 12 characters. The text
    // serves only as output, since from_json refuses it.
    if (!qvon_is_binary(item) || !json) return QUORVEX_E_UNSUPPORTED;
    const auto* bytes = static_cast<const uint8_t*>(qvon_get_binary_data(item));
    const std::string text = qv::base64_encode(bytes, (size_t)qvon_get_binary_length(item));
    *json = qvon_create_object();
    qvon_add_item_to_object_with_const_name(*json, "ptr", qvon_create_string(text.c_str()));
    return QUORVEX_OK;
  }
  // An address read from text could name anything; objects are never rebuilt from it.
  static int from_json(const qvon_t*, qvon_t**) { return QUORVEX_E_UNSUPPORTED; }
  static quorvex_ext_type_t descriptor() {
    // The values are matched to the descriptor's fields by position, so their order must follow
    // quorvex_ext_type_t.
    return {kind().code, kind().tag, wrap, get, duplicate, free, to_json, from_json};
  }
};

// One value type: its members in order, integer or float.
struct ValueKind {
  uint8_t code;
  const char* tag;
  bool floats;
  int count;
  // The order here is also the order in the payload, four bytes per member; kinds with two members
  // leave the rest null.
  const char* members[4];
};

const ValueKind kValueKinds[] = {
    {8, "PTI", false, 2, {"x", "y"}},
    {9, "PTF", true, 2, {"x", "y"}},
    {10, "SIZ", false, 2, {"width", "height"}},
    {11, "RCT", false, 4, {"left", "top", "width", "height"}},
};

template <int I>
struct ValueType {
  static const ValueKind& kind() { return kValueKinds[I]; }
  // Two members make 8 bytes and the four of RCT make 16, which is the most that the buffer in
  // from_json can hold.
  static uint64_t size() { return (uint64_t)kind().count * 4; }
  static qvon_t* wrap(void* data) { return data ? qvon_create_binary(kind().code, data, size()) : nullptr; }
  static int get(const qvon_t* item, void** data) {
    // Here *data must already point to a buffer of at least size() bytes, which is filled.
    // PointerType::get instead overwrites *data with the stored pointer.
    if (!data || !*data || !holds(item, kind().code, size())) return QUORVEX_E_INVALID_ARG;
    memcpy(*data, qvon_get_binary_data(item), (size_t)size());
    return QUORVEX_OK;
  }
  static int to_json(const qvon_t* item, qvon_t** json) {
    if (!qvon_is_binary(item) || !json) return QUORVEX_E_UNSUPPORTED;
    // A binary item of another kind or length is an invalid argument, while an item that is not
    // binary is reported above as unsupported.
    if (!holds(item, kind().code, size())) return QUORVEX_E_INVALID_ARG;
    const auto* bytes = static_cast<const uint8_t*>(qvon_get_binary_data(item));
    *json = qvon_create_object();
    for (int i = 0; i < kind().count; ++i) {
      qvon_t* member;
      if (kind().floats) {
        float f;
        memcpy(&f, bytes + 4 * i, 4);
        member = qvon_create_double(f);
      } else {
        int32_t v;
        // For RCT, i = 2 copies bytes 8 to 11, which hold the width.
        memcpy(&v, bytes + 4 * i, 4);
        member = qvon_create_int(v);
      }
      qvon_add_item_to_object_with_const_name(*json, kind().members[i], member);
    }
    return QUORVEX_OK;
  }
  static int from_json(const qvon_t* object, qvon_t** item) {
    if (!item) return QUORVEX_E_INVALID_ARG;
    // Sized for four members; a longer kind would need both this buffer and ValueKind::members
    // enlarged.
    uint8_t bytes[16] = {0};
    for (int i = 0; i < kind().count; ++i) {
      const qvon_t* member = qvon_get_object_item(object, kind().members[i]);
      if (kind().floats) {
        // Narrowing to float loses precision: 0.1 is stored as the nearest float and to_json later
        // prints that value widened.
        const float f = (float)qvon_get_double(member);
        memcpy(bytes + 4 * i, &f, 4);
      } else {
        const int32_t v = (int32_t)qvon_get_int(member);
        memcpy(bytes + 4 * i, &v, 4);
      }
    }
    *item = qvon_create_binary(kind().code, bytes, size());
    return *item ? QUORVEX_OK : QUORVEX_E_OUT_OF_MEMORY;
  }
  static quorvex_ext_type_t descriptor() {
    // No duplicate or free function is given, because the payload holds plain numbers and no
    // reference.
    return {kind().code, kind().tag, wrap, get, nullptr, nullptr, to_json, from_json};
  }
};

}  // namespace

extern "C" void quorvex_register_builtin_ext_types(void) {
  // The indices must cover the rows of both tables, 0 to 6 and 0 to 3. A new row has no effect
  // until its descriptor is added here.
  const quorvex_ext_type_t types[] = {
      PointerType<0>::descriptor(), PointerType<1>::descriptor(), PointerType<2>::descriptor(),
      PointerType<3>::descriptor(), PointerType<4>::descriptor(), PointerType<5>::descriptor(),
      PointerType<6>::descriptor(), ValueType<0>::descriptor(),   ValueType<1>::descriptor(),
      ValueType<2>::descriptor(),   ValueType<3>::descriptor()};
  for (const quorvex_ext_type_t& t : types) qvon_register_extend_type(&t);
}
