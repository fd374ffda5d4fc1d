// The built-in "host" device and the binding of threads to devices.
#include <stdlib.h>
#include <string.h>

#include "core_internal.h"

using qvc::g_env;

namespace {

// Supplies a device plug-in backed by the C heap and decides which device a thread works on. A
// thread's own binding sits under the environment's pthread key; without one, the primary binding
// serves it. Binding goes through device_open, which finds the plug-in by name and opens it, and
// is undone by device_release, from an unbind or from the key's destructor when the thread ends. A
// binding is live while its instance is non-null; bind, unbind and release all test that field.
uint32_t host_open(void*, uint32_t) { return 0; }
void* host_malloc(void*, uint32_t, size_t size) { return malloc(size); }
void* host_calloc(void*, uint32_t, size_t count, size_t size) { return calloc(count, size); }
void* host_realloc(void*, uint32_t, void* p, size_t size) { return realloc(p, size); }

int32_t host_memset(void*, uint32_t, void* p, int value, size_t size) {
  if (!p) return QUORVEX_E_NO_OPERATION;
  memset(p, value, size);
  return 0;
}

int32_t host_copy(void*, uint32_t, const void* src, uint32_t, void* dst, size_t size, int32_t) {
  if (!src || !dst) return QUORVEX_E_NO_OPERATION;
  // memmove, because source and destination are both host memory and may overlap.
  memmove(dst, src, size);
  return 0;
}

// The copy is finished before this returns, so host_await has nothing to wait for.
int32_t host_copy_async(void* inst, uint32_t sid, const void* src, uint32_t did, void* dst, size_t size, int32_t kind,
                        void**) {
  host_copy(inst, sid, src, did, dst, size, kind);
  return 0;
}

int32_t host_copy2D(void*, uint32_t, const void* src, size_t sstride, uint32_t, void* dst, size_t dstride,
                    size_t width, size_t rows, int32_t) {
  if (!src || !dst || sstride < width || dstride < width) return QUORVEX_E_NO_OPERATION;
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  // Only the width of a row is copied, not its padding: with width 3 and both strides 4, row 2
  // covers bytes 8 to 10.
  for (size_t r = 0; r < rows; ++r) memmove(d + r * dstride, s + r * sstride, width);
  return 0;
}

int32_t host_copy2D_async(void* inst, uint32_t sid, const void* src, size_t sstride, uint32_t did, void* dst,
                          size_t dstride, size_t width, size_t rows, int32_t kind, void**) {
  host_copy2D(inst, sid, src, sstride, did, dst, dstride, width, rows, kind);
  return 0;
}

int32_t host_await(void*, uint32_t, void*) { return 0; }

int32_t host_free(void*, uint32_t, void* p) {
  if (!p) return QUORVEX_E_NO_OPERATION;
  free(p);
  return 0;
}

void host_close(void*, uint32_t) {}

int g_host_instance;  // any fixed non-null address

// A null instance would read as an unbound device in device_release and quorvex_device_bind, so an
// address is handed out although there is no state behind it.
void* host_install(quorvex_env_t*) { return &g_host_instance; }
void host_uninstall(void*) {}

// The entries are positional, so their order must follow the fields of quorvex_device_ops_t.
const quorvex_device_ops_t kHostOps = {
    host_open,   host_malloc, host_calloc, host_realloc, host_memset, host_copy, host_copy_async,
    host_copy2D, host_copy2D_async, host_await, host_free, host_close, nullptr, nullptr,
};

const quorvex_plugin_t kHostPlugin = {
    "host", QUORVEX_PLUGIN_DEVICE, quorvex_core_version, quorvex_core_revision, host_install, host_uninstall,
    &kHostOps,
};

const quorvex_device_ops_t* device_ops(const quorvex_device_t* d) {
  return (d && d->plugin) ? static_cast<const quorvex_device_ops_t*>(d->plugin->ops) : nullptr;
}

}  // namespace

namespace qvc {

const quorvex_plugin_t* host_plugin() { return &kHostPlugin; }

int device_open(quorvex_device_t* binding, const char* name, uint32_t id) {
  void* instance = nullptr;
  const quorvex_plugin_t* p = quorvex_plugin_find_if_not_exist_try_load(name, &instance);
  const quorvex_device_ops_t* ops = p ? static_cast<const quorvex_device_ops_t*>(p->ops) : nullptr;
  if (!p || p->type != QUORVEX_PLUGIN_DEVICE || !ops || !ops->open) return QUORVEX_E_UNSUPPORTED;
  const uint32_t opened = ops->open(instance, id);
  // The id is stored even when opening fails, but plugin and instance only after success. On a
  // zeroed binding, as both callers pass, device_release then does nothing after a failure.
  binding->id = opened;
  if (opened == QUORVEX_DEVICE_INVALID_ID) {
    QVC_LOG(4, "Bind device [%s] failed!\n", name);
    return QUORVEX_E_FAIL;
  }
  binding->plugin = p;
  binding->instance = instance;
  QVC_LOG(2, "Bind device [%s]!\n", name);
  return QUORVEX_OK;
}

void device_release(quorvex_device_t* binding) {
  if (!binding || !binding->instance) return;
  const quorvex_device_ops_t* ops = device_ops(binding);
  if (ops && ops->close) ops->close(binding->instance, binding->id);
  QVC_LOG(2, "Unbind device [%s]!\n", binding->plugin ? binding->plugin->name : "");
  // Clearing the instance makes a second release return at the top instead of closing the device
  // twice.
  binding->instance = nullptr;
}

// A thread that ends with its own binding closes it.
void device_key_destructor(void* value) {
  auto* binding = static_cast<quorvex_device_t*>(value);
  if (!binding) return;
  // The primary binding belongs to the environment and is released by quorvex_env_deinit, so it
  // must not be freed here.
  if (g_env && binding != g_env->primary) {
    device_release(binding);
    free(binding);
  }
}

}  // namespace qvc

extern "C" {

int quorvex_device_bind(const char* name, uint32_t id) {
  if (!name) {
    QVC_LOG(4, "Invalid device name!\n");
    return QUORVEX_E_INVALID_ARG;
  }
  // The host device is opened by quorvex_env_init as the primary binding; a thread uses it by
  // having no binding of its own.
  if (strcmp(name, "host") == 0) {
    QVC_LOG(3, "Host device has been binded automaticaly!\n");
    return QUORVEX_E_INVALID_ARG;
  }
  if (!g_env) {
    QVC_LOG(4, "quorvex env not init\n");
    return QUORVEX_E_FAIL;
  }
  auto* own = static_cast<quorvex_device_t*>(pthread_getspecific(g_env->device_key));
  if (own && own->instance) {
    QVC_LOG(4, "Current thread has already bind a device!\n");
    return QUORVEX_E_INVALID_ARG;
  }
  auto* binding = static_cast<quorvex_device_t*>(calloc(1, sizeof(quorvex_device_t)));
  if (!binding) return QUORVEX_E_OUT_OF_MEMORY;
  const int status = qvc::device_open(binding, name, id);
  if (status != QUORVEX_OK) {
    QVC_LOG(4, "Bind device [%s] failed!\n", name);
    free(binding);
    return status;
  }
  // The old record, which has no instance at this point, is dropped only now, so a failed open
  // leaves the key's value as it was.
  if (own) free(own);
  pthread_setspecific(g_env->device_key, binding);
  return QUORVEX_OK;
}

void quorvex_device_unbind(void) {
  if (!g_env) return;
  auto* own = static_cast<quorvex_device_t*>(pthread_getspecific(g_env->device_key));
  if (!own || own == g_env->primary || !own->instance) return;
  qvc::device_release(own);
  // Cleared before the record is freed; otherwise quorvex_current_hdl or the key's destructor
  // would meet a dangling pointer.
  pthread_setspecific(g_env->device_key, nullptr);
  free(own);
}

void* quorvex_device_get_handle(void) {
  quorvex_device_t* d = quorvex_current_hdl();
  return d ? d->instance : nullptr;
}

uint32_t quorvex_device_get_id(void) {
  quorvex_device_t* d = quorvex_current_hdl();
  return d ? d->id : QUORVEX_DEVICE_INVALID_ID;
}

const char* quorvex_device_get_name(void) {
  quorvex_device_t* d = quorvex_current_hdl();
  return (d && d->plugin) ? d->plugin->name : nullptr;
}

// Gives 0 for the host device, 1 for another device and -1 without an environment or a bound
// plug-in.
int quorvex_device_get_type(void) {
  quorvex_device_t* d = quorvex_current_hdl();
  if (!d || !d->plugin) return -1;
  return strcmp(d->plugin->name, "host") == 0 ? 0 : 1;
}

}  // extern "C"
