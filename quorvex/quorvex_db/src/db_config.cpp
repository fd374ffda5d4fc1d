/*
 * Turns a JSON text into a checked DbConfig. ParseDbConfig fills a local copy through the Read
 * helpers and writes it to the caller only after the last check, so a failed parse leaves *out as
 * it was. The helpers for single values return true and keep the default when a member is absent,
 * and set reason and return false when it is wrong, which lets calls be chained with && and stop
 * at the first bad value.
 */
#include "db_config.h"

#include <rapidjson/document.h>

#include <cmath>

namespace Quorvex {
namespace DB {
namespace {

using rapidjson::Value;

// A missing member keeps the default; a present one must be an unsigned integer within [lo, hi].
bool ReadUint(const Value& obj, const char* key, uint64_t lo, uint64_t hi, uint64_t* out, std::string* reason) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsUint64() || it->value.GetUint64() < lo || it->value.GetUint64() > hi) {
    *reason = std::string("\"") + key + "\" must be an integer from " + std::to_string(lo) + " to " +
              std::to_string(hi);
    return false;
  }
  *out = it->value.GetUint64();
  return true;
}

bool ReadUint32(const Value& obj, const char* key, uint32_t lo, uint32_t hi, uint32_t* out, std::string* reason) {
  // Starting from the current value means an absent key writes the same number back. Since hi fits
  // in 32 bits, the narrowing below loses nothing.
  uint64_t v = *out;
  if (!ReadUint(obj, key, lo, hi, &v, reason)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ReadBool(const Value& obj, const char* key, bool* out, std::string* reason) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsBool()) {
    *reason = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  *out = it->value.GetBool();
  return true;
}

bool ReadNumber(const Value& obj, const char* key, double* out, std::string* reason) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  // Integers pass IsNumber too, so 1 and 1.0 read the same.
  if (!it->value.IsNumber() || !std::isfinite(it->value.GetDouble())) {
    *reason = std::string("\"") + key + "\" must be a number";
    return false;
  }
  *out = it->value.GetDouble();
  return true;
}

bool ReadEngine(const Value& root, DbConfig* cfg, std::string* reason) {
  auto it = root.FindMember("search_engine");
  if (it == root.MemberEnd() || !it->value.IsObject()) {
    *reason = "\"search_engine\" is required and must be an object";
    return false;
  }
  const Value& engines = it->value;
  const bool brute = engines.HasMember("brute_force");
  const bool hnsw = engines.HasMember("hnsw");
  // Equal flags mean both engines or neither, so this one test refuses an empty object as well as
  // one naming the two.
  if (brute == hnsw) {
    *reason = "\"search_engine\" must name one engine: \"brute_force\" or \"hnsw\"";
    return false;
  }
  if (brute) {
    if (!engines["brute_force"].IsObject()) {
      *reason = "\"brute_force\" must be an object";
      return false;
    }
    cfg->engine = DbConfig::Engine::kBruteForce;
    return true;
  }
  const Value& h = engines["hnsw"];
  // max_elements is demanded here because ReadUint would let it pass as absent and leave its
  // default of 0, a capacity below the range it accepts.
  if (!h.IsObject() || !h.HasMember("max_elements")) {
    *reason = "\"hnsw\" must be an object with \"max_elements\"";
    return false;
  }
  cfg->engine = DbConfig::Engine::kHnsw;
  HnswSettings& s = cfg->hnsw;
  // The graph addresses its elements with 32-bit numbers; M below 2 gives no usable level distribution.
  return ReadUint(h, "max_elements", 1, UINT32_MAX, &s.max_elements, reason) &&
         ReadUint32(h, "M", 2, 1024, &s.M, reason) &&
         ReadUint32(h, "ef_construction", 1, 1u << 20, &s.ef_construction, reason) &&
         ReadUint32(h, "ef", 1, 1u << 20, &s.ef, reason) && ReadBool(h, "use_int8", &s.use_int8, reason);
}

bool ReadCriterion(const Value& root, DbConfig* cfg, std::string* reason) {
  auto it = root.FindMember("criterion");
  if (it == root.MemberEnd()) return true;
  const Value& c = it->value;
  // A member count of 1 rules out naming both criteria as well as a stray key beside either.
  if (!c.IsObject() || c.MemberCount() != 1 || !(c.HasMember("cosine") || c.HasMember("refine"))) {
    *reason = "\"criterion\" must be {\"cosine\": ...} or {\"refine\": {...}}";
    return false;
  }
  // The value given for cosine is not examined; refine_num stays 0.
  if (c.HasMember("cosine")) return true;
  const Value& r = c["refine"];
  if (!r.IsObject()) {
    *reason = "\"refine\" must be an object";
    return false;
  }
  // Set before the read, so an empty refine object means 100, while a given refine_num must lie
  // from 10 to 500.
  cfg->refine_num = 100;
  return ReadUint32(r, "refine_num", 10, 500, &cfg->refine_num, reason);
}

}  // namespace

int ParseDbConfig(const char* text, DbConfig* out, std::string* reason) {
  if (!out || !reason) return -1;
  if (!text) {
    *reason = "no configuration text";
    return -1;
  }
  rapidjson::Document doc;
  doc.Parse(text);
  if (doc.HasParseError() || !doc.IsObject()) {
    *reason = "the configuration is not a JSON object";
    return -1;
  }
  DbConfig cfg;
  if (!ReadEngine(doc, &cfg, reason) || !ReadCriterion(doc, &cfg, reason)) return -1;
  auto name = doc.FindMember("db_name");
  if (name != doc.MemberEnd()) {
    if (!name->value.IsString()) {
      *reason = "\"db_name\" must be a text";
      return -1;
    }
    // The length is passed because a JSON string may contain an escaped NUL; a plain C-string copy
    // would stop there and hide it from the check below.
    cfg.db_name.assign(name->value.GetString(), name->value.GetStringLength());
    if (cfg.db_name.find('\0') != std::string::npos) {
      *reason = "\"db_name\" holds a NUL character";
      return -1;
    }
  }
  if (!ReadBool(doc, "use_template_update", &cfg.use_template_update, reason) ||
      !ReadNumber(doc, "update_threshold", &cfg.update_threshold, reason) ||
      !ReadNumber(doc, "update_weight", &cfg.update_weight, reason))
    return -1;
  // UpdateTemplate uses the weight w and 1 - w as the two shares of a blend, so neither may be
  // negative.
  if (cfg.update_weight < 0.0 || cfg.update_weight > 1.0) {
    *reason = "\"update_weight\" must lie from 0 to 1";
    return -1;
  }
  *out = cfg;
  return 0;
}

}  // namespace DB
}  // namespace Quorvex
