// Keeps the k best (score, slot) pairs of a stream: higher score first, the lower slot on equal scores.
#ifndef QUORVEX_DB_TOP_K_H
#define QUORVEX_DB_TOP_K_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Quorvex {
namespace DB {

struct Hit {
  float score;
  uint32_t slot;
};

inline bool Better(const Hit& a, const Hit& b) { return a.score > b.score || (a.score == b.score && a.slot < b.slot); }

class TopK {
 public:
  explicit TopK(uint32_t k) : k_(k) { heap_.reserve(k); }

  // The heap's front is the worst kept pair; most candidates of a long scan fail this one comparison.
  void Offer(float score, uint32_t slot) {
    const Hit h{score, slot};
    if (heap_.size() < k_) {
      heap_.push_back(h);
      std::push_heap(heap_.begin(), heap_.end(), Better);
    } else if (k_ > 0 && Better(h, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), Better);
      heap_.back() = h;
      std::push_heap(heap_.begin(), heap_.end(), Better);
    }
  }

  // Best first; the collector is empty afterwards.
  std::vector<Hit> Take() {
    std::sort_heap(heap_.begin(), heap_.end(), Better);
    return std::move(heap_);
  }

 private:
  uint32_t k_;
  std::vector<Hit> heap_;
};

}  // namespace DB
}  // namespace Quorvex

#endif
