// The same library also serves as an aspect handler (QUORVEX_ASPECT naming its file): the pointcuts it
// receives are kept apart, as "<phase> <operation>;" read through stub_nn_pointcuts().
//
// A backend that computes nothing: each operation appends "name(arguments)" to a call log that tests read
// through stub_nn_calls(), and answers with a status the test can predict. A configuration text holding
// "fail" makes create give no network.
#include <string.h>

#include <mutex>
#include <string>

#include "quorvex.h"

namespace {

// Guards both logs below, which may be appended to and read from different threads.
std::mutex g_mutex;
std::string g_calls;
std::string g_pointcuts;

// Callers build the whole entry first, so the lock is held just for the append and entries from
// different threads never mix.
void record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls += call + ";";
}

struct Net {
  std::string name;
};

// Building a std::string from a null pointer is undefined, so null arguments are logged as the
// word "null".
std::string text(const char* s) { return s ? s : "null"; }

void* create(void* instance, struct quorvex_model* model, const char* name, const char* config) {
  // For an instance, no model, name "a" and no configuration the entry reads
  // "create(instance,null,a,null);".
  record("create(" + std::string(instance ? "instance" : "null") + "," + (model ? "model" : "null") + "," +
         text(name) + "," + text(config) + ")");
  // Tested after logging, so a refused create still shows in the log. strstr matches anywhere in
  // the text: "failover" refuses too.
  if (config && strstr(config, "fail")) return nullptr;
  return new Net{text(name)};
}
int32_t extend_output(void* net, const char* name) {
  record("extend_output(" + static_cast<Net*>(net)->name + "," + text(name) + ")");
  // The statuses run from 11 here to 21 in forward_await, a different one per operation, so a test
  // can tell whose status reached it.
  return 11;
}
int32_t prepare(void* net) {
  record("prepare(" + static_cast<Net*>(net)->name + ")");
  return 12;
}
int32_t preprocess(void* net, const struct quorvex_transform_param* request) {
  record("preprocess(" + static_cast<Net*>(net)->name + "," + (request ? "request" : "null") + ")");
  return 13;
}
int32_t tensor_info(void* net, const char* name, quorvex_tensor_shape_t* shape) {
  record("tensor_info(" + static_cast<Net*>(net)->name + "," + text(name) + ")");
  // Just dims is written; the other members of the shape keep what the caller put there.
  if (shape) shape->dims = 4;
  return 14;
}
int32_t reshape(void* net, const char* name, const quorvex_tensor_shape_t*) {
  record("reshape(" + static_cast<Net*>(net)->name + "," + text(name) + ")");
  return 15;
}
int32_t get_tensor(void* net, const char* name, quorvex_tensor_t** tensor) {
  record("get_tensor(" + static_cast<Net*>(net)->name + "," + text(name) + ")");
  // Gives the caller a defined null instead of whatever the pointer held before.
  if (tensor) *tensor = nullptr;
  return 16;
}
// The name and the tensor are left out of the log entry.
int32_t set_tensor(void* net, const char*, quorvex_tensor_t*) {
  record("set_tensor(" + static_cast<Net*>(net)->name + ")");
  return 17;
}
// The properties are left as the caller passed them.
int32_t get_properties(void* net, struct quorvex_nn_properties*) {
  record("get_properties(" + static_cast<Net*>(net)->name + ")");
  return 18;
}
int32_t forward(void* net) {
  record("forward(" + static_cast<Net*>(net)->name + ")");
  return 19;
}
int32_t forward_async(void* net) {
  record("forward_async(" + static_cast<Net*>(net)->name + ")");
  return 20;
}
int32_t forward_await(void* net) {
  record("forward_await(" + static_cast<Net*>(net)->name + ")");
  return 21;
}
void destroy(void* net) {
  // Logged before the delete because the entry reads the name out of the network; the handle must
  // be one that create returned.
  record("destroy(" + static_cast<Net*>(net)->name + ")");
  delete static_cast<Net*>(net);
}

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

// Filled by position, so the order of the functions has to follow the members of quorvex_nn_ops_t.
const quorvex_nn_ops_t kOps = {create,      extend_output, prepare, preprocess,    tensor_info,   reshape, get_tensor,
                               set_tensor,  get_properties, forward, forward_async, forward_await, destroy};
const quorvex_plugin_t kPlugin = {"stub_nn", QUORVEX_PLUGIN_BACKEND, version, version, install, uninstall, &kOps};

}  // namespace

namespace {
// The context is a non-null placeholder; on_pointcut ignores it and writes to the global log.
void* aspect_startup(const char*) { return &g_instance; }
void aspect_teardown(void*) {}
void on_pointcut(void*, const quorvex_pointcut_event_t* event) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The phase is cast to char to make a one-character string, so a phase 'B' on "forward" adds "B
  // forward;".
  g_pointcuts += std::string(1, (char)event->phase) + " " + event->op + ";";
}
const quorvex_aspect_handler_t kHandler = {"stub_nn", aspect_startup, aspect_teardown, on_pointcut};
}  // namespace

extern "C" __attribute__((visibility("default"))) const quorvex_aspect_handler_t* register_aspect_handler_stub_nn() {
  return &kHandler;
}
extern "C" __attribute__((visibility("default"))) const char* stub_nn_pointcuts(int reset) {
  // A copy is returned because g_pointcuts may grow or be cleared once the lock is gone. It is
  // separate from the one in stub_nn_calls, so reading one log leaves the other's text intact.
  static std::string copy;
  std::lock_guard<std::mutex> lock(g_mutex);
  copy = g_pointcuts;
  if (reset) g_pointcuts.clear();
  return copy.c_str();
}

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return "stub_nn"; }
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_stub_nn() { return &kPlugin; }
// The call log since the last reset; the returned text stays valid until the next call into the stub.
extern "C" __attribute__((visibility("default"))) const char* stub_nn_calls(int reset) {
  static std::string copy;
  std::lock_guard<std::mutex> lock(g_mutex);
  copy = g_calls;
  // Copying and clearing happen under one lock, so no call recorded in between is lost.
  if (reset) g_calls.clear();
  return copy.c_str();
}
