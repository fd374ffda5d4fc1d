#include "int8_topk.h"

#include <algorithm>
#include <utility>

namespace vistra {

namespace {

using Entry = std::pair<int32_t, int32_t>;  // raw score, index

// "a ranks before b".
inline bool better(const Entry& a, const Entry& b) {
  return a.first != b.first ? a.first > b.first : a.second < b.second;
}

// Features per tile: a tile is scanned by every query while it sits in the cache.
constexpr int32_t kTile = 256;

// Widened to 16 bits so the compiler turns the loop into multiply-add instructions.
inline int32_t dot_kernel(const int8_t* a, const int8_t* b, int32_t dimension) {
  int32_t sum = 0;
  for (int32_t i = 0; i < dimension; ++i) sum += int16_t(a[i]) * int16_t(b[i]);
  return sum;
}

__attribute__((target_clones("avx2", "default"))) void scores_of_tile(const int8_t* query, const int8_t* tile,
                                                                       int32_t count, int32_t dimension,
                                                                       int32_t* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = dot_kernel(query, tile + size_t(i) * size_t(dimension), dimension);
}

// With `better` as the heap's "less", the front is the worst kept entry.
void offer(std::vector<Entry>& heap, size_t k, const Entry& e) {
  if (heap.size() < k) {
    heap.push_back(e);
    std::push_heap(heap.begin(), heap.end(), better);
  } else if (better(e, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), better);
    heap.back() = e;
    std::push_heap(heap.begin(), heap.end(), better);
  }
}

}  // namespace

int32_t int8_dot(const int8_t* a, const int8_t* b, int32_t dimension) { return dot_kernel(a, b, dimension); }

void int8_topk(const int8_t* queries, int32_t query_count, int32_t dimension, const std::vector<Int8Range>& ranges,
               int32_t k, int32_t* indexes, int32_t* raw_scores) {
  std::vector<std::vector<Entry>> heaps(static_cast<size_t>(query_count));
  for (auto& h : heaps) h.reserve(size_t(k));
  std::vector<int32_t> scores(kTile);
  for (const Int8Range& r : ranges) {
    for (int32_t start = 0; start < r.count; start += kTile) {
      const int32_t n = std::min(kTile, r.count - start);
      const int8_t* tile = r.data + size_t(start) * size_t(dimension);
      for (int32_t q = 0; q < query_count; ++q) {
        scores_of_tile(queries + size_t(q) * size_t(dimension), tile, n, dimension, scores.data());
        std::vector<Entry>& heap = heaps[size_t(q)];
        // Most features lose against a full heap: test the threshold before building the entry.
        for (int32_t i = 0; i < n; ++i)
          if (heap.size() < size_t(k) || scores[size_t(i)] >= heap.front().first)
            offer(heap, size_t(k), {scores[size_t(i)], r.first + start + i});
      }
    }
  }
  for (int32_t q = 0; q < query_count; ++q) {
    std::vector<Entry>& heap = heaps[size_t(q)];
    std::sort_heap(heap.begin(), heap.end(), better);
    for (size_t j = 0; j < heap.size(); ++j) {
      indexes[size_t(q) * size_t(k) + j] = heap[j].second;
      raw_scores[size_t(q) * size_t(k) + j] = heap[j].first;
    }
  }
}

}  // namespace vistra
