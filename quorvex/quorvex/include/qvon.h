/* qvon: the document type of the SDK. A tree of items with the value kinds of JSON plus binary items that
 * carry a block of bytes or, with a non-zero type code, an SDK object (an extension object).
 * Whoever creates an item owns it until it is handed to a container; every operation accepts null. */
#ifndef QVON_H
#define QVON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds (low 10 bits of the type) and flags. */
#define QVON_FALSE 1u
#define QVON_TRUE 2u
#define QVON_NULL 4u
#define QVON_DOUBLE 8u
#define QVON_INT 16u
#define QVON_BINARY 32u
#define QVON_STRING 64u
#define QVON_ARRAY 128u
#define QVON_OBJECT 256u
#define QVON_KIND_MASK 0x3ffu
#define QVON_IS_REFERENCE 0x400u
#define QVON_KEY_IS_CONST 0x800u

typedef struct qvon {
  struct qvon* next;
  struct qvon* prev; /* of the first child: the container's last child */
  struct qvon* child;
  uint32_t type;
  union {
    double d;
    int64_t i;
    char* s;
    struct qvon_binary* bin;
  } value;
  char* key;
} qvon_t;

/* A binary item's block, allocated as one piece: type code 0 for a plain blob, else an extension type. */
typedef struct qvon_binary {
  uint8_t type;
  uint64_t length;
  uint8_t data[];
} qvon_binary_t;

/* Creation. */
qvon_t* qvon_create_null(void);
qvon_t* qvon_create_true(void);
qvon_t* qvon_create_false(void);
qvon_t* qvon_create_bool(int32_t b);
qvon_t* qvon_create_int(int64_t value);
qvon_t* qvon_create_double(double value);
qvon_t* qvon_create_string(const char* text);
qvon_t* qvon_create_const_string(const char* text);
qvon_t* qvon_create_array(void);
qvon_t* qvon_create_object(void);
qvon_t* qvon_create_binary(uint8_t code, const void* data, uint64_t length);
qvon_t* qvon_create_ext_object(uint8_t code, void* data);

/* Tests (1 or 0). */
int qvon_is_null(const qvon_t* item);
int qvon_is_true(const qvon_t* item);
int qvon_is_false(const qvon_t* item);
int qvon_is_bool(const qvon_t* item);
int qvon_is_int(const qvon_t* item);
int qvon_is_double(const qvon_t* item);
int qvon_is_number(const qvon_t* item);
int qvon_is_string(const qvon_t* item);
int qvon_is_array(const qvon_t* item);
int qvon_is_object(const qvon_t* item);
int qvon_is_binary(const qvon_t* item);
int qvon_is_ext_object(const qvon_t* item);

/* Reading. */
int64_t qvon_get_int(const qvon_t* item);
double qvon_get_double(const qvon_t* item);
const char* qvon_get_string(const qvon_t* item);
void* qvon_get_binary_data(const qvon_t* item);
uint64_t qvon_get_binary_length(const qvon_t* item);
uint8_t qvon_get_binary_type(const qvon_t* item);
uint8_t qvon_get_ext_type(const qvon_t* item);
int qvon_get_ext_data(const qvon_t* item, void** data);
const char* qvon_key(const qvon_t* item);
qvon_t* qvon_next(const qvon_t* item);
qvon_t* qvon_child(const qvon_t* item);
int qvon_array_size(const qvon_t* item);
int qvon_empty(const qvon_t* item);
qvon_t* qvon_get_array_item(const qvon_t* container, int32_t index);
qvon_t* qvon_get_object_item(const qvon_t* object, const char* key); /* exact, case-sensitive */
int qvon_has_child(const qvon_t* object, const char* key);            /* ignores letter case */

/* Changing. */
int qvon_add_item_to_array(qvon_t* container, qvon_t* item);
void qvon_add_item_to_object(qvon_t* object, const char* key, qvon_t* item);
void qvon_add_item_to_object_with_const_name(qvon_t* object, const char* key, qvon_t* item);
void qvon_insert_item_in_array(qvon_t* array, int32_t index, qvon_t* item);
qvon_t* qvon_detach_from_array(qvon_t* container, int32_t index);
qvon_t* qvon_detach_item_from_object(qvon_t* object, const char* key);
qvon_t* qvon_detach_item_via_ptr(qvon_t* parent, qvon_t* item);
void qvon_delete_item_from_array(qvon_t* container, int32_t index);
void qvon_delete_item_from_object(qvon_t* object, const char* key);
int qvon_replace_item_via_ptr(qvon_t* parent, qvon_t* old_item, qvon_t* new_item);
qvon_t* qvon_duplicate(const qvon_t* item, int32_t recurse);
void qvon_deep_delete(qvon_t** item);
void qvon_shallow_delete(qvon_t** item);
void qvon_free_string(char** text);

/* Allocation hooks (process-wide; install before any document exists). A null function is the default. */
typedef void* (*qvon_malloc_fn)(size_t size);
typedef void (*qvon_free_fn)(void* ptr);
void qvon_set_hooks(qvon_malloc_fn allocate, qvon_free_fn release);
void qvon_reset_hooks(void);

/* Text form. */
qvon_t* qvon_parse(const char* text);
char* qvon_print(const qvon_t* item, int32_t formatted);
const char* qvon_error_info(void);

/* Extension types. */
typedef struct quorvex_ext_type {
  uint8_t code;
  const char* tag; /* three capital letters */
  qvon_t* (*wrap)(void* data);
  int (*get)(const qvon_t* item, void** data);
  qvon_t* (*duplicate)(const qvon_t* item);
  void (*free)(qvon_t* item);
  int (*to_json)(const qvon_t* item, qvon_t** json);
  int (*from_json)(const qvon_t* object, qvon_t** item);
} quorvex_ext_type_t;

int qvon_register_extend_type(const quorvex_ext_type_t* type);
void qvon_unregister_extend_type(uint32_t code);
void qvon_unregister_all_extend_type(void);
/* The registered descriptor of a code, or null. */
const quorvex_ext_type_t* qvon_find_extend_type(uint8_t code);

#ifdef __cplusplus
}
#endif

#endif
