// Approximate search on an hnswlib graph with inner-product distance over unit vectors, the vectors kept as
// floats or as signed 8-bit values (round(v * 127)). Store slots are the graph's labels; a deleted slot is marked
// in the graph and comes back to life when the store reuses it.
#ifndef QUORVEX_DB_HNSW_ENGINE_H
#define QUORVEX_DB_HNSW_ENGINE_H

#include <memory>

#include "search_engine.h"

namespace hnswlib {
template <typename T>
class SpaceInterface;
template <typename T>
class HierarchicalNSW;
}  // namespace hnswlib

namespace Quorvex {
namespace DB {

class HnswEngine : public SearchEngine {
 public:
  HnswEngine(const HnswSettings& settings, uint32_t dimension);
  ~HnswEngine() override;
  void Put(uint32_t slot, const float* unit) override;
  void Erase(uint32_t slot) override;
  std::vector<Hit> Search(const float* unit_query, uint32_t k) const override;
  bool exact() const override { return false; }

 private:
  // The vector in the graph's own element form (floats, or 8-bit values in scratch_).
  const void* Encode(const float* unit) const;

  uint32_t dimension_;
  bool int8_;
  uint64_t max_elements_;
  size_t capacity_ = 0;
  std::unique_ptr<hnswlib::SpaceInterface<float>> space_;
  std::unique_ptr<hnswlib::HierarchicalNSW<float>> graph_;
  mutable std::vector<int8_t> scratch_;
};

}  // namespace DB
}  // namespace Quorvex

#endif
