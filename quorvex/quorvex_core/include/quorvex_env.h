/* The one process-wide environment of the SDK, the pointcut notifications with their aspect handlers,
 * the atomic counter operations behind every reference count, and the core library's identity. */
#ifndef QUORVEX_ENV_H
#define QUORVEX_ENV_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorvex_device quorvex_device_t;

typedef struct quorvex_list_head {
  struct quorvex_list_head* next;
  struct quorvex_list_head* prev;
} quorvex_list_head_t;

/* Exactly one per process, from quorvex_env_init to quorvex_env_deinit. The mutex guards the plug-in
 * list and the model list; the device key holds each thread's own device binding. */
typedef struct quorvex_env {
  char product_name[128];
  quorvex_device_t* primary;
  pthread_t primary_thread;
  pthread_mutex_t mutex;
  pthread_key_t device_key;
  quorvex_list_head_t plugins;
  quorvex_list_head_t models;
} quorvex_env_t;

int quorvex_env_init(const char* product_name);
void quorvex_env_deinit(void);
const char* quorvex_env_product_name(void);
/* The environment record itself, or null; for the core's own registries (plug-ins, models). */
quorvex_env_t* quorvex_env_get(void);
quorvex_device_t* quorvex_primary_hdl(void);
quorvex_device_t* quorvex_current_hdl(void);

/* Pointcuts. */
typedef struct quorvex_pointcut_time {
  int64_t seconds;
  int32_t nanoseconds;
} quorvex_pointcut_time_t;

typedef struct quorvex_pointcut_event {
  char plugin[128];
  char op[64];
  quorvex_pointcut_time_t time;
  void* handle;
  uint32_t process_id;
  uint32_t install_thread_id;
  uint32_t thread_id;
  uint8_t phase; /* 'B' before, 'E' after */
  uint8_t kind;  /* 't' */
} quorvex_pointcut_event_t;

typedef struct quorvex_aspect_handler {
  char name[128];
  void* (*startup)(const char* config);
  void (*teardown)(void* context);
  void (*on_pointcut)(void* context, const quorvex_pointcut_event_t* event);
} quorvex_aspect_handler_t;

#define QUORVEX_ASPECT_MAX_HANDLERS 8

/* A plug-in descriptor may be passed as the plug-in name (its name is its first field). */
void quorvex_pointcut(uint8_t phase, uint8_t kind, const char* plugin, void* handle, const char* op);

/* Atomics on a 32-bit counter, sequentially consistent; inc, dec and add give the value before. */
uint32_t quorvex_atomic_inc(volatile uint32_t* counter);
uint32_t quorvex_atomic_dec(volatile uint32_t* counter);
uint32_t quorvex_atomic_add(volatile uint32_t* counter, int32_t delta);
uint32_t quorvex_atomic_get(volatile uint32_t* counter);
void quorvex_atomic_set(volatile uint32_t* counter, uint32_t value);

/* Whole-file reader. With *buffer null and size non-null it only measures. Otherwise it reads into
 * *buffer when its capacity *size suffices, else into a new malloc'd buffer (the caller's to free). */
int load_whole_file(const char* path, uint8_t** buffer, size_t* size);

const char* quorvex_core_version(void);
const char* quorvex_core_revision(void);
const char* quorvex_core_meta(void);

#ifdef __cplusplus
}
#endif

#endif
