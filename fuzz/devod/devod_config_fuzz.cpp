// Pipeline configurations into devod_handle_create, every module of the whole document and then a named
// pair. Plug-in loading is stubbed: the loader below stands in for the core's (nothing is ever opened from
// disk), and a few annotator names are registered in-process. Modules not built into the library are stood
// in for by a probe that opens every "models" entry its section names.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "api/devod_api_c.h"
#include "quorvex.h"
#include "quorvex_annotator.h"
#include "utils/annotator.h"
#include "utils/module_base.h"

extern "C" const quorvex_plugin_t* quorvex_plugin_load(const char*, const char*) { return nullptr; }

namespace {

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "0"; }
void* open(void*, const char* config) { return config ? &g_instance : nullptr; }
int32_t process(void*, qvon_t*, qvon_t** response) {
  *response = nullptr;
  return 0;
}
void close(void*) {}
const quorvex_annotator_ops_t kOps = {"{}", "{}", "{}", open, nullptr, process, nullptr, close};
const quorvex_plugin_t kPlugins[] = {
    {"drovak", QUORVEX_PLUGIN_ANNOTATOR, version, version, install, uninstall, &kOps},
    {"tovar", QUORVEX_PLUGIN_ANNOTATOR, version, version, install, uninstall, &kOps},
    {"pelmora", QUORVEX_PLUGIN_ANNOTATOR, version, version, install, uninstall, &kOps},
};

class Probe : public Quorvex::Diviz::ModuleBase {
 public:
  explicit Probe(const char* name) : name_(name) {}
  int init(const qvon_item_ref& config) override {
    open_named(config, config["modules"][name_]);
    return 0;
  }

 private:
  void open_named(const qvon_item_ref& config, const qvon_item_ref& item) {
    if (qvon_get_string(item.item)) {
      Quorvex::Diviz::Annotator a = Quorvex::Diviz::open_model_annotator(config["models"][item.StringValue().c_str()]);
      (void)a;
      return;
    }
    for (const qvon_item_ref& child : item) open_named(config, child);
  }
  const char* name_;
};

const char* const kNames[] = {"detect_track", "face_quality", "liveness", "face_feature", "body_feature",
                              "face_filters", "selector",     "face_attribute", "classifier", "matcher",
                              "action",       "body_landmark", "carplate", "segmentor", "counter", "temperature"};

template <int I>
Quorvex::Diviz::ModuleBase* make() {
  return new Probe(kNames[I]);
}

template <int... I>
void register_probes(std::integer_sequence<int, I...>) {
  auto& registry = Quorvex::Diviz::ModuleRegistry::Instance();
  ((registry.Has(kNames[I]) ? void() : registry.Register(kNames[I], &make<I>)), ...);
}

bool set_up() {
  quorvex_init("devod-config-fuzz");
  quorvex_log_set_callback(nullptr, nullptr);
  for (const quorvex_plugin_t& p : kPlugins) quorvex_plugin_setup_builtin(&p, "");
  register_probes(std::make_integer_sequence<int, 16>());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  devod_handle_t handle = nullptr;
  if (devod_handle_create(text.c_str(), 0, nullptr, &handle) == 0) devod_handle_release(handle);
  const char* names[] = {"detect_track", "matcher"};
  handle = nullptr;
  if (devod_handle_create(text.c_str(), 2, names, &handle) == 0) devod_handle_release(handle);
  return 0;
}
