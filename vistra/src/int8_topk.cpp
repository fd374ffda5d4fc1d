#include "int8_topk.h"

#include <algorithm>
#include <utility>

namespace vistra {

int32_t int8_dot(const int8_t* a, const int8_t* b, int32_t dimension) {
  int32_t sum = 0;
  for (int32_t i = 0; i < dimension; ++i) sum += int32_t(a[i]) * int32_t(b[i]);
  return sum;
}

namespace {

using Entry = std::pair<int32_t, int32_t>;  // raw score, index

// "a ranks before b".
inline bool better(const Entry& a, const Entry& b) {
  return a.first != b.first ? a.first > b.first : a.second < b.second;
}

}  // namespace

void int8_topk(const int8_t* queries, int32_t query_count, int32_t dimension, const std::vector<Int8Range>& ranges,
               int32_t k, int32_t* indexes, int32_t* raw_scores) {
  std::vector<Entry> heap;
  heap.reserve(size_t(k));
  for (int32_t q = 0; q < query_count; ++q) {
    const int8_t* query = queries + size_t(q) * size_t(dimension);
    heap.clear();
    // With `better` as the heap's "less", the front is the worst kept entry.
    for (const Int8Range& r : ranges) {
      for (int32_t i = 0; i < r.count; ++i) {
        Entry e{int8_dot(query, r.data + size_t(i) * size_t(dimension), dimension), r.first + i};
        if (heap.size() < size_t(k)) {
          heap.push_back(e);
          std::push_heap(heap.begin(), heap.end(), better);
        } else if (better(e, heap.front())) {
          std::pop_heap(heap.begin(), heap.end(), better);
          heap.back() = e;
          std::push_heap(heap.begin(), heap.end(), better);
        }
      }
    }
    std::sort_heap(heap.begin(), heap.end(), better);
    for (size_t j = 0; j < heap.size(); ++j) {
      indexes[size_t(q) * size_t(k) + j] = heap[j].second;
      raw_scores[size_t(q) * size_t(k) + j] = heap[j].first;
    }
  }
}

}  // namespace vistra
