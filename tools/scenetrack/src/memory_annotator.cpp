/*
 * Turns functions given by the caller into annotator plug-ins of this process, kept in one table
 * by name. Installing stores the behaviour and registers a plug-in record; opening an instance
 * finds the entry by its configured name and returns it as the handle, through which start-up and
 * each request fetch the current behaviour. One mutex guards the table and the behaviours.
 */
#include "scenetrack/memory_annotator.h"

#include <stdio.h>

#include <map>
#include <memory>
#include <mutex>

#include "quorvex.h"
#include "quorvex_annotator.h"

namespace scenetrack {

namespace {

constexpr uint8_t kArea = 11;

// Allocated one by one, so its address stays valid as a handle and as the registered record while
// the table grows.
struct Entry {
  std::string name;
  MemoryAnnotator behaviour;
  quorvex_plugin_t plugin{};
};

std::mutex g_mutex;

// Never freed: the framework keeps the plug-in records until the process ends.
std::map<std::string, Entry*>& entries() {
  static auto* all = new std::map<std::string, Entry*>();
  return *all;
}

// Returns a copy, so the caller's function runs without the lock and a call under way keeps its
// behaviour if another thread installs a new one.
MemoryAnnotator behaviour_of(void* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<Entry*>(handle)->behaviour;
}

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }
// Every name shares one function table; the opening configuration (the "models" entry) names the plug-in.
void* open(void*, const char* config) {
  qvon_t* parsed = config ? qvon_parse(config) : nullptr;
  const char* name = qvon_get_string(qvon_get_object_item(parsed, "plugin"));
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = name ? entries().find(name) : entries().end();
    if (found != entries().end()) entry = found->second;
  }
  // Deleted only after the lookup, the last use of name. An unknown or absent name leaves the
  // handle null.
  qvon_deep_delete(&parsed);
  return entry;
}

int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  const MemoryAnnotator b = behaviour_of(handle);
  *response = nullptr;
  return b.process ? b.process(request, response) : 0;
}

int32_t startup(void* handle, void* argument) {
  const MemoryAnnotator b = behaviour_of(handle);
  return b.startup ? b.startup(static_cast<const qvon_t*>(argument)) : 0;
}

int32_t terminate(void*, void*) { return 0; }
void close(void*) {}

// Filled by position, so the functions must keep the order of the struct's fields.
const quorvex_annotator_ops_t kOps = {"{\"type\": \"object\"}", "{\"type\": \"object\"}", "{\"type\": \"object\"}",
                                      open, startup, process, terminate, close};

}  // namespace

bool install_memory_annotator(const std::string& name, MemoryAnnotator behaviour) {
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = entries().find(name);
    if (found == entries().end()) {
      entry = new Entry();
      entry->name = name;
      snprintf(entry->plugin.name, sizeof entry->plugin.name, "%s", name.c_str());
      entry->plugin.type = QUORVEX_PLUGIN_ANNOTATOR;
      entry->plugin.version = version;
      entry->plugin.revision = version;
      entry->plugin.install = install;
      entry->plugin.uninstall = uninstall;
      entry->plugin.ops = &kOps;
      entries()[name] = entry;
    } else {
      entry = found->second;
    }
    // Set for new and known names alike, and before registration, so no instance can open without
    // it.
    entry->behaviour = std::move(behaviour);
  }
  // Runs after the lock is released, because open takes the same non-recursive mutex. If
  // registration failed earlier, the entry is still in the table and a later call tries again with
  // it.
  if (quorvex_plugin_exist(name.c_str()) == 1) return true;
  return quorvex_plugin_setup_builtin(&entry->plugin, "") == 0;
}

qvon_t* targets_response(const qvon_t* request, const std::vector<Target>& targets) {
  qvon_t* response = qvon_create_object();
  qvpi_resp(request, response);
  qvon_t* list = qvon_create_array();
  for (const Target& t : targets) {
    qvon_t* o = qvon_create_object();
    int32_t roi[4] = {t.roi.left, t.roi.top, t.roi.width, t.roi.height};
    qvon_add_item_to_object(o, "confidence", qvon_create_double(t.confidence));
    qvon_add_item_to_object(o, "id", qvon_create_int(t.id));
    qvon_add_item_to_object(o, "image_id", qvon_create_int(0));
    qvon_add_item_to_object(o, "label", qvon_create_int(t.label));
    qvon_add_item_to_object(o, "roi", qvon_create_ext_object(kArea, roi));
    qvon_add_item_to_array(list, o);
  }
  qvon_add_item_to_object(response, "targets", list);
  return response;
}

}  // namespace scenetrack
