// qvon items: creation, tests, reading, changing, duplication, deletion and the allocation hooks.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework_internal.h"

namespace {

// Builds and edits trees of typed items whose children form a linked list under their parent. In
// such a list the last next is null and the first child's prev points at the last child, so
// appending needs no walk; the editing functions keep this up. Two flags decide ownership: a
// reference item does not own its value or children, and a constant key is not freed. Full
// deletion takes two passes, first releasing extension objects through their registered types,
// then freeing memory. Allocation goes through replaceable hooks.
qvon_malloc_fn g_alloc = malloc;
qvon_free_fn g_free = free;
// Null while custom hooks are set, as the standard realloc must not touch memory from another
// allocator.
void* (*g_realloc)(void*, size_t) = realloc;

uint32_t kind(const qvon_t* item) { return item->type & QVON_KIND_MASK; }
bool is_container(const qvon_t* item) { return kind(item) == QVON_ARRAY || kind(item) == QVON_OBJECT; }

// Normally the first child's prev gives the answer at once; the walk serves a list whose first
// item has no prev set.
qvon_t* last_child(const qvon_t* parent) {
  qvon_t* first = parent->child;
  if (!first) return nullptr;
  if (first->prev) return first->prev;
  qvon_t* it = first;
  while (it->next) it = it->next;
  return it;
}

// The item must not be linked elsewhere, since its old next and prev are overwritten without
// unlinking. An only child gets itself as prev.
void append(qvon_t* parent, qvon_t* item) {
  qvon_t* first = parent->child;
  if (!first) {
    parent->child = item;
    item->prev = item;
    item->next = nullptr;
    return;
  }
  qvon_t* last = last_child(parent);
  last->next = item;
  item->prev = last;
  item->next = nullptr;
  first->prev = item;
}

void detach(qvon_t* parent, qvon_t* item) {
  qvon_t* first = parent->child;
  if (item != first) item->prev->next = item->next;
  // When the first child leaves, its successor inherits prev, the pointer to the last child.
  // Removing A from A, B, C leaves B's prev at C.
  if (item->next) item->next->prev = item->prev;
  if (item == first) {
    parent->child = item->next;
  } else if (!item->next) {
    // The last child is leaving, so the first one must point at the new last.
    first->prev = item->prev;
  }
  item->next = nullptr;
  item->prev = nullptr;
}

bool is_child(const qvon_t* parent, const qvon_t* item) {
  for (qvon_t* it = parent->child; it; it = it->next)
    if (it == item) return true;
  return false;
}

void delete_detached(qvon_t* item) {
  qv::release_ext_chain(item);
  qv::delete_chain(item);
}

void set_key(qvon_t* item, char* key, bool constant) {
  // The flag still describes the old key here, so this must come before the flag is updated.
  if (item->key && !(item->type & QVON_KEY_IS_CONST)) qv::doc_free(item->key);
  item->key = key;
  if (constant)
    item->type |= QVON_KEY_IS_CONST;
  else
    item->type &= ~QVON_KEY_IS_CONST;
}

// Adds without looking for a child of the same name, so duplicates can occur, and lookup then
// finds the first. A null item is stored as a null value. If memory runs out, nothing is added and
// a given item stays with the caller.
void add_to_object(qvon_t* object, const char* key, qvon_t* item, bool constant) {
  if (!object || !key) return;
  // The copy is made before set_key frees the old key, so a key to be copied may be the item's own
  // current name.
  char* k = constant ? const_cast<char*>(key) : qv::doc_strdup(key);
  if (!k) return;
  if (!item) {
    item = qvon_create_null();
    if (!item) {
      if (!constant) qv::doc_free(k);
      return;
    }
  }
  set_key(item, k, constant);
  append(object, item);
}

// Copies an item without its siblings, and with its children only if recurse is set. The reference
// flag is dropped because strings and blobs are copied, so the result owns them. Extension blobs
// are copied byte for byte and hold no reference of their own until take_ext_references has run.
qvon_t* duplicate_one(const qvon_t* item, bool recurse) {
  qvon_t* copy = qv::new_item(item->type & ~(QVON_IS_REFERENCE | QVON_KEY_IS_CONST));
  if (!copy) return nullptr;
  const uint32_t k = kind(item);
  if (k == QVON_STRING) {
    copy->value.s = item->value.s ? qv::doc_strdup(item->value.s) : nullptr;
    if (item->value.s && !copy->value.s) {
      qv::doc_free(copy);
      return nullptr;
    }
  } else if (k == QVON_BINARY) {
    if (item->value.bin) {
      const size_t bytes = sizeof(qvon_binary_t) + item->value.bin->length;
      copy->value.bin = static_cast<qvon_binary_t*>(qv::doc_alloc(bytes));
      if (!copy->value.bin) {
        qv::doc_free(copy);
        return nullptr;
      }
      memcpy(copy->value.bin, item->value.bin, bytes);
    }
  } else {
    copy->value = item->value;
  }
  if (item->key) {
    if (item->type & QVON_KEY_IS_CONST) {
      copy->key = item->key;
      copy->type |= QVON_KEY_IS_CONST;
    } else {
      copy->key = qv::doc_strdup(item->key);
      if (!copy->key) {
        qv::delete_chain(copy);
        return nullptr;
      }
    }
  }
  if (recurse && is_container(item)) {
    for (const qvon_t* c = item->child; c; c = c->next) {
      qvon_t* cc = duplicate_one(c, true);
      if (!cc) {
        // Plain delete_chain is enough here: no extension reference has been taken yet, so none
        // may be released.
        qv::delete_chain(copy);
        return nullptr;
      }
      append(copy, cc);
    }
  }
  return copy;
}

// Loops over siblings and recurses only into containers, so stack depth follows the nesting and
// not the list length.
void collect_ext(qvon_t* item, std::vector<qvon_t*>& out) {
  for (qvon_t* it = item; it; it = it->next) {
    if (kind(it) == QVON_BINARY && it->value.bin && it->value.bin->type != 0) out.push_back(it);
    if (is_container(it)) collect_ext(it->child, out);
  }
}

// Each extension item of a fresh copy takes its own reference through its type's duplicate operation.
// On failure the items that hold no reference of their own become plain blobs, so deleting the copy
// releases only what it really holds.
bool take_ext_references(qvon_t* copy) {
  std::vector<qvon_t*> items;
  collect_ext(copy, items);
  for (size_t n = 0; n < items.size(); ++n) {
    qvon_t* it = items[n];
    const quorvex_ext_type_t* t = qv::ext_type(it->value.bin->type);
    if (!t || !t->duplicate) continue;
    qvon_t* fresh = t->duplicate(it);
    if (!fresh || kind(fresh) != QVON_BINARY || !fresh->value.bin) {
      if (fresh) qvon_deep_delete(&fresh);
      // With four items and a failure at index 2, items 2 and 3 become plain blobs while 0 and 1
      // keep their type.
      for (size_t m = n; m < items.size(); ++m) items[m]->value.bin->type = 0;
      return false;
    }
    // The fresh blob replaces the byte copy. The emptied wrapper is then typed as null, so
    // delete_chain frees the wrapper but not the blob that now belongs to the copy.
    qv::doc_free(it->value.bin);
    it->value.bin = fresh->value.bin;
    fresh->value.bin = nullptr;
    fresh->type = QVON_NULL;
    qv::delete_chain(fresh);
  }
  return true;
}

}  // namespace

namespace qv {

void* doc_alloc(size_t size) { return g_alloc(size); }
void doc_free(void* ptr) {
  if (ptr) g_free(ptr);
}
void* doc_realloc(void* ptr, size_t size) { return g_realloc ? g_realloc(ptr, size) : nullptr; }
bool doc_has_realloc() { return g_realloc != nullptr; }

char* doc_strdup(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(doc_alloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

qvon_t* new_item(uint32_t type) {
  auto* item = static_cast<qvon_t*>(doc_alloc(sizeof(qvon_t)));
  if (!item) return nullptr;
  // Needed because memory from the hook may hold arbitrary content; links, key and child must
  // start out null.
  memset(item, 0, sizeof *item);
  item->type = type;
  return item;
}

// Must run before delete_chain, as it reads blobs which that call frees. A reference item is
// skipped together with its children, since it does not own them. A code with no registered type
// is passed over.
void release_ext_chain(qvon_t* item) {
  for (qvon_t* it = item; it; it = it->next) {
    if (it->type & QVON_IS_REFERENCE) continue;
    if (kind(it) == QVON_BINARY && it->value.bin && it->value.bin->type != 0) {
      const quorvex_ext_type_t* t = ext_type(it->value.bin->type);
      if (t && t->free) t->free(it);
    }
    if (it->child) release_ext_chain(it->child);
  }
}

// Follows next as well, so an item must be detached first if its siblings are to survive.
void delete_chain(qvon_t* item) {
  while (item) {
    qvon_t* next = item->next;
    const bool reference = item->type & QVON_IS_REFERENCE;
    if (!reference && item->child) delete_chain(item->child);
    if (!reference && kind(item) == QVON_STRING) doc_free(item->value.s);
    if (!reference && kind(item) == QVON_BINARY) doc_free(item->value.bin);
    if (item->key && !(item->type & QVON_KEY_IS_CONST)) doc_free(item->key);
    doc_free(item);
    item = next;
  }
}

}  // namespace qv

extern "C" {

qvon_t* qvon_create_null(void) { return qv::new_item(QVON_NULL); }
qvon_t* qvon_create_true(void) { return qv::new_item(QVON_TRUE); }
qvon_t* qvon_create_false(void) { return qv::new_item(QVON_FALSE); }
qvon_t* qvon_create_bool(int32_t b) { return qv::new_item(b ? QVON_TRUE : QVON_FALSE); }

qvon_t* qvon_create_int(int64_t value) {
  qvon_t* item = qv::new_item(QVON_INT);
  if (item) item->value.i = value;
  return item;
}

qvon_t* qvon_create_double(double value) {
  qvon_t* item = qv::new_item(QVON_DOUBLE);
  if (item) item->value.d = value;
  return item;
}

qvon_t* qvon_create_string(const char* text) {
  if (!text) return nullptr;
  qvon_t* item = qv::new_item(QVON_STRING);
  if (!item) return nullptr;
  item->value.s = qv::doc_strdup(text);
  if (!item->value.s) {
    qv::doc_free(item);
    return nullptr;
  }
  return item;
}

// Stores the pointer itself, so the text must outlive the item. The reference flag keeps
// delete_chain from freeing it, while a duplicate gets its own copy.
qvon_t* qvon_create_const_string(const char* text) {
  if (!text) return nullptr;
  qvon_t* item = qv::new_item(QVON_STRING | QVON_IS_REFERENCE);
  if (item) item->value.s = const_cast<char*>(text);
  return item;
}

qvon_t* qvon_create_array(void) { return qv::new_item(QVON_ARRAY); }
qvon_t* qvon_create_object(void) { return qv::new_item(QVON_OBJECT); }

// A code other than 0 marks the item as an extension object. With null data the payload is left
// unset for the caller to fill.
qvon_t* qvon_create_binary(uint8_t code, const void* data, uint64_t length) {
  // Keeps header plus length from wrapping into too small an allocation.
  if (length > SIZE_MAX - sizeof(qvon_binary_t)) return nullptr;
  qvon_t* item = qv::new_item(QVON_BINARY);
  if (!item) return nullptr;
  auto* bin = static_cast<qvon_binary_t*>(qv::doc_alloc(sizeof(qvon_binary_t) + (size_t)length));
  if (!bin) {
    qv::doc_free(item);
    return nullptr;
  }
  bin->type = code;
  bin->length = length;
  if (data && length) memcpy(bin->data, data, (size_t)length);
  item->value.bin = bin;
  return item;
}

int qvon_is_null(const qvon_t* i) { return i && kind(i) == QVON_NULL; }
int qvon_is_true(const qvon_t* i) { return i && kind(i) == QVON_TRUE; }
int qvon_is_false(const qvon_t* i) { return i && kind(i) == QVON_FALSE; }
int qvon_is_bool(const qvon_t* i) { return i && (kind(i) == QVON_TRUE || kind(i) == QVON_FALSE); }
int qvon_is_int(const qvon_t* i) { return i && kind(i) == QVON_INT; }
int qvon_is_double(const qvon_t* i) { return i && kind(i) == QVON_DOUBLE; }
int qvon_is_number(const qvon_t* i) { return i && (kind(i) == QVON_INT || kind(i) == QVON_DOUBLE); }
int qvon_is_string(const qvon_t* i) { return i && kind(i) == QVON_STRING; }
int qvon_is_array(const qvon_t* i) { return i && kind(i) == QVON_ARRAY; }
int qvon_is_object(const qvon_t* i) { return i && kind(i) == QVON_OBJECT; }
int qvon_is_binary(const qvon_t* i) { return i && kind(i) == QVON_BINARY; }
int qvon_is_ext_object(const qvon_t* i) {
  return i && kind(i) == QVON_BINARY && i->value.bin && i->value.bin->type != 0;
}

int64_t qvon_get_int(const qvon_t* item) {
  if (!item) return 0;
  if (kind(item) == QVON_INT) return item->value.i;
  if (kind(item) == QVON_DOUBLE) {
    QV_LOG(0, "[%s] Cast double to int64.\n", "qvon_get_int");
    const double d = item->value.d;
    // Out-of-range values saturate instead of being undefined.
    if (d != d) return 0;
    // As a double this literal rounds up to 2^63, so >= catches the first value that no longer
    // fits. Values in range lose their fraction in the cast: 2.9 gives 2 and -2.9 gives -2.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)d;
  }
  return 0;
}

double qvon_get_double(const qvon_t* item) {
  if (!item) return 0.0;
  if (kind(item) == QVON_DOUBLE) return item->value.d;
  if (kind(item) == QVON_INT) {
    QV_LOG(0, "[%s] Cast int64 to double.\n", "qvon_get_double");
    // Integers beyond 2^53 can lose low digits: 9007199254740993 becomes 9007199254740992.
    return (double)item->value.i;
  }
  return 0.0;
}

const char* qvon_get_string(const qvon_t* item) { return (item && kind(item) == QVON_STRING) ? item->value.s : nullptr; }

void* qvon_get_binary_data(const qvon_t* item) {
  return (item && kind(item) == QVON_BINARY && item->value.bin) ? item->value.bin->data : nullptr;
}
uint64_t qvon_get_binary_length(const qvon_t* item) {
  return (item && kind(item) == QVON_BINARY && item->value.bin) ? item->value.bin->length : 0;
}
uint8_t qvon_get_binary_type(const qvon_t* item) {
  return (item && kind(item) == QVON_BINARY && item->value.bin) ? item->value.bin->type : 0;
}

const char* qvon_key(const qvon_t* item) { return item ? item->key : nullptr; }
qvon_t* qvon_next(const qvon_t* item) { return item ? item->next : nullptr; }
qvon_t* qvon_child(const qvon_t* item) { return item ? item->child : nullptr; }

int qvon_array_size(const qvon_t* item) {
  if (!item) return 0;
  int n = 0;
  for (const qvon_t* c = item->child; c; c = c->next) ++n;
  return n;
}

int qvon_empty(const qvon_t* item) { return (!item || !item->child) ? 1 : 0; }

qvon_t* qvon_get_array_item(const qvon_t* container, int32_t index) {
  if (!container || index < 0) return nullptr;
  qvon_t* c = container->child;
  while (c && index > 0) {
    c = c->next;
    --index;
  }
  return c;
}

// Compares keys exactly and returns the first match, whereas qvon_has_child ignores case: with one
// child named Name, asking for name gives null here and 1 there.
qvon_t* qvon_get_object_item(const qvon_t* object, const char* key) {
  if (!object || !key) return nullptr;
  for (qvon_t* c = object->child; c; c = c->next)
    if (c->key && strcmp(c->key, key) == 0) return c;
  return nullptr;
}

int qvon_has_child(const qvon_t* object, const char* key) {
  if (!object || !key) return 0;
  for (const qvon_t* c = object->child; c; c = c->next) {
    if (!c->key) continue;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(c->key);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(key);
    // Ends at the first difference or at the end of a. The test after the loop holds only if both
    // strings ended together, so ab does not match abc. The unsigned type keeps bytes above 127 in
    // the range tolower accepts.
    while (*a && tolower(*a) == tolower(*b)) {
      ++a;
      ++b;
    }
    if (tolower(*a) == tolower(*b)) return 1;
  }
  return 0;
}

int qvon_add_item_to_array(qvon_t* container, qvon_t* item) {
  if (!container || !item || container == item) return 0;
  append(container, item);
  return 1;
}

void qvon_add_item_to_object(qvon_t* object, const char* key, qvon_t* item) { add_to_object(object, key, item, false); }

void qvon_add_item_to_object_with_const_name(qvon_t* object, const char* key, qvon_t* item) {
  add_to_object(object, key, item, true);
}

void qvon_insert_item_in_array(qvon_t* array, int32_t index, qvon_t* item) {
  if (!array || !item || index < 0 || array == item) return;
  // An index at or past the end appends instead: inserting at 5 in a list of 2 makes the item the
  // third.
  qvon_t* at = qvon_get_array_item(array, index);
  if (!at) {
    append(array, item);
    return;
  }
  item->next = at;
  // If at is the first child, this is the last child, which is just what the new first item needs
  // as its prev.
  item->prev = at->prev;
  at->prev = item;
  if (at == array->child) {
    array->child = item;
  } else {
    item->prev->next = item;
  }
}

// The item must be a child of parent. It goes back to the caller, who then has to delete it or
// link it again.
qvon_t* qvon_detach_item_via_ptr(qvon_t* parent, qvon_t* item) {
  if (!parent || !item) return nullptr;
  detach(parent, item);
  return item;
}

qvon_t* qvon_detach_from_array(qvon_t* container, int32_t index) {
  qvon_t* item = qvon_get_array_item(container, index);
  return item ? qvon_detach_item_via_ptr(container, item) : nullptr;
}

qvon_t* qvon_detach_item_from_object(qvon_t* object, const char* key) {
  qvon_t* item = qvon_get_object_item(object, key);
  return item ? qvon_detach_item_via_ptr(object, item) : nullptr;
}

void qvon_delete_item_from_array(qvon_t* container, int32_t index) {
  qvon_t* item = qvon_detach_from_array(container, index);
  if (item) delete_detached(item);
}

void qvon_delete_item_from_object(qvon_t* object, const char* key) {
  qvon_t* item = qvon_detach_item_from_object(object, key);
  if (item) delete_detached(item);
}

int qvon_replace_item_via_ptr(qvon_t* parent, qvon_t* old_item, qvon_t* new_item) {
  if (!parent || !old_item || !new_item) return 0;
  if (old_item == new_item) return 1;
  // Refuse an item that is not the parent's child: relinking it would corrupt both lists.
  if (!is_child(parent, old_item)) return 0;
  // Swaps the keys and their ownership flags: the new item takes the name used in the parent, and
  // the old one carries the other key to its deletion.
  char* key = new_item->key;
  const uint32_t new_const = new_item->type & QVON_KEY_IS_CONST;
  new_item->key = old_item->key;
  new_item->type = (new_item->type & ~QVON_KEY_IS_CONST) | (old_item->type & QVON_KEY_IS_CONST);
  old_item->key = key;
  old_item->type = (old_item->type & ~QVON_KEY_IS_CONST) | new_const;

  qvon_t* first = parent->child;
  new_item->next = old_item->next;
  new_item->prev = old_item->prev;
  if (new_item->next) new_item->next->prev = new_item;
  if (old_item == first) {
    parent->child = new_item;
    // An only child has itself as prev; copying that would leave a pointer to the item deleted
    // below.
    new_item->prev = (old_item->prev == old_item) ? new_item : old_item->prev;
  } else {
    new_item->prev->next = new_item;
    if (!new_item->next) first->prev = new_item;
  }
  // Without this, deleting the old item would run on through its former siblings.
  old_item->next = old_item->prev = nullptr;
  delete_detached(old_item);
  return 1;
}

qvon_t* qvon_duplicate(const qvon_t* item, int32_t recurse) {
  if (!item) return nullptr;
  qvon_t* copy = duplicate_one(item, recurse != 0);
  if (!copy) return nullptr;
  if (!take_ext_references(copy)) {
    qvon_deep_delete(&copy);
    return nullptr;
  }
  return copy;
}

void qvon_deep_delete(qvon_t** item) {
  if (!item || !*item) return;
  qv::release_ext_chain(*item);
  qv::delete_chain(*item);
  *item = nullptr;
}

// Frees items and blobs but never calls a type's free operation, so references held by extension
// items stay unreleased.
void qvon_shallow_delete(qvon_t** item) {
  if (!item || !*item) return;
  qv::delete_chain(*item);
  *item = nullptr;
}

void qvon_free_string(char** text) {
  if (!text || !*text) return;
  qv::doc_free(*text);
  *text = nullptr;
}

// Call this before anything is created, because items made with the old pair would otherwise be
// freed by the new one. The realloc hook is kept only if both functions are the standard ones.
void qvon_set_hooks(qvon_malloc_fn allocate, qvon_free_fn release) {
  g_alloc = allocate ? allocate : malloc;
  g_free = release ? release : free;
  g_realloc = (g_alloc == malloc && g_free == free) ? realloc : nullptr;
}

void qvon_reset_hooks(void) {
  g_alloc = malloc;
  g_free = free;
  g_realloc = realloc;
}

}  // extern "C"
