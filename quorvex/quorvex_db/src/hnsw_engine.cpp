#include "hnsw_engine.h"

#include <hnswlib/hnswlib.h>

#include <algorithm>
#include <cmath>

namespace Quorvex {
namespace DB {
namespace {

constexpr float kInt8Scale = 127.0f;
constexpr uint64_t kFirstCapacity = 1024;

// 1 - the dot product of two 8-bit vectors, scaled back to unit range.
float Int8InnerProductDistance(const void* a, const void* b, const void* param) {
  const size_t n = *static_cast<const size_t*>(param);
  const int8_t* x = static_cast<const int8_t*>(a);
  const int8_t* y = static_cast<const int8_t*>(b);
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<int32_t>(x[i]) * y[i];
  return 1.0f - static_cast<float>(sum) / (kInt8Scale * kInt8Scale);
}

class Int8InnerProductSpace : public hnswlib::SpaceInterface<float> {
 public:
  explicit Int8InnerProductSpace(size_t dimension) : dimension_(dimension) {}
  size_t get_data_size() override { return dimension_; }
  hnswlib::DISTFUNC<float> get_dist_func() override { return Int8InnerProductDistance; }
  void* get_dist_func_param() override { return &dimension_; }

 private:
  size_t dimension_;
};

}  // namespace

HnswEngine::HnswEngine(const HnswSettings& settings, uint32_t dimension)
    : dimension_(dimension), int8_(settings.use_int8), max_elements_(settings.max_elements) {
  if (int8_) {
    space_ = std::make_unique<Int8InnerProductSpace>(dimension);
    scratch_.resize(dimension);
  } else {
    space_ = std::make_unique<hnswlib::InnerProductSpace>(dimension);
  }
  // The graph allocates per-element tables for its whole capacity up front, so it starts small and grows.
  capacity_ = static_cast<size_t>(std::min<uint64_t>(settings.max_elements, kFirstCapacity));
  graph_ = std::make_unique<hnswlib::HierarchicalNSW<float>>(space_.get(), capacity_, settings.M,
                                                             settings.ef_construction);
  graph_->setEf(settings.ef);
}

HnswEngine::~HnswEngine() = default;

const void* HnswEngine::Encode(const float* unit) const {
  if (!int8_) return unit;
  for (uint32_t i = 0; i < dimension_; ++i) {
    const float q = std::nearbyint(unit[i] * kInt8Scale);
    scratch_[i] = static_cast<int8_t>(q > kInt8Scale ? kInt8Scale : q < -kInt8Scale ? -kInt8Scale : q);
  }
  return scratch_.data();
}

void HnswEngine::Put(uint32_t slot, const float* unit) {
  // Slots are dense and every one ever used is in the graph, so a slot at the end is a new element.
  if (slot >= graph_->cur_element_count && graph_->cur_element_count == capacity_ && capacity_ < max_elements_) {
    capacity_ = static_cast<size_t>(std::min<uint64_t>(max_elements_, 2 * static_cast<uint64_t>(capacity_)));
    graph_->resizeIndex(capacity_);
  }
  graph_->addPoint(Encode(unit), slot);
}

void HnswEngine::Erase(uint32_t slot) { graph_->markDelete(slot); }

std::vector<Hit> HnswEngine::Search(const float* unit_query, uint32_t k) const {
  auto found = graph_->searchKnn(Encode(unit_query), k);
  std::vector<Hit> hits(found.size());
  // The queue gives the farthest first.
  for (size_t i = hits.size(); i-- > 0; found.pop())
    hits[i] = Hit{1.0f - found.top().first, static_cast<uint32_t>(found.top().second)};
  return hits;
}


}  // namespace DB
}  // namespace Quorvex
