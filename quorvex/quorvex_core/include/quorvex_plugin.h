/* Plug-ins (devices, network backends, annotators), their operation tables, the loader and the binding of
 * threads to devices. Plug-in files are "<name>.qvp", exporting __plugin_name and register_plugin_<name>. */
#ifndef QUORVEX_PLUGIN_H
#define QUORVEX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#include "quorvex_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The type field holds one of these and tells how the untyped ops pointer is to be read: 0 as
   quorvex_device_ops_t, 1 as quorvex_nn_ops_t, 3 as quorvex_annotator_ops_t. With a wrong type,
   calls would land in slots of another signature. */
#define QUORVEX_PLUGIN_DEVICE 0u
#define QUORVEX_PLUGIN_BACKEND 1u
#define QUORVEX_PLUGIN_ANNOTATOR 3u

#define QUORVEX_DEVICE_INVALID_ID 0xFFFFFFFFu

/* Copy directions of the device copy operations. */
#define QUORVEX_COPY_HOST_TO_DEVICE 1
#define QUORVEX_COPY_DEVICE_TO_HOST 2
#define QUORVEX_COPY_DEVICE_TO_DEVICE 3

/* The name has to stay the first field: quorvex_pointcut accepts a descriptor's address in place
   of a name string and reads the characters straight from it. */
typedef struct quorvex_plugin {
  char name[128];
  uint32_t type;
  const char* (*version)(void);
  const char* (*revision)(void);
  void* (*install)(quorvex_env_t* env); /* gives the instance; null means the installation failed */
  /* Takes the pointer install returned, the same one the device table's slots expect as their
     first argument. */
  void (*uninstall)(void* instance);
  const void* ops; /* the operation table of the plug-in's type */
} quorvex_plugin_t;

/* Bundles what a device operation needs: the table is reached through plugin->ops, while instance
   and id become the leading arguments of the call. */
struct quorvex_device {
  const quorvex_plugin_t* plugin;
  void* instance;
  uint32_t id;
};

/* One instance serves several devices, so the slots take an id next to it; the copies take two,
   one for each side, and map and unmap take none. */
typedef struct quorvex_device_ops {
  uint32_t (*open)(void* instance, uint32_t id);
  void* (*malloc)(void* instance, uint32_t id, size_t size);
  void* (*calloc)(void* instance, uint32_t id, size_t count, size_t size);
  void* (*realloc)(void* instance, uint32_t id, void* ptr, size_t size);
  int32_t (*memset)(void* instance, uint32_t id, void* ptr, int value, size_t size);
  /* The source comes before the destination, the reverse of memcpy, and kind must be one of the
     QUORVEX_COPY_ values that matches the two sides. */
  int32_t (*copy)(void* instance, uint32_t src_id, const void* src, uint32_t dst_id, void* dst, size_t size,
                  int32_t kind);
  int32_t (*copy_async)(void* instance, uint32_t src_id, const void* src, uint32_t dst_id, void* dst, size_t size,
                        int32_t kind, void** event);
  /* Each side has its own stride, so padded rows can be packed on the way: with width 1920, source
     stride 2048 and destination stride 1920, the 128 units after each source row are left out. */
  int32_t (*copy2D)(void* instance, uint32_t src_id, const void* src, size_t src_stride, uint32_t dst_id, void* dst,
                    size_t dst_stride, size_t width, size_t rows, int32_t kind);
  int32_t (*copy2D_async)(void* instance, uint32_t src_id, const void* src, size_t src_stride, uint32_t dst_id,
                          void* dst, size_t dst_stride, size_t width, size_t rows, int32_t kind, void** event);
  /* Waits on an event that copy_async or copy2D_async stored through its last argument. */
  int32_t (*await)(void* instance, uint32_t id, void* event);
  int32_t (*free)(void* instance, uint32_t id, void* ptr);
  void (*close)(void* instance, uint32_t id);
  void* (*map)(void* instance, void* device_ptr);
  /* Undoes map and takes the host pointer map returned, not the device pointer that was given to
     it. */
  void (*unmap)(void* instance, void* host_ptr);
} quorvex_device_ops_t;

/* Records of the framework the backend and annotator tables refer to. */
struct quorvex_model;
struct quorvex_tensor;
struct quorvex_tensor_shape;
struct quorvex_transform_param;
struct quorvex_nn_properties;
struct qvon;

/* Every slot but create takes the backend's network instance first. */
typedef struct quorvex_nn_ops {
  void* (*create)(void* instance, struct quorvex_model* model, const char* net_name, const char* config);
  int32_t (*extend_output)(void* net, const char* name);
  int32_t (*prepare)(void* net);
  int32_t (*preprocess)(void* net, const struct quorvex_transform_param* request);
  int32_t (*tensor_info)(void* net, const char* name, struct quorvex_tensor_shape* shape);
  int32_t (*reshape)(void* net, const char* name, const struct quorvex_tensor_shape* shape);
  int32_t (*get_tensor)(void* net, const char* name, struct quorvex_tensor** tensor);
  int32_t (*set_tensor)(void* net, const char* name, struct quorvex_tensor* tensor);
  int32_t (*get_properties)(void* net, struct quorvex_nn_properties* properties);
  int32_t (*forward)(void* net);
  int32_t (*forward_async)(void* net);
  /* Takes no event, unlike the device table's await, so the network itself has to keep track of
     the run forward_async started. */
  int32_t (*forward_await)(void* net);
  void (*destroy)(void* net);
} quorvex_nn_ops_t;

typedef struct quorvex_annotator_ops {
  const char* config_schema;
  const char* params_schema;
  const char* result_schema;
  /* Turns the plug-in's instance into a handle; the four slots below take that handle and not the
     instance. */
  void* (*open)(void* instance, const char* config);
  int32_t (*startup)(void* handle, void* argument);
  int32_t (*process)(void* handle, struct qvon* request, struct qvon** response);
  int32_t (*terminate)(void* handle, void* argument);
  void (*close)(void* handle);
} quorvex_annotator_ops_t;

/* The loader. The second arguments are accepted and not used. */
const quorvex_plugin_t* quorvex_plugin_load(const char* path, const char* arg);
int quorvex_plugin_setup_builtin(const quorvex_plugin_t* plugin, const char* arg);
const quorvex_plugin_t* quorvex_plugin_find(const char* name, void** instance);
int quorvex_plugin_exist(const char* name);
const quorvex_plugin_t* quorvex_plugin_find_if_not_exist_try_load(const char* name, void** instance);
const quorvex_plugin_t* quorvex_plugin_get_next(const char* name, void** instance);
uint32_t quorvex_plugin_get_type(const char* name);
const char* quorvex_plugin_version(const char* name);
const char* quorvex_plugin_revision(const char* name);
void quorvex_plugin_unload(const char* name);

/* Device binding of the calling thread. */
int quorvex_device_bind(const char* name, uint32_t id);
void quorvex_device_unbind(void);
void* quorvex_device_get_handle(void);
uint32_t quorvex_device_get_id(void);
const char* quorvex_device_get_name(void);
int quorvex_device_get_type(void);

#ifdef __cplusplus
}
#endif

#endif
