/*
 * Keeps features in parallel arrays indexed by slot, with a hash map from id to slot. Erase marks
 * a slot dead and puts it on free_, its numbers left in place; Insert reuses such slots before it
 * grows the arrays. The dimension must be set before the first Insert, as it is the stride of
 * values_.
 */
#include "feature_store.h"

#include <cmath>
#include <cstring>

#include "vector_ops.h"

namespace Quorvex {
namespace DB {

void FeatureStore::Clear() { *this = FeatureStore(); }

bool FeatureStore::Find(const std::string& id, uint32_t* slot) const {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  *slot = it->second;
  return true;
}

uint32_t FeatureStore::Insert(const std::string& id, const float* values, uint32_t version) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    ids_[slot] = id;
    live_[slot] = 1;
  } else {
    slot = slot_end();
    ids_.push_back(id);
    live_.push_back(1);
    versions_.push_back(0);
    inverse_lengths_.push_back(0.0f);
    values_.resize(values_.size() + dimension_);
  }
  index_.emplace(id, slot);
  Set(slot, values, version);
  return slot;
}

void FeatureStore::Set(uint32_t slot, const float* values, uint32_t version) {
  std::memcpy(values_.data() + static_cast<size_t>(slot) * dimension_, values, dimension_ * sizeof(float));
  versions_[slot] = version;
  const double sq = SquaredLength(values, dimension_);
  // Kept so that Similarity needs no square root: values (3, 4) give 0.2, and the unit query (0.6,
  // 0.8) scores 5 * 0.2 = 1.
  inverse_lengths_[slot] = sq > 0.0 ? static_cast<float>(1.0 / std::sqrt(sq)) : 0.0f;
}

void FeatureStore::Erase(uint32_t slot) {
  // Goes first, since the id cleared below is the key.
  index_.erase(ids_[slot]);
  ids_[slot].clear();
  ids_[slot].shrink_to_fit();
  live_[slot] = 0;
  free_.push_back(slot);
}

float FeatureStore::Similarity(const float* unit_query, uint32_t slot) const {
  return Dot(unit_query, values(slot), dimension_) * inverse_lengths_[slot];
}

std::vector<Hit> FeatureStore::Scan(const float* unit_query, uint32_t k) const {
  TopK best(k);
  for (uint32_t s = 0; s < slot_end(); ++s)
    if (live_[s]) best.Offer(Similarity(unit_query, s), s);
  return best.Take();
}

}  // namespace DB
}  // namespace Quorvex
