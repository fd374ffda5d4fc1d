// The process-wide environment: product name, primary thread, mutex, plug-in and model lists, device key.
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core_internal.h"

namespace qvc {
// Creates and destroys the single environment that the rest of the core reaches through g_env.
// Initialisation builds the record, publishes it, then registers the host plug-in and opens it as
// the primary binding. Teardown runs only on the thread that initialised and follows the
// dependencies: other plug-ins, models, bindings, device plug-ins, then the record itself. Lookups
// of the current device prefer the thread's own binding and fall back to the primary one.
quorvex_env_t* g_env = nullptr;

uint32_t thread_id() { return (uint32_t)syscall(SYS_gettid); }
}  // namespace qvc

using qvc::g_env;

// Replaced by the model registry's own definition when it is linked into this library.
extern "C" __attribute__((weak)) void quorvex_model_unregister_all(void) {}

namespace {

// The most recently registered plug-in that is (or is not) a device, or null.
const quorvex_plugin_t* last_plugin(quorvex_env_t* env, bool devices) {
  const quorvex_plugin_t* found = nullptr;
  pthread_mutex_lock(&env->mutex);
  // The list is circular with the head as its end mark, so walking prev from the head meets the
  // newest entry first. The cast below relies on link being the first member of PluginEntry.
  for (quorvex_list_head_t* it = env->plugins.prev; it != &env->plugins; it = it->prev) {
    const quorvex_plugin_t* p = reinterpret_cast<qvc::PluginEntry*>(it)->plugin;
    if ((p->type == QUORVEX_PLUGIN_DEVICE) == devices) {
      found = p;
      break;
    }
  }
  // The mutex is released before returning, so quorvex_env_deinit unloads the plug-in without
  // holding it.
  pthread_mutex_unlock(&env->mutex);
  return found;
}

}  // namespace

extern "C" {

int quorvex_env_init(const char* product_name) {
  if (!product_name || !product_name[0]) {
    QVC_LOG(4, "Product name not specified!\n");
    return QUORVEX_E_INVALID_ARG;
  }
  if (g_env) {
    // Repeating the call with the same name succeeds and changes nothing.
    if (strcmp(g_env->product_name, product_name) == 0) return QUORVEX_OK;
    QVC_LOG(4, "Can not initialize for [%s], since quorvex has initialized for [%s]!\n", product_name,
            g_env->product_name);
    return QUORVEX_E_INVALID_ARG;
  }
  qvc::aspect_install_from_environment();

  auto* env = static_cast<quorvex_env_t*>(calloc(1, sizeof(quorvex_env_t)));
  if (!env) {
    qvc::aspect_teardown();
    return QUORVEX_E_OUT_OF_MEMORY;
  }
  // Names of 128 characters or more are cut to what the record holds.
  strncpy(env->product_name, product_name, sizeof env->product_name - 1);
  env->primary_thread = pthread_self();
  pthread_mutex_init(&env->mutex, nullptr);
  // An empty list is a head that points to itself; the walks and the unload loop test for exactly
  // that.
  env->plugins.next = env->plugins.prev = &env->plugins;
  env->models.next = env->models.prev = &env->models;
  env->primary = static_cast<quorvex_device_t*>(calloc(1, sizeof(quorvex_device_t)));
  if (!env->primary || pthread_key_create(&env->device_key, qvc::device_key_destructor) != 0) {
    // Reached when either the allocation or the key creation failed; free accepts null, so one
    // path serves both.
    pthread_mutex_destroy(&env->mutex);
    free(env->primary);
    free(env);
    qvc::aspect_teardown();
    return QUORVEX_E_FAIL;
  }
  // Published before the host plug-in is set up, because quorvex_env_deinit works from g_env and
  // has to undo a failure below.
  g_env = env;
  QVC_LOG(2, "Initialized for product [%s]!\n", env->product_name);

  if (quorvex_plugin_setup_builtin(qvc::host_plugin(), nullptr) != 0 ||
      qvc::device_open(env->primary, "host", 0) != 0) {
    quorvex_env_deinit();
    return QUORVEX_E_FAIL;
  }
  return QUORVEX_OK;
}

void quorvex_env_deinit(void) {
  quorvex_env_t* env = g_env;
  if (!env) return;
  if (!pthread_equal(env->primary_thread, pthread_self())) {
    QVC_LOG(4, "Calling quorvex_env_deinit() in a non-primary thread!\n");
    return;
  }
  // Plug-ins that are not devices go first, most recent first, while the devices still serve them.
  while (const quorvex_plugin_t* p = last_plugin(env, false)) quorvex_plugin_unload(p->name);
  quorvex_model_unregister_all();

  // pthread_key_delete runs no destructors, so the calling thread's own binding is closed by hand
  // before the key goes.
  auto* own = static_cast<quorvex_device_t*>(pthread_getspecific(env->device_key));
  if (own && own != env->primary) {
    pthread_setspecific(env->device_key, nullptr);
    qvc::device_release(own);
    free(own);
  }
  if (env->primary) qvc::device_release(env->primary);
  free(env->primary);
  env->primary = nullptr;
  pthread_key_delete(env->device_key);

  // Device plug-ins stay until here because releasing a binding calls its plug-in's close
  // function.
  while (env->plugins.prev != &env->plugins)
    quorvex_plugin_unload(reinterpret_cast<qvc::PluginEntry*>(env->plugins.prev)->plugin->name);

  pthread_mutex_destroy(&env->mutex);
  QVC_LOG(2, "Deinitialized for product [%s]!\n", env->product_name);
  free(env);
  g_env = nullptr;
  qvc::aspect_teardown();
}

const char* quorvex_env_product_name(void) { return g_env ? g_env->product_name : nullptr; }
quorvex_env_t* quorvex_env_get(void) { return g_env; }
quorvex_device_t* quorvex_primary_hdl(void) { return g_env ? g_env->primary : nullptr; }

quorvex_device_t* quorvex_current_hdl(void) {
  if (!g_env) return nullptr;
  auto* own = static_cast<quorvex_device_t*>(pthread_getspecific(g_env->device_key));
  return own ? own : g_env->primary;
}

}  // extern "C"
