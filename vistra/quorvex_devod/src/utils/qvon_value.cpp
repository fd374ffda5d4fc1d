/*
 * Implements lookups, getters with fallbacks, member insertion and text conversion over qvon
 * items. A failed lookup yields a reference with a null item instead of an error, so a chain such
 * as ref["a"]["b"] needs no test between its steps and ends in the getter's fallback. The
 * functions that add or replace members also settle who owns the value afterwards, and they differ
 * in this on failure.
 */
#include "qvon_value.h"

#include <limits.h>
#include <math.h>

#include "devod_log.h"

qvon_item_ref qvon_item_ref::operator[](const char* key) const { return qvon_object_item_ref(*this, key); }
qvon_item_ref qvon_item_ref::operator[](int index) const { return qvon_array_item_ref(*this, index); }
std::string qvon_item_ref::StringValue() const { return qvon_string_value(*this); }
std::string qvon_item_ref::KeyString() const { return qvon_key_string(*this); }

qvon_item_ref qvon_object_item_ref(const qvon_item_ref& ref, const char* key) {
  if (qvon_is_object(ref.item) != 1 || !key) return qvon_item_ref{};
  return qvon_item_ref{qvon_get_object_item(ref.item, key), ref.item};
}

qvon_item_ref qvon_array_item_ref(const qvon_item_ref& ref, int32_t index) {
  if (qvon_is_array(ref.item) != 1) return qvon_item_ref{};
  // A negative index is stopped here and does not reach qvon_get_array_item; the array is still
  // kept as the parent.
  return qvon_item_ref{index < 0 ? nullptr : qvon_get_array_item(ref.item, index), ref.item};
}

int64_t qvon_get_int64_or(const qvon_item_ref& ref, int64_t fallback) {
  if (qvon_is_int(ref.item)) return qvon_get_int(ref.item);
  if (!qvon_is_double(ref.item)) return fallback;
  const double d = qvon_get_double(ref.item);
  // Must come before the range tests: comparisons with NaN are false, so it would fall through to
  // the cast, which is undefined for it.
  if (isnan(d)) return fallback;
  // As a double this literal rounds up to 2^63, the first value too large for int64_t, hence >=
  // and not >.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

int qvon_get_int_or(const qvon_item_ref& ref, int fallback) {
  if (!qvon_is_number(ref.item)) return fallback;
  if (qvon_is_double(ref.item) && isnan(qvon_get_double(ref.item))) return fallback;
  const int64_t v = qvon_get_int64_or(ref, fallback);
  // Clamped, not cut to the low bits: 3000000000 gives 2147483647, and -1e30 becomes INT64_MIN in
  // the 64-bit getter and then INT_MIN here.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double qvon_get_double_or(const qvon_item_ref& ref, double fallback) {
  return qvon_is_number(ref.item) ? qvon_get_double(ref.item) : fallback;
}

float qvon_get_float_or(const qvon_item_ref& ref, float fallback) {
  return qvon_is_number(ref.item) ? static_cast<float>(qvon_get_double(ref.item)) : fallback;
}

bool qvon_get_bool_or(const qvon_item_ref& ref, bool fallback) {
  return qvon_is_bool(ref.item) ? qvon_is_true(ref.item) == 1 : fallback;
}

std::string qvon_string_value(const qvon_item_ref& ref) {
  const char* s = qvon_get_string(ref.item);
  // A std::string must not be constructed from a null pointer, so null becomes "".
  return s ? s : "";
}

std::string qvon_key_string(const qvon_item_ref& ref) {
  const char* k = qvon_key(ref.item);
  return k ? k : "";
}

// On false the caller still owns `value`, even with `move`, and has to delete it.
bool qvon_object_add(const qvon_item_ref& target, const char* key, qvon_t*& value, bool move) {
  if (qvon_is_object(target.item) != 1 || !value || !key) return false;
  // Member names are matched exactly, as every lookup of the pipeline does.
  if (qvon_get_object_item(target.item, key)) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "Key exists: %s!\n", key);
    return false;
  }
  if (move) {
    qvon_add_item_to_object(target.item, key, value);
    value = nullptr;
    return true;
  }
  // The copy shares no children with the caller's item, so each can be deleted on its own.
  qvon_t* copy = qvon_duplicate(value, 1);
  if (!copy) return false;
  qvon_add_item_to_object(target.item, key, copy);
  return true;
}

bool qvon_object_replace(const qvon_item_ref& target, const char* key, qvon_t* value) {
  qvon_t* old = (qvon_is_object(target.item) == 1 && key) ? qvon_get_object_item(target.item, key) : nullptr;
  if (!old || !value) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "Key not exists: %s!\n", key ? key : "");
    // `value` is consumed on failure too, unlike in qvon_object_add. Only the local pointer is
    // passed here, so the caller's own copy is left dangling and must not be used after the call.
    qvon_deep_delete(&value);
    return false;
  }
  qvon_replace_item_via_ptr(target.item, old, value);
  return true;
}

Quorvex::Qvon::Value qvon_parse_string(const std::string& text) {
  if (text.empty()) return Quorvex::Qvon::Value();
  return Quorvex::Qvon::Value(qvon_parse(text.c_str()));
}

std::string qvon_print_string(const qvon_item_ref& ref) {
  if (!ref.item) return "";
  char* text = qvon_print(ref.item, 0);
  // Copied before the printed buffer is given back on the next line.
  std::string out = text ? text : "";
  qvon_free_string(&text);
  return out;
}
