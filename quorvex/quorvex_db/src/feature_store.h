// The stored features as they were given: id, version and values per slot, with the id index. Slots of deleted
// features are reused, so slot numbers stay below the largest number of features ever held at once.
#ifndef QUORVEX_DB_FEATURE_STORE_H
#define QUORVEX_DB_FEATURE_STORE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "top_k.h"

namespace Quorvex {
namespace DB {

class FeatureStore {
 public:
  // Empty, with no dimension yet.
  void Clear();

  uint32_t dimension() const { return dimension_; }
  void set_dimension(uint32_t d) { dimension_ = d; }
  uint32_t count() const { return static_cast<uint32_t>(index_.size()); }
  // One past the highest slot in use or free.
  uint32_t slot_end() const { return static_cast<uint32_t>(live_.size()); }

  bool Find(const std::string& id, uint32_t* slot) const;
  // The id must be new; returns its slot.
  uint32_t Insert(const std::string& id, const float* values, uint32_t version);
  void Set(uint32_t slot, const float* values, uint32_t version);
  void Erase(uint32_t slot);

  bool live(uint32_t slot) const { return live_[slot] != 0; }
  const std::string& id(uint32_t slot) const { return ids_[slot]; }
  const float* values(uint32_t slot) const { return values_.data() + static_cast<size_t>(slot) * dimension_; }
  uint32_t version(uint32_t slot) const { return versions_[slot]; }

  // Cosine similarity of a unit-length query with the stored feature.
  float Similarity(const float* unit_query, uint32_t slot) const;
  // The exact k best live slots.
  std::vector<Hit> Scan(const float* unit_query, uint32_t k) const;

 private:
  uint32_t dimension_ = 0;
  std::unordered_map<std::string, uint32_t> index_;
  std::vector<std::string> ids_;
  std::vector<float> values_;
  std::vector<float> inverse_lengths_;
  std::vector<uint32_t> versions_;
  std::vector<uint8_t> live_;
  std::vector<uint32_t> free_;
};

}  // namespace DB
}  // namespace Quorvex

#endif
