/* Model containers: a ZIP archive, a ustar TAR archive or a folder holding "meta.json" and the entries the
 * plug-ins read by name ("outer|inner" reads an entry of an archive stored in the container). A model is
 * reference-counted, identified by the SHA-256 of its bytes and may be kept in the process-wide registry. */
#ifndef QUORVEX_MODEL_H
#define QUORVEX_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*quorvex_model_release_fn)(void* argument, void* data);

typedef struct quorvex_model {
  void* data;        /* the container's bytes; for a folder model a copy of the folder path */
  uint64_t size;     /* byte count of data */
  volatile uint32_t refcount;
  quorvex_model_release_fn release;
  void* release_arg;
  uint32_t version;  /* major * 10000 + minor * 100 + patch */
  volatile uint32_t registered;
  char model_type[128];
  char oid[65];
  uint32_t is_folder;
} quorvex_model_t;

/* "folder://<path>", "moid://<object id>" or the path of a container file. */
int quorvex_model_load(const char* uri, quorvex_model_t** model);
/* The model owns data from here on and gives it back through release (also when the call fails). */
int quorvex_model_map_from_memory(void* data, uint64_t size, quorvex_model_release_fn release, void* argument,
                                  quorvex_model_t** model);
quorvex_model_t* quorvex_model_ref(quorvex_model_t* model);
int quorvex_model_unload(quorvex_model_t** model);

/* 0 when the entry cannot be read. */
uint64_t quorvex_model_file_size(quorvex_model_t* model, const char* name);
/* Copies into the caller's buffer of capacity *size; *size becomes the entry's size (-3 when too small). */
int quorvex_model_get_file(quorvex_model_t* model, const char* name, void* buffer, uint64_t* size);
typedef int (*quorvex_model_file_cb)(void* user, const void* data, uint64_t size);
/* Reads the entry into a fresh buffer, hands it to the callback and wipes it afterwards. */
int quorvex_model_run_cb_with_file(quorvex_model_t* model, const char* name, void* unused, quorvex_model_file_cb cb,
                                   void* user);

uint32_t quorvex_model_version(const quorvex_model_t* model); /* 0xFFFFFFFF for null */
const char* quorvex_model_type(const quorvex_model_t* model);
const char* quorvex_model_oid(quorvex_model_t* model);

/* The registry (needs the environment). */
const char* quorvex_model_register(quorvex_model_t* model);
int quorvex_model_unregister(const char* oid);
int quorvex_model_force_unregister(const char* oid);
void quorvex_model_unregister_all(void);

#ifdef __cplusplus
}
#endif

#endif
