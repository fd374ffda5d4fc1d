// The caller's JSON configuration: model texts under 22 known keys, the tracker's "param" object kept as
// process-wide defaults, and the pipeline configuration built from them.
#ifndef VISTRA_CONFIG_H
#define VISTRA_CONFIG_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vistra {

using TextMap = std::map<std::string, std::string>;
using ListMap = std::map<std::string, std::vector<std::string>>;

struct FilterBlock {
  int32_t max_face_num;
  int32_t min_face_size;
  int32_t max_face_size;
  int32_t min_body_size;
  int32_t max_body_size;
  int32_t max_body_num;
  int32_t hot_left, hot_top, hot_right, hot_bottom;
};

struct TrackerDefaults {
  FilterBlock filter;
  int32_t drop_len;
  int32_t track_period;
};

int parse_config_strings(const char* json, TextMap* out);
int parse_config_lists(const char* json, ListMap* out);
// 0 when a plug-in of that name is registered or loads now, else -1.
int ensure_plugin_loaded(const char* name);

// Applies the text's "param" object to the process-wide defaults; validated on a copy and committed only
// when every value is acceptable. 0 or -1.
int apply_tracker_param(const char* json);
// A snapshot of the process-wide defaults.
TrackerDefaults tracker_defaults();

// Writer of the pipeline configurations the facade builds.
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The first text under a key, or null.
const std::string* first_text(const ListMap& lists, const char* key);
// "plugin_path", the prefix of every plug-in file name; "" when absent.
std::string plugin_prefix(const ListMap& lists);
// Opens the model entry `name` and writes "plugin", "plugin_lib" (prefix + plugin + ".qvp"), "signature": ""
// when asked, "model" and "max_batch_size"; the caller adds what else it needs and closes the object.
void begin_model_entry(JsonWriter& w, const std::string& name, const char* plugin, const std::string& prefix,
                       const std::string& model, int max_batch_size, bool signature = true);
// The back-end members of a model entry, written inside the open entry: "extra_cfg" from "platform" ("nxr"
// or "ocl") with "algorithms", and loading the "backend" plug-in. 0; -1 for an unknown platform; -4 when the
// back-end plug-in cannot be loaded.
int write_backend_section(const ListMap& lists, JsonWriter& w);
// 0 with a new NUL-terminated copy of the buffer (free with free()), or -1.
int copy_text(const rapidjson::StringBuffer& text, char** out);

// 0 with a new NUL-terminated text (free with free()), or -1.
int build_tracker_config(const ListMap& lists, int32_t period, int32_t drop_len, char** out);

// A whole model entry with "signature": "" and the back-end members (write_backend_section, whose code it
// returns).
int write_model_entry(JsonWriter& w, const ListMap& lists, const std::string& name, const char* plugin,
                      const std::string& prefix, const std::string& model, int max_batch_size);

// {"modules": {...}, "models": {...}}: `modules(w)` writes the members of the first object, `models(w)` those
// of the second and gives 0 or its failure code, which is returned (then `out` is unchanged).
template <class Modules, class Models>
int write_pipeline_config(Modules&& modules, Models&& models, std::string* out) {
  rapidjson::StringBuffer text;
  JsonWriter w(text);
  w.StartObject();
  w.Key("modules");
  w.StartObject();
  modules(w);
  w.EndObject();
  w.Key("models");
  w.StartObject();
  if (const int rc = models(w)) return rc;
  w.EndObject();
  w.EndObject();
  out->assign(text.GetString(), text.GetSize());
  return 0;
}

}  // namespace vistra

#endif
