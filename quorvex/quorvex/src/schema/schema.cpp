// Building validators ("$ref" resolution) and validating documents against them.
#include "qvon_schema.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "framework_internal.h"

namespace {

constexpr int kMismatch = QUORVEX_E_FAIL;

// Every reference is expanded by copying its definition, so definitions that refer to each other can multiply
// a small text without end (each of n definitions naming the one before twice makes 2^n copies). A build copies
// at most this many items in all and makes a validator no deeper than the text parser would nest; past either
// it fails as a whole.
constexpr size_t kMaxMergedItems = size_t(1) << 18;
constexpr int kMaxValidatorDepth = 1000;

const char* const kExtTypeNames[] = {"QVON_FEATURE", "QVON_BUFFER",  "QVON_PACKET",  "QVON_FRAME",
                                     "QVON_TENSOR",  "QVON_MODEL",   "QVON_PLUGIN",  "QVON_POINT2I",
                                     "QVON_POINT2F", "QVON_SIZE2D",  "QVON_AREA2D",  "QVON_ARRAY"};

// The "$ref" member of an object, found ignoring case as member presence is everywhere.
qvon_t* ref_member(qvon_t* object) {
  for (qvon_t* c = object->child; c; c = c->next)
    if (c->key && strcasecmp(c->key, "$ref") == 0) return c;
  return nullptr;
}

void delete_member(qvon_t* object, qvon_t* member) {
  qvon_t* detached = qvon_detach_item_via_ptr(object, member);
  qvon_deep_delete(&detached);
}

// Items of a subtree (the item itself included) and its height (a leaf is 1); counting stops past `limit`.
void measure(const qvon_t* item, size_t limit, size_t* count, int* height) {
  *count += 1;
  int below = 0;
  for (const qvon_t* c = item->child; c && *count <= limit; c = c->next) {
    int h = 0;
    measure(c, limit, count, &h);
    if (h > below) below = h;
  }
  *height = below + 1;
}

struct Resolution {
  qvon_t* root;
  size_t merged = 0;  // items copied in from definitions so far
};

// `depth` is the item's own depth, the root being 1.
bool resolve(qvon_t* item, Resolution& r, int depth) {
  if (qvon_is_object(item) && item->child) {
    if (qvon_t* ref = ref_member(item)) {
      // A reference whose value is not a text names nothing and cannot be resolved.
      const char* text = qvon_get_string(ref);
      const char* slash = text ? strrchr(text, '/') : nullptr;
      const std::string name = text ? (slash ? slash + 1 : text) : "";
      if (name.compare(0, 5, "QVON_") == 0) {
        qvon_add_item_to_object(item, "type", qvon_create_string(name.c_str()));
        delete_member(item, ref);
        return true;
      }
      const qvon_t* definition = qvon_get_object_item(qvon_get_object_item(r.root, "definitions"), name.c_str());
      if (!definition) {
        QV_LOG(4, "No definition for %s!\n", name.c_str());
        delete_member(item, ref);
        return false;
      }
      // The definition's members land one level below this object: its height adds to this depth.
      const size_t room = kMaxMergedItems - r.merged;
      size_t items = 0;
      int height = 0;
      measure(definition, room + 1, &items, &height);
      if (items - 1 > room || depth + height - 1 > kMaxValidatorDepth) {
        QV_LOG(4, "Expanding %s makes the validator too large!\n", name.c_str());
        delete_member(item, ref);
        return false;
      }
      r.merged += items - 1;
      qvon_t* copy = qvon_duplicate(definition, 1);
      if (!copy && definition) {
        delete_member(item, ref);
        return false;
      }
      while (copy && copy->child) {
        qvon_t* member = qvon_detach_item_via_ptr(copy, copy->child);
        if (member->key)
          qvon_add_item_to_object(item, member->key, member);
        else
          qvon_deep_delete(&member);
      }
      qvon_deep_delete(&copy);
      delete_member(item, ref);
      return true;
    }
  }
  for (qvon_t* c = qvon_child(item); c; c = c->next)
    if (!resolve(c, r, depth + 1)) return false;
  return true;
}

int32_t as_int32(const qvon_t* item) {
  if (qvon_is_int(item)) return (int32_t)qvon_get_int(item);
  const double d = qvon_get_double(item);
  if (!(d > -2147483649.0 && d < 2147483648.0)) return d > 0 ? INT32_MAX : INT32_MIN;
  return (int32_t)d;
}

bool is_integral(const qvon_t* value) {
  if (qvon_is_int(value)) return true;
  if (!qvon_is_double(value)) return false;
  const double d = qvon_get_double(value);
  if (!(d >= -9.2e18 && d <= 9.2e18)) return false;
  return (double)(int64_t)d == d;
}

int validate(const qvon_t* schema, const qvon_t* value);

int validate_object(const qvon_t* schema, const qvon_t* value) {
  if (!qvon_is_object(value)) return kMismatch;
  const qvon_t* required = qvon_get_object_item(schema, "required");
  if (qvon_is_array(required)) {
    for (const qvon_t* r = required->child; r; r = r->next) {
      const char* key = qvon_get_string(r);
      if (key && !qvon_has_child(value, key)) {
        QV_LOG(4, "Required field missing: [%s].\n", key);
        return kMismatch;
      }
    }
  }
  const qvon_t* properties = qvon_get_object_item(schema, "properties");
  if (qvon_is_object(properties)) {
    for (const qvon_t* p = properties->child; p; p = p->next) {
      const qvon_t* member = p->key ? qvon_get_object_item(value, p->key) : nullptr;
      if (member && validate(p, member) != 0) {
        QV_LOG(4, "Schema not match: %s!\n", p->key);
        return kMismatch;
      }
    }
  }
  return QUORVEX_OK;
}

int validate_array(const qvon_t* schema, const qvon_t* value) {
  if (!qvon_is_array(value)) return kMismatch;
  const int32_t n = qvon_array_size(value);
  if (const qvon_t* max = qvon_get_object_item(schema, "maxItems")) {
    if (n > as_int32(max)) {
      QV_LOG(4, "Given array size is greater than max_items: [%d vs %d].\n", n, as_int32(max));
      return kMismatch;
    }
  }
  if (const qvon_t* min = qvon_get_object_item(schema, "minItems")) {
    if (as_int32(min) > n) {
      QV_LOG(4, "Given array size is less than min_items: [%d vs %d].\n", n, as_int32(min));
      return kMismatch;
    }
  }
  if (const qvon_t* items = qvon_get_object_item(schema, "items")) {
    for (const qvon_t* e = value->child; e; e = e->next)
      if (validate(items, e) != 0) return kMismatch;
  }
  return QUORVEX_OK;
}

int validate(const qvon_t* schema, const qvon_t* value) {
  if (!schema || !value) return kMismatch;
  const qvon_t* all = qvon_get_object_item(schema, "allOf");
  if (qvon_is_array(all)) {
    for (const qvon_t* s = all->child; s; s = s->next)
      if (validate(s, value) != 0) return kMismatch;
    return QUORVEX_OK;
  }
  const char* type = qvon_get_string(qvon_get_object_item(schema, "type"));
  if (!type) type = "object";
  if (strcmp(type, "object") == 0) return validate_object(schema, value);
  if (strcmp(type, "array") == 0) return validate_array(schema, value);
  if (strcmp(type, "string") == 0) {
    if (!qvon_is_string(value)) return kMismatch;
    const qvon_t* choices = qvon_get_object_item(schema, "enum");
    if (!qvon_is_array(choices)) return QUORVEX_OK;
    const char* text = qvon_get_string(value);
    for (const qvon_t* c = choices->child; c; c = c->next) {
      const char* choice = qvon_get_string(c);
      if (choice && text && strcmp(choice, text) == 0) return QUORVEX_OK;
    }
    return kMismatch;
  }
  if (strcmp(type, "number") == 0) return qvon_is_number(value) ? QUORVEX_OK : kMismatch;
  if (strcmp(type, "integer") == 0) return is_integral(value) ? QUORVEX_OK : kMismatch;
  if (strcmp(type, "boolean") == 0) return qvon_is_bool(value) ? QUORVEX_OK : kMismatch;
  for (size_t i = 0; i < sizeof kExtTypeNames / sizeof kExtTypeNames[0]; ++i) {
    if (strcmp(type, kExtTypeNames[i]) == 0)
      return qvon_is_binary(value) && qvon_get_binary_type(value) == i + 1 ? QUORVEX_OK : kMismatch;
  }
  QV_LOG(4, "Unsupported qvon_schema type: %s!\n", type);
  return kMismatch;
}

}  // namespace

extern "C" {

qvon_t* qvon_schema_build(const char* text) {
  if (!text) return nullptr;
  qvon_t* doc = qvon_parse(text);
  if (!doc) return nullptr;
  Resolution resolution{doc};
  if (!resolve(doc, resolution, 1)) {
    qvon_deep_delete(&doc);
    QV_LOG(4, "Build qvon validator failed!\n");
    return nullptr;
  }
  return doc;
}

int qvon_schema_validate(const qvon_t* schema, const qvon_t* document) { return validate(schema, document); }

}  // extern "C"
