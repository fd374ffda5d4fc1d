// What the core's source files share among themselves; nothing here is exported.
#pragma once

#include "quorvex_core.h"

#define QVC_LOG(level, ...) QUORVEX_LOGF((level), "", __VA_ARGS__)

namespace qvc {

extern quorvex_env_t* g_env;

// One registered plug-in, linked into the environment's plug-in list (the link comes first).
struct PluginEntry {
  quorvex_list_head_t link;
  void* library;  // null for a built-in plug-in
  void* instance;
  const quorvex_plugin_t* plugin;
};

// Aspect handlers: installed while the environment is created, torn down at its end.
int aspect_install_from_environment();
void aspect_teardown();

// Device bindings.
const quorvex_plugin_t* host_plugin();
int device_open(quorvex_device_t* binding, const char* name, uint32_t id);
void device_release(quorvex_device_t* binding);
void device_key_destructor(void* value);

// The system's identity of a thread (the kernel thread id).
uint32_t thread_id();

}  // namespace qvc

// The model registry lives beside the environment; without it there is nothing to unregister.
extern "C" void quorvex_model_unregister_all(void);
