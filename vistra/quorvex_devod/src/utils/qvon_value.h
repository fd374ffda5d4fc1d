// The thin layer over qvon documents that all pipeline code reads configurations and responses with and
// builds requests with: the owning document Value, the non-owning reference qvon_item_ref and getters that
// give the caller's default for a missing item or one of the wrong kind.
#ifndef DEVOD_QVON_VALUE_H
#define DEVOD_QVON_VALUE_H

#include <stdint.h>

#include <string>

#include "qvon.h"

// A view of one item of a document (and the container it was looked up in); valid while the document lives.
// A failed lookup gives an empty reference, on which every getter gives its default.
struct qvon_item_ref {
  qvon_t* item = nullptr;
  qvon_t* parent = nullptr;

  bool IsValid() const { return item != nullptr; }
  bool IsObject() const { return qvon_is_object(item) == 1; }
  bool IsArray() const { return qvon_is_array(item) == 1; }
  // Elements of an array or members of an object; 0 otherwise.
  int Size() const { return qvon_array_size(item); }
  qvon_item_ref operator[](const char* key) const;
  qvon_item_ref operator[](int index) const;
  std::string StringValue() const;
  std::string KeyString() const;

  // Children of an object or array, in document order.
  class iterator;
  iterator begin() const;
  iterator end() const;
};

class qvon_item_ref::iterator {
 public:
  iterator(qvon_t* item, qvon_t* parent) : ref_{item, parent} {}
  const qvon_item_ref& operator*() const { return ref_; }
  const qvon_item_ref* operator->() const { return &ref_; }
  iterator& operator++() {
    ref_.item = qvon_next(ref_.item);
    return *this;
  }
  bool operator!=(const iterator& other) const { return ref_.item != other.ref_.item; }

 private:
  qvon_item_ref ref_;
};

inline qvon_item_ref::iterator qvon_item_ref::begin() const {
  return iterator((IsObject() || IsArray()) ? qvon_child(item) : nullptr, item);
}
inline qvon_item_ref::iterator qvon_item_ref::end() const { return iterator(nullptr, item); }

namespace Quorvex {
namespace Qvon {

// Owns one document (or none) and deletes it with qvon_deep_delete.
class Value {
 public:
  Value() = default;
  explicit Value(qvon_t* root) : root_(root) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value(Value&& other) noexcept : root_(other.root_) { other.root_ = nullptr; }
  Value& operator=(Value&& other) noexcept {
    swap(other);
    return *this;
  }
  ~Value() { qvon_deep_delete(&root_); }

  bool IsValid() const { return root_ != nullptr; }
  qvon_item_ref Ref() const { return qvon_item_ref{root_, nullptr}; }
  qvon_t* c_qvon() const { return root_; }
  // The holder the SDK writes a response into; whatever it held is deleted first.
  qvon_t** out() {
    qvon_deep_delete(&root_);
    return &root_;
  }
  void reset(qvon_t* root = nullptr) {
    qvon_deep_delete(&root_);
    root_ = root;
  }
  qvon_t* release() {
    qvon_t* r = root_;
    root_ = nullptr;
    return r;
  }
  void swap(Value& other) noexcept {
    qvon_t* r = root_;
    root_ = other.root_;
    other.root_ = r;
  }

 private:
  qvon_t* root_ = nullptr;
};

}  // namespace Qvon
}  // namespace Quorvex

inline qvon_item_ref qvon_ref(const Quorvex::Qvon::Value& doc) { return doc.Ref(); }
// The member of an object; empty for a non-object. A missing key keeps the object as the parent.
qvon_item_ref qvon_object_item_ref(const qvon_item_ref& ref, const char* key);
// The element of an array; empty for a non-array. An index out of range keeps the array as the parent.
qvon_item_ref qvon_array_item_ref(const qvon_item_ref& ref, int32_t index);
inline qvon_item_ref qvon_member_ref(const qvon_item_ref& ref, const std::string& key) {
  return qvon_object_item_ref(ref, key.c_str());
}

// Numbers read as numbers; an item that is missing or no number gives the default. Integers are read
// directly; doubles are truncated toward zero and clamped to the int range; NaN gives the default.
int qvon_get_int_or(const qvon_item_ref& ref, int fallback);
int64_t qvon_get_int64_or(const qvon_item_ref& ref, int64_t fallback);
float qvon_get_float_or(const qvon_item_ref& ref, float fallback);
double qvon_get_double_or(const qvon_item_ref& ref, double fallback);
// A boolean item's value; anything else gives the default.
bool qvon_get_bool_or(const qvon_item_ref& ref, bool fallback);
// The text of a string item, "" otherwise.
std::string qvon_string_value(const qvon_item_ref& ref);
// The member name of an object member, "" otherwise.
std::string qvon_key_string(const qvon_item_ref& ref);

// Adds `value` under `key` to the object `target`. With `move` the object takes the item and `value` becomes
// null; otherwise a deep copy is added and the caller keeps its item. False (nothing changed) when the
// target is no object, there is no item, or the key is present already (logged "Key exists").
bool qvon_object_add(const qvon_item_ref& target, const char* key, qvon_t*& value, bool move);
// Replaces the member `key` of the object by `value` (taken over); false, logged "Key not exists", when the
// object has no such member (the value is then deleted).
bool qvon_object_replace(const qvon_item_ref& target, const char* key, qvon_t* value);
inline void qvon_delete(qvon_t* document) { qvon_deep_delete(&document); }

// A parsed document; none for an empty or malformed text.
Quorvex::Qvon::Value qvon_parse_string(const std::string& text);
// Compact JSON text of an item ("" for none).
std::string qvon_print_string(const qvon_item_ref& ref);

#endif
