/*
 * Opens SDK annotators and passes QVON documents through them. open_model_annotator makes sure the
 * entry's plug-in is registered, fills in missing settings, prints the completed entry as text and
 * hands that to the Annotator constructor. The resulting object holds the handle that the start-up
 * and process calls work on. Each of those calls overwrites last_error_ with its status, so the
 * status has to be read before the next call. Failure to open shows up as an object without a
 * handle, not as an exception.
 */
#include "annotator.h"

#include "devod_log.h"
#include "quorvex_plugin.h"

namespace Quorvex {
namespace Diviz {

// plugin_ is set even when the open fails, so PluginName() can still name the plug-in while
// IsValid() is false.
Annotator::Annotator(const std::string& plugin, const std::string& config) : plugin_(plugin) {
  quorvex_annotator_t* raw = quorvex_annotator_open(plugin.c_str(), config.c_str());
  // The deleter passes the address of its own copy of the pointer because the close call takes a
  // pointer to the handle. On a null result handle_ stays empty and no deleter is installed.
  if (raw) handle_.reset(raw, [](quorvex_annotator_t* a) { quorvex_annotator_close(&a); });
}

// The returned Value is a default one whatever happens; the outcome is found only through
// GetLastError().
Qvon::Value Annotator::Startup(const Qvon::Value& request) {
  last_error_ = quorvex_annotator_startup(handle_.get(), request.c_qvon());
  return Qvon::Value();
}

Qvon::Value Annotator::StartupReply() {
  Qvon::Value response;
  last_error_ = quorvex_annotator_startup(handle_.get(), response.out());
  return response;
}

// The response is returned whatever the status, so callers check GetLastError() before relying on
// its contents.
Qvon::Value Annotator::Process(const Qvon::Value& request) {
  Qvon::Value response;
  last_error_ = quorvex_annotator_process(handle_.get(), request.c_qvon(), response.out());
  return response;
}

namespace {

// Builds {"quorvex_nxr": {"algo_policy": "InferFastest"}, "quorvex_nxr_ocl": {"algo_policy":
// "InferFastest"}}. Each backend gets a policy object of its own, made inside the loop, because
// the object it is added to takes it over.
qvon_t* default_backend_options() {
  qvon_t* options = qvon_create_object();
  for (const char* backend : {"quorvex_nxr", "quorvex_nxr_ocl"}) {
    qvon_t* policy = qvon_create_object();
    qvon_add_item_to_object(policy, "algo_policy", qvon_create_string("InferFastest"));
    qvon_add_item_to_object(options, backend, policy);
  }
  return options;
}

// The name under which the entry's library registered its plug-in, or "" when loading failed.
std::string load_plugin(const qvon_item_ref& entry, const std::string& plugin) {
  // A plug-in that is registered already is used as it stands: "plugin_lib" and "signature" are
  // not looked at, so several entries can name the same plug-in and load its library once.
  if (quorvex_plugin_exist(plugin.c_str()) == 1) return plugin;
  const std::string library = qvon_string_value(entry["plugin_lib"]);
  const std::string signature = qvon_string_value(entry["signature"]);
  if (library.empty()) return "";
  const quorvex_plugin_t* loaded = quorvex_plugin_load(library.c_str(), signature.c_str());
  // A library that loads is not enough; the name it reports must also be found in the plug-in
  // registry.
  if (!loaded || !quorvex_plugin_find(loaded->name, nullptr)) return "";
  return loaded->name;
}

}  // namespace

Annotator open_model_annotator(const qvon_item_ref& entry) {
  if (!entry.IsValid()) return Annotator();
  const std::string plugin = qvon_string_value(entry["plugin"]);
  // The library must register exactly the name the entry asks for: one that registers "b" for an
  // entry naming "a" is refused. The emptiness test catches an entry without a name, where a
  // failed load also gives "" and the two would compare equal.
  if (load_plugin(entry, plugin) != plugin || plugin.empty()) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "Plugin '%s' load failed\n", plugin.c_str());
    return Annotator();
  }
  // Only a missing member is filled in; a value already present is kept as the configuration gives
  // it.
  if (entry.IsObject() && !entry["max_batch_size"].IsValid()) {
    qvon_t* batch = qvon_create_int(1);
    qvon_object_add(entry, "max_batch_size", batch, true);
    qvon_deep_delete(&batch);
  }
  if (entry.IsObject() && !entry["extra_cfg"].IsValid()) {
    qvon_t* options = default_backend_options();
    qvon_object_add(entry, "extra_cfg", options, true);
    qvon_deep_delete(&options);
  }
  // Printing comes last so that the text given to the plug-in includes the defaults added above.
  return Annotator(plugin, qvon_print_string(entry));
}

}  // namespace Diviz
}  // namespace Quorvex
