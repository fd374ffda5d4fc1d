/*
 * Turns the facade's JSON configuration into maps and writes pipeline configuration texts from
 * them. Parsing accepts a fixed set of keys and skips "param", which `apply_tracker_param` reads
 * separately into process-wide tracker defaults guarded by a mutex. The writers add model entries
 * in steps: one call opens an entry, the back-end section may add to it, and the entry is then
 * closed.
 */
#include "config.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "quorvex_plugin.h"

namespace vistra {
namespace {

// Keys are matched exactly, including case; any other key except "param" makes the whole text
// invalid, so a new option must be added here.
const char* const kKeys[] = {"drovak",     "tovar",          "pelmora",         "matcher",      "aligner",
                             "headpose",   "blur",           "attribute",       "classifier",   "face_feature",
                             "body_feature", "liveness",     "live2i",          "live3d",       "tessor",
                             "textdetection", "textrecognition", "plugin_path", "backend",      "platform",
                             "algorithms", "vehi_quality"};

bool known_key(const char* key) {
  for (const char* k : kKeys)
    if (strcmp(k, key) == 0) return true;
  return false;
}

// Guards `g_defaults`, which is read and written under this lock.
std::mutex g_defaults_mutex;
TrackerDefaults g_defaults = {{8, 75, 500, 0, 10000, 100, 0, 0, 0, 0}, 32, 7};

// Members are stored as they are read, so a failure may leave earlier ones in `out`. `emplace`
// keeps the first of duplicate keys.
template <class Map, class Take>
int parse_members(const char* json, Map* out, Take take) {
  if (!json || !out) return -1;
  rapidjson::Document doc;
  doc.Parse(json);
  if (doc.HasParseError() || !doc.IsObject()) return -1;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    const char* key = it->name.GetString();
    if (strcmp(key, "param") == 0) continue;
    typename Map::mapped_type value;
    if (!take(it->value, &value)) return -1;
    if (!known_key(key)) return -1;
    out->emplace(key, std::move(value));
  }
  return 0;
}

using Writer = JsonWriter;

// Leaves the entry open, so the caller must still add the back-end section and call `EndObject`.
void model_entry(Writer& w, const std::string& name, const char* plugin, const std::string& prefix,
                 const std::string& model, const char* resize_key) {
  begin_model_entry(w, name, plugin, prefix, model, 1);
  if (resize_key) {
    w.Key(resize_key);
    w.Bool(true);
  }
}

}  // namespace

// The pointer refers into `lists` and is valid only while that map is unchanged. A missing key and
// an empty list both give null.
const std::string* first_text(const ListMap& lists, const char* key) {
  auto it = lists.find(key);
  return it == lists.end() || it->second.empty() ? nullptr : &it->second.front();
}

std::string plugin_prefix(const ListMap& lists) {
  const std::string* path = first_text(lists, "plugin_path");
  return path ? *path : std::string();
}

void begin_model_entry(JsonWriter& w, const std::string& name, const char* plugin, const std::string& prefix,
                       const std::string& model, int max_batch_size, bool signature) {
  w.Key(name.c_str());
  w.StartObject();
  w.Key("plugin");
  w.String(plugin);
  w.Key("plugin_lib");
  // The parts are joined without a separator, so the prefix must bring its own: "lib/" and "tovar"
  // give "lib/tovar.qvp", while "lib" would give "libtovar.qvp".
  w.String((prefix + plugin + ".qvp").c_str());
  if (signature) {
    w.Key("signature");
    w.String("");
  }
  w.Key("model");
  w.String(model.c_str());
  w.Key("max_batch_size");
  w.Int(max_batch_size);
}

// Must be called inside an open model entry. "extra_cfg" needs both platform and algorithms, and
// only the first algorithms string is used. An unknown platform gives -1, a back-end that does not
// load -4.
int write_backend_section(const ListMap& lists, JsonWriter& w) {
  const std::string* platform = first_text(lists, "platform");
  const std::string* algorithms = first_text(lists, "algorithms");
  if (platform && algorithms) {
    const char* backend = nullptr;
    if (*platform == "ocl") backend = "quorvex_nxr_ocl";
    else if (*platform == "nxr") backend = "quorvex_nxr";
    else return -1;
    w.Key("extra_cfg");
    w.StartObject();
    w.Key(backend);
    w.StartObject();
    w.Key("algorithms");
    w.String(algorithms->c_str());
    w.EndObject();
    w.EndObject();
  }
  const std::string* backend = first_text(lists, "backend");
  if (backend && ensure_plugin_loaded(backend->c_str()) != 0) return -4;
  return 0;
}

int copy_text(const rapidjson::StringBuffer& text, char** out) {
  if (!out) return -1;
  // `GetSize` leaves out the terminator that `GetString` provides, hence the extra byte. The copy
  // comes from `malloc`, so the receiver frees it with `free`.
  char* copy = static_cast<char*>(malloc(text.GetSize() + 1));
  if (!copy) return -1;
  memcpy(copy, text.GetString(), text.GetSize() + 1);
  *out = copy;
  return 0;
}

int parse_config_strings(const char* json, TextMap* out) {
  return parse_members(json, out, [](const rapidjson::Value& v, std::string* text) {
    if (v.IsString()) *text = v.GetString();
    else if (v.IsArray() && !v.Empty() && v[0].IsString()) *text = v[0].GetString();
    else return false;
    return true;
  });
}

int parse_config_lists(const char* json, ListMap* out) {
  return parse_members(json, out, [](const rapidjson::Value& v, std::vector<std::string>* list) {
    if (v.IsString()) {
      list->push_back(v.GetString());
      return true;
    }
    if (!v.IsArray() || v.Empty()) return false;
    for (const auto& e : v.GetArray()) {
      if (!e.IsString()) return false;
      list->push_back(e.GetString());
    }
    return true;
  });
}

// Can be called repeatedly, as happens with one back-end section per model: a plug-in already
// present is not loaded again.
int ensure_plugin_loaded(const char* name) {
  if (!name) return -1;
  if (quorvex_plugin_exist(name)) return 0;
  return quorvex_plugin_load(name, "") ? 0 : -1;
}

int apply_tracker_param(const char* json) {
  rapidjson::Document doc;
  doc.Parse(json);
  if (doc.HasParseError() || !doc.IsObject()) return -1;
  auto param = doc.FindMember("param");
  if (param == doc.MemberEnd()) return 0;
  if (!param->value.IsObject()) return -1;
  // Held from the read to the final store, so two concurrent calls cannot overwrite each other's
  // changes.
  std::lock_guard<std::mutex> lock(g_defaults_mutex);
  // Changes go into a copy that is stored only once everything has passed, so a refused text
  // leaves the defaults as they were.
  TrackerDefaults next = g_defaults;
  struct Slot {
    const char* key;
    int32_t* field;
  } slots[] = {{"max_face_num", &next.filter.max_face_num},   {"max_body_num", &next.filter.max_body_num},
               {"max_face_size", &next.filter.max_face_size}, {"min_face_size", &next.filter.min_face_size},
               {"max_body_size", &next.filter.max_body_size}, {"min_body_size", &next.filter.min_body_size},
               {"drop_len", &next.drop_len},                  {"track_period", &next.track_period}};
  for (const Slot& s : slots) {
    auto m = param->value.FindMember(s.key);
    // An absent key keeps its current value, and keys outside the table are ignored.
    if (m == param->value.MemberEnd()) continue;
    if (!m->value.IsInt()) return -1;  // fractions, texts and values beyond 32 bits are refused
    *s.field = m->value.GetInt();
  }
  const FilterBlock& f = next.filter;
  // The merged values are checked, not just the new ones: a `min_face_size` sent alone must still
  // be below the stored `max_face_size`.
  if (next.track_period < 1 || next.drop_len < 1 || f.max_face_num < 1 || f.max_body_num < 1 ||
      f.min_face_size >= f.max_face_size || f.min_body_size >= f.max_body_size || f.min_body_size < 0 ||
      f.min_face_size < 0)
    return -1;
  g_defaults = next;
  return 0;
}

// Returns a copy taken under the lock, so a caller's set stays consistent while another thread
// changes the defaults.
TrackerDefaults tracker_defaults() {
  std::lock_guard<std::mutex> lock(g_defaults_mutex);
  return g_defaults;
}

int build_tracker_config(const ListMap& lists, int32_t period, int32_t drop_len, char** out) {
  if (!out) return -1;
  const std::string prefix = plugin_prefix(lists);
  // "drovak" wins when both detectors are configured; with neither there is no text to build.
  const char* kind = lists.count("drovak") ? "drovak" : lists.count("tovar") ? "tovar" : nullptr;
  if (!kind) return -1;
  const std::vector<std::string>& detectors = lists.at(kind);
  const std::string* sot = first_text(lists, "pelmora");
  const std::string* matcher = first_text(lists, "matcher");

  rapidjson::StringBuffer text;
  Writer w(text);
  w.StartObject();
  w.Key("modules");
  w.StartObject();
  w.Key("detect_track");
  w.StartObject();
  w.Key("detect");
  w.StartArray();
  // Two "drovak" models are listed as "drovak0" and "drovak1"; the entries under "models" are
  // named by the same rule and must stay in step.
  for (size_t i = 0; i < detectors.size(); ++i) w.String((kind + std::to_string(i)).c_str());
  w.EndArray();
  // Without a "pelmora" model both tracker sections are left out, and `period` and `drop_len` have
  // no effect.
  if (sot) {
    w.Key("sot_tracker");
    w.StartObject();
    w.Key("period");
    w.Int(period);
    w.Key("depatch");
    w.StartArray();
    w.StartObject();
    w.Key("quorvex_id");
    w.Int(37017);
    w.Key("module");
    w.String("face_pelmora");
    w.EndObject();
    w.EndArray();
    w.EndObject();
    w.Key("mot_tracker");
    w.StartObject();
    w.Key("drop_len");
    w.Int(drop_len);
    w.EndObject();
  }
  w.EndObject();
  if (matcher) {
    w.Key("matcher");
    w.StartObject();
    w.Key("module");
    w.String("match_model");
    w.EndObject();
  }
  w.EndObject();
  w.Key("models");
  w.StartObject();
  const bool drovak = strcmp(kind, "drovak") == 0;
  for (size_t i = 0; i < detectors.size(); ++i) {
    model_entry(w, kind + std::to_string(i), kind, prefix, detectors[i],
                drovak ? "write_without_resize" : "is_write_without_resize");
    // Returning midway leaves the JSON unfinished, but it exists only in the local buffer and
    // `out` is not touched.
    if (write_backend_section(lists, w) != 0) return -1;
    w.EndObject();
  }
  if (sot) {
    // This name and "match_model" below are the ones the modules section refers to.
    model_entry(w, "face_pelmora", "pelmora", prefix, *sot, nullptr);
    if (write_backend_section(lists, w) != 0) return -1;
    w.EndObject();
  }
  if (matcher) {
    model_entry(w, "match_model", "matcher", prefix, *matcher, nullptr);
    if (write_backend_section(lists, w) != 0) return -1;
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
  return copy_text(text, out);
}

int write_model_entry(JsonWriter& w, const ListMap& lists, const std::string& name, const char* plugin,
                      const std::string& prefix, const std::string& model, int max_batch_size) {
  begin_model_entry(w, name, plugin, prefix, model, max_batch_size);
  const int rc = write_backend_section(lists, w);
  // The entry is closed even after a failed back-end section, so the writer's nesting stays
  // balanced while the code goes back to the caller.
  w.EndObject();
  return rc;
}

}  // namespace vistra
