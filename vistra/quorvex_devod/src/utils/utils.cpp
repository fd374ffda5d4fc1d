/*
 * Turns configuration text into a map of initialised modules; `config` is the JSON text itself,
 * not a path. The text is parsed and checked against the schema first, then the names from the
 * caller's list or from the document go one at a time through create_and_init. The first nonzero
 * status ends the run.
 */
#include "utils.h"

#include <set>

#include "config_schema.h"
#include "devod_log.h"
#include "qvon_schema.h"

namespace Quorvex {
namespace Diviz {

namespace {

// The accepted names are the keys under properties.modules.properties of the schema, so a module
// missing there cannot be requested by name.
std::set<std::string> schema_module_names(const Qvon::Value& schema) {
  std::set<std::string> names;
  for (const qvon_item_ref& m : schema.Ref()["properties"]["modules"]["properties"]) names.insert(m.KeyString());
  return names;
}

// Creates the module `name` (stored under its map key) and initialises it.
int create_and_init(const std::string& requested, bool identity, const Qvon::Value& doc, module_map* map) {
  // The mapped name is also the map key: with `identity`, "selector" is stored and must be looked
  // up as "identity_selector". A name requested twice replaces the earlier module under its key.
  const std::string module_name = (identity && requested == "selector") ? "identity_selector" : requested;
  std::shared_ptr<ModuleBase> module(ModuleRegistry::Instance().Create(module_name));
  // A name nothing is registered under is refused rather than an empty module kept.
  DEVOD_CHECK(module, -1);
  (*map)[module_name] = module;
  const int status = map->at(module_name)->init(doc.Ref());
  if (status != 0) DEVOD_LOG_FAILED("module_map.at(module_name)->init(doc.Ref())", status);
  return status;
}

}  // namespace

int init_from_filename(const std::string& config, int module_count, const char* const* module_names,
                       bool identity, Qvon::Value& doc, std::unique_ptr<module_map>* modules) {
  Qvon::Value parsed = qvon_parse_string(config);
  // The caller's previous document moves into `parsed` and is deleted when this function returns,
  // also when parsing failed.
  doc.swap(parsed);
  DEVOD_CHECK(doc.IsValid(), kDevodInvalid);

  Qvon::Value k_config_schema(qvon_schema_build(k_config_schema_text));
  DEVOD_CHECK(k_config_schema.IsValid(), QUORVEX_E_FAIL);
  const std::set<std::string> known = schema_module_names(k_config_schema);
  const int validated = qvon_schema_validate(k_config_schema.c_qvon(), doc.c_qvon());
  if (validated != 0) {
    DEVOD_LOG_FAILED("qvon_schema_validate(k_config_schema.c_qvon(), doc.c_qvon())", validated);
    return validated;
  }

  modules->reset(new module_map());
  module_map* map = modules->get();
  if (module_count >= 1 && module_names) {
    for (int i = 0; i < module_count; ++i) {
      const char* name = module_names[i];
      // Null is tested first because the lookup would build a std::string from it. The name is
      // checked as requested, before "selector" is mapped.
      if (!name || !known.count(name)) {
        DEVOD_LOG(QUORVEX_LOG_ERROR, "\xA1\xAE%s\xA1\xAF not found!\n", name ? name : "(null)");
        return -1;
      }
      const int status = create_and_init(name, identity, doc, map);
      if (status != 0) return status;
    }
    return 0;
  }
  // Names from the document are not compared with `known`; an unregistered one is refused in
  // create_and_init. Without members the loop does nothing and the result is 0 with an empty map.
  for (const qvon_item_ref& member : doc.Ref()["modules"]) {
    const int status = create_and_init(member.KeyString(), identity, doc, map);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
