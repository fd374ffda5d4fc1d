/*
 * Carries out the database calls over two holders of the same features: a FeatureStore with the
 * values that Get and Save use, and a SearchEngine with unit-length copies. The store hands out
 * the slot numbers and the engine is addressed by them, so a change has to reach both. Init comes
 * first; until it succeeds, calls that need the database return kFeatureDBNotInitialized and
 * GetCount gives 0. The calls that change features check their arguments, then do the work that
 * can throw inside Guarded, ordered so that a failure leaves store and engine in agreement.
 */
#include "quorvex_db/feature_db.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "db_config.h"
#include "db_file.h"
#include "feature_store.h"
#include "quorvex_log.h"
#include "search_engine.h"
#include "vector_ops.h"

#define DB_LOG(level, ...) QUORVEX_LOGF(level, "quorvex_db", __VA_ARGS__)

namespace Quorvex {
namespace DB {

// Everything one Init builds, kept together so that it can be prepared aside and swapped in by one
// pointer move. The engine is null exactly while the store's dimension is 0; Add, Clear and
// FillEngine keep it so.
struct FeatureDB::State {
  DbConfig config;
  FeatureStore store;
  std::unique_ptr<SearchEngine> engine;  // made with the dimension, by the first feature or the loaded file

  // With at most UINT32_MAX features the highest slot is UINT32_MAX - 1, which keeps slots and
  // rows clear of the brute force engine's kNoRow mark.
  uint64_t limit() const {
    return config.engine == DbConfig::Engine::kHnsw ? config.hnsw.max_elements : UINT32_MAX;
  }

  // The engine of a loaded store.
  void FillEngine() {
    const uint32_t d = store.dimension();
    if (d == 0) return;
    engine = MakeSearchEngine(config, d);
    std::vector<float> unit(d);
    for (uint32_t slot = 0; slot < store.slot_end(); ++slot) {
      if (!store.live(slot)) continue;
      ToUnit(store.values(slot), d, unit.data());
      engine->Put(slot, unit.data());
    }
  }
};

namespace {

// The feature's values when it is usable here: data, a positive dimension, finite values, not all zero.
const float* Usable(const Feature& feature, uint32_t* dimension) {
  // The returned pointer is the feature's own data, not a copy, and *dimension is written only on
  // success.
  const quorvex_feature_t* f = feature.Raw();
  if (!f || !f->data || f->dimension < 1) return nullptr;
  const uint32_t d = static_cast<uint32_t>(f->dimension);
  if (!AllFinite(f->data, d) || SquaredLength(f->data, d) == 0.0) return nullptr;
  *dimension = d;
  return f->data;
}

// Engines throw on exhausted memory or a broken graph; every public call turns that into a code.
template <typename F>
int Guarded(const char* what, F&& body) {
  // The return statements of a lambda must agree in type, hence the casts to int in the bodies
  // passed here.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    DB_LOG(QUORVEX_LOG_ERROR, "[%s] out of memory\n", what);
  } catch (const std::exception& e) {
    DB_LOG(QUORVEX_LOG_ERROR, "[%s] %s\n", what, e.what());
  }
  return kFeatureDBInternalError;
}

}  // namespace

FeatureDB::FeatureDB() = default;
FeatureDB::~FeatureDB() = default;


int FeatureDB::Init(const char* config) {
  return Guarded("Init", [&] {
    // All steps work on fresh, so an Init that fails leaves the earlier database in use.
    auto fresh = std::make_unique<State>();
    std::string reason;
    if (ParseDbConfig(config, &fresh->config, &reason) != 0) {
      DB_LOG(QUORVEX_LOG_ERROR, "[Init] invalid configuration: %s\n", reason.c_str());
      return static_cast<int>(kFeatureDBInvalidArgument);
    }
    const std::string& path = fresh->config.db_name;
    if (!path.empty()) {
      switch (ReadDbFile(path, &fresh->store)) {
        case FileRead::kLoaded:
        // A missing file is no error: the database starts empty and the first Save creates it.
        case FileRead::kMissing:
          break;
        case FileRead::kUnreadable:
          DB_LOG(QUORVEX_LOG_ERROR, "[Init] cannot read %s\n", path.c_str());
          return static_cast<int>(kFeatureDBIoError);
        case FileRead::kCorrupt:
          DB_LOG(QUORVEX_LOG_ERROR, "[Init] %s is damaged or not a feature database\n", path.c_str());
          return static_cast<int>(kFeatureDBCorruptFile);
      }
    }
    // The file may have been saved under a larger limit; refusing it here avoids building an
    // engine that cannot hold it all.
    if (fresh->store.count() > fresh->limit()) {
      DB_LOG(QUORVEX_LOG_ERROR, "[Init] %s holds %u features, more than max_elements\n", path.c_str(),
             fresh->store.count());
      return static_cast<int>(kFeatureDBFull);
    }
    fresh->FillEngine();
    state_ = std::move(fresh);
    return static_cast<int>(kFeatureDBOk);
  });
}

int FeatureDB::Add(const Feature& feature, const std::string& id) {
  if (!state_) return kFeatureDBNotInitialized;
  State& s = *state_;
  uint32_t d = 0;
  const float* values = Usable(feature, &d);
  // A store dimension of 0 means none is set, so the first feature may bring any; later ones must
  // match. The id bound comes from the file's 32-bit length field.
  if (!values || id.size() > UINT32_MAX || (s.store.dimension() != 0 && d != s.store.dimension()))
    return kFeatureDBInvalidArgument;
  uint32_t slot;
  // Tested before the limit, so a known id is reported as existing even when the database is full.
  if (s.store.Find(id, &slot)) return kFeatureDBExists;
  if (s.store.count() >= s.limit()) return kFeatureDBFull;
  return Guarded("Add", [&] {
    std::vector<float> unit(d);
    ToUnit(values, d, unit.data());
    if (!s.engine) {
      // The dimension is set only once the engine exists, so a throw here leaves both unset for
      // the next Add. It must precede Insert, which sizes the new slot by it.
      s.engine = MakeSearchEngine(s.config, d);
      s.store.set_dimension(d);
    }
    slot = s.store.Insert(id, values, feature.Raw()->version);
    try {
      s.engine->Put(slot, unit.data());
    } catch (...) {
      // Without this the id would be found in the store while the engine had no vector for it.
      s.store.Erase(slot);
      throw;
    }
    return static_cast<int>(kFeatureDBOk);
  });
}

int FeatureDB::Replace(const Feature& feature, const std::string& id) {
  if (!state_) return kFeatureDBNotInitialized;
  State& s = *state_;
  uint32_t d = 0;
  const float* values = Usable(feature, &d);
  if (!values) return kFeatureDBInvalidArgument;
  uint32_t slot;
  if (!s.store.Find(id, &slot)) return kFeatureDBNotFound;
  // Comes after the lookup, so an unknown id gives not found even if the dimension differs too.
  if (d != s.store.dimension()) return kFeatureDBInvalidArgument;
  return Guarded("Replace", [&] {
    std::vector<float> unit(d);
    ToUnit(values, d, unit.data());
    // The engine may throw, whereas Set only copies into room the slot already has; in this order
    // a failed Put leaves the stored values as they were.
    s.engine->Put(slot, unit.data());
    s.store.Set(slot, values, feature.Raw()->version);
    return static_cast<int>(kFeatureDBOk);
  });
}

int FeatureDB::Delete(const std::string& id) {
  if (!state_) return kFeatureDBNotInitialized;
  State& s = *state_;
  uint32_t slot;
  if (!s.store.Find(id, &slot)) return kFeatureDBNotFound;
  return Guarded("Delete", [&] {
    // The store must come second: its Erase drops the id and frees the slot for reuse, which may
    // happen only once the engine has let go of it.
    s.engine->Erase(slot);
    s.store.Erase(slot);
    return static_cast<int>(kFeatureDBOk);
  });
}

int FeatureDB::Clear() {
  if (!state_) return kFeatureDBNotInitialized;
  // The engine is bound to one dimension, so it goes along with the store's, and the next Add may
  // bring another. The configuration stays, and the file is untouched until Save.
  state_->engine.reset();
  state_->store.Clear();
  return kFeatureDBOk;
}

int FeatureDB::Save() {
  if (!state_) return kFeatureDBNotInitialized;
  const std::string& path = state_->config.db_name;
  if (path.empty()) {
    DB_LOG(QUORVEX_LOG_ERROR, "[Save] no \"db_name\" was configured\n");
    return kFeatureDBInvalidArgument;
  }
  return Guarded("Save", [&] {
    if (WriteDbFile(path, state_->store)) return static_cast<int>(kFeatureDBOk);
    DB_LOG(QUORVEX_LOG_ERROR, "[Save] cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return static_cast<int>(kFeatureDBIoError);
  });
}

int FeatureDB::Get(const std::string& id, Feature* out) const {
  if (!state_) return kFeatureDBNotInitialized;
  if (!out) return kFeatureDBInvalidArgument;
  const FeatureStore& store = state_->store;
  uint32_t slot;
  if (!store.Find(id, &slot)) return kFeatureDBNotFound;
  quorvex_feature_t* f = quorvex_feature_alloc(static_cast<int32_t>(store.dimension()));
  if (!f) return kFeatureDBInternalError;
  f->version = store.version(slot);
  std::memcpy(f->data, store.values(slot), store.dimension() * sizeof(float));
  *out = Feature(f);
  return kFeatureDBOk;
}

uint32_t FeatureDB::GetCount() const { return state_ ? state_->store.count() : 0; }

int FeatureDB::Search(const Feature& query, int topK, vector<std::string>* ids, float* scores) const {
  if (!state_) return kFeatureDBNotInitialized;
  const State& s = *state_;
  uint32_t d = 0;
  const float* values = Usable(query, &d);
  // topK is checked while still signed; cast to uint32_t, -1 would become 4294967295.
  if (!values || topK < 1 || !ids || !scores || (s.store.dimension() != 0 && d != s.store.dimension()))
    return kFeatureDBInvalidArgument;
  return Guarded("Search", [&] {
    ids->clear();
    const uint32_t n = std::min(static_cast<uint32_t>(topK), s.store.count());
    // Must come before any use of the engine, which is null until a feature sets the dimension.
    // ids is then empty and scores is not written.
    if (n == 0) return static_cast<int>(kFeatureDBOk);
    std::vector<float> unit(d);
    ToUnit(values, d, unit.data());
    // An approximate engine is asked for more than is wanted: with n = 5 and refine_num = 100 it
    // proposes 100, which are rescored below and cut to 5. With refine_num 0 it proposes just n.
    const uint32_t proposals = s.engine->exact() ? n : std::max(n, s.config.refine_num);
    std::vector<Hit> hits = s.engine->Search(unit.data(), proposals);
    if (!s.engine->exact()) {
      // Approximate proposals are ranked by their exact similarity; a graph that cannot reach n live features
      // (many deletions) is made up for by an exact scan.
      if (hits.size() < n) {
        hits = s.store.Scan(unit.data(), n);
      } else {
        TopK best(n);
        for (const Hit& h : hits) best.Offer(s.store.Similarity(unit.data(), h.slot), h.slot);
        hits = best.Take();
      }
    }
    // scores needs room for n floats, the smaller of topK and the number of stored features.
    for (uint32_t i = 0; i < n; ++i) {
      ids->push_back(s.store.id(hits[i].slot));
      scores[i] = hits[i].score;
    }
    return static_cast<int>(kFeatureDBOk);
  });
}

int FeatureDB::UpdateTemplate(const Feature& feature, const std::string& id, const remap_score_t* remap) {
  if (!state_) return kFeatureDBNotInitialized;
  State& s = *state_;
  // With updates switched off the call succeeds without looking at the feature or the id.
  if (!s.config.use_template_update) return kFeatureDBOk;
  uint32_t d = 0;
  const float* values = Usable(feature, &d);
  if (!values || d != s.store.dimension()) return kFeatureDBInvalidArgument;
  uint32_t slot;
  if (!s.store.Find(id, &slot)) return kFeatureDBNotFound;
  return Guarded("UpdateTemplate", [&] {
    std::vector<float> probe(d), stored(d);
    ToUnit(values, d, probe.data());
    // The stored values may have any length, so they are scaled first; otherwise a long template
    // would outweigh its share in the blend.
    ToUnit(s.store.values(slot), d, stored.data());
    float score = s.store.Similarity(probe.data(), slot);
    // With a remap, update_threshold is compared on the mapped scale instead of with the plain
    // cosine.
    if (remap && remap->src_points.count > 0) {
      float mapped;
      if (ScoreNormalize(*remap, score, &mapped) != 0) return static_cast<int>(kFeatureDBInvalidArgument);
      score = mapped;
    }
    if (score < s.config.update_threshold) return static_cast<int>(kFeatureDBOk);
    const float w = static_cast<float>(s.config.update_weight);
    // A weight of 1 replaces the template by the probe. With 0.5, stored (1, 0) and probe (0, 1)
    // give (0.5, 0.5), which ToUnit brings to about (0.707, 0.707).
    for (uint32_t i = 0; i < d; ++i) probe[i] = (1.0f - w) * stored[i] + w * probe[i];
    // Opposite vectors blended half and half cancel out; the template stays as it was.
    if (!ToUnit(probe.data(), d, stored.data())) return static_cast<int>(kFeatureDBOk);
    // stored now holds the unit-length blend, and it goes to both engine and store; the version
    // stays that of the old template.
    s.engine->Put(slot, stored.data());
    s.store.Set(slot, stored.data(), s.store.version(slot));
    return static_cast<int>(kFeatureDBOk);
  });
}

int FeatureDB::FeatureNormalize(const Feature& feature) { return FeatureNormalize(feature.Raw()); }

int FeatureDB::FeatureNormalize(quorvex_feature_t* feature) {
  if (!feature || !feature->data || feature->dimension < 1) return -1;
  const uint32_t d = static_cast<uint32_t>(feature->dimension);
  if (!AllFinite(feature->data, d)) return -1;
  const double sq = SquaredLength(feature->data, d);
  // A squared length from 0.999 to 1.001 counts as unit, and the values are left bit for bit as
  // they are.
  if (std::fabs(sq - 1.0) <= 0.001) return 0;
  return ToUnit(feature->data, d, feature->data) ? 0 : -1;
}

// Maps a score along straight lines through the points (src[i], dst[i]), with src in ascending
// order; beyond the ends the end values hold. With src 0, 0.5, 1 and dst 0, 0.8, 1, a score of
// 0.25 gives 0 + 0.8 * 0.25 / 0.5 = 0.4.
int FeatureDB::ScoreNormalize(const remap_score_t& remap, float score, float* out) {
  const vector<float>& src = remap.src_points;
  const vector<float>& dst = remap.dst_points;
  // NaN is refused because it would fail both end tests below and come out as NaN.
  if (!out || src.count == 0 || src.count != dst.count || std::isnan(score)) return -1;
  const uint32_t last = src.count - 1;
  if (score <= src[0]) {
    *out = dst[0];
  } else if (score >= src[last]) {
    *out = dst[last];
  } else {
    uint32_t i = 0;
    while (score > src[i + 1]) ++i;  // src[i] < score <= src[i + 1], found before i reaches last
    const float span = src[i + 1] - src[i];
    *out = span > 0.0f ? dst[i] + (dst[i + 1] - dst[i]) * (score - src[i]) / span : dst[i + 1];
  }
  return 0;
}

int FeatureDB::ScoreNormalize(const remap_score_t* remap, float score, float* out) {
  return remap ? ScoreNormalize(*remap, score, out) : -1;
}

}  // namespace DB
}  // namespace Quorvex
