#include "int8_topk.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VISTRA_TOPK_X86 1
#endif

namespace vistra {

namespace {

using Entry = std::pair<int32_t, int32_t>;  // raw score, index

// "a ranks before b".
inline bool better(const Entry& a, const Entry& b) {
  return a.first != b.first ? a.first > b.first : a.second < b.second;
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

// One bounded heap per query. The strict order makes the kept set independent of the order of the offers, so
// every kernel below may visit the features in its own order.
class Heaps {
 public:
  Heaps(int32_t query_count, int32_t k) : heaps_(size_t(query_count)), k_(size_t(k)) {
    for (auto& h : heaps_) h.reserve(k_);
  }
  // Scores below this cannot enter the heap of query q.
  int32_t bar(int32_t q) const {
    const std::vector<Entry>& h = heaps_[size_t(q)];
    return h.size() < k_ ? INT_MIN : h.front().first;
  }
  // Most features lose against a full heap: test the bar before building the entry.
  void offer_score(int32_t q, int32_t score, int32_t index) {
    if (score >= bar(q)) offer(heaps_[size_t(q)], k_, {score, index});
  }
  void write(int32_t* indexes, int32_t* raw_scores) {
    for (size_t q = 0; q < heaps_.size(); ++q) {
      std::vector<Entry>& heap = heaps_[q];
      std::sort_heap(heap.begin(), heap.end(), better);
      for (size_t j = 0; j < heap.size(); ++j) {
        indexes[q * k_ + j] = heap[j].second;
        raw_scores[q * k_ + j] = heap[j].first;
      }
    }
  }

 private:
  std::vector<std::vector<Entry>> heaps_;
  size_t k_;
};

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

// Features per tile: a tile is scanned by every query while it sits in the cache.
constexpr int32_t kTile = 256;

void topk_portable(const int8_t* queries, int32_t query_count, int32_t dimension,
                   const std::vector<Int8Range>& ranges, Heaps& heaps) {
  std::vector<int32_t> scores(kTile);
  for (const Int8Range& r : ranges) {
    for (int32_t start = 0; start < r.count; start += kTile) {
      const int32_t n = std::min(kTile, r.count - start);
      const int8_t* tile = r.data + size_t(start) * size_t(dimension);
      for (int32_t q = 0; q < query_count; ++q) {
        scores_of_tile(queries + size_t(q) * size_t(dimension), tile, n, dimension, scores.data());
        for (int32_t i = 0; i < n; ++i) heaps.offer_score(q, scores[size_t(i)], r.first + start + i);
      }
    }
  }
}

#ifdef VISTRA_TOPK_X86

// 512-bit form. A tile of features is repacked so that each vector holds the same four bytes of 16 features;
// a query's four bytes are broadcast against it, and vpdpbusd adds the four products into each feature's lane,
// so a lane ends the dimension holding that feature's score with no horizontal sums. vpdpbusd multiplies
// unsigned by signed bytes: the features are stored with +128 (the sign bit flipped), which adds
// 128 * sum(query) to every score of a query; that is subtracted exactly afterwards. The non-saturating form
// keeps every partial sum exact in 32 bits.

#define VISTRA_TOPK_AVX512 __attribute__((target("avx512f,avx512vnni")))

constexpr int32_t kLanes = 16;
constexpr int32_t kMaxQueries = 8;        // queries per register block
constexpr int32_t kGroupQuantum = 8;      // tiles hold a multiple of this many lane groups
constexpr int32_t kTileBytes = 32 * 1024;  // packed tile size aimed at the first-level cache

int32_t packed_tile_features(int32_t dimension) {
  const int32_t quantum = kLanes * kGroupQuantum;
  return std::max(quantum, kTileBytes / dimension / quantum * quantum);
}

// Lane groups [0, groups) of the tile starting at `tile` with `count` real features; missing features are
// zero. Group g, column c (bytes 4c..4c+3) sits at packed + (g * columns + c) * 64.
VISTRA_TOPK_AVX512 void pack_tile_512(const int8_t* tile, int32_t count, int32_t dimension, int32_t groups,
                                      uint8_t* packed) {
  const int32_t columns = dimension / 4;
  const __m512i offsets =
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(dimension));
  const __m512i bias = _mm512_set1_epi8(char(0x80));
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t real = std::max(0, std::min(kLanes, count - g * kLanes));
    const __mmask16 present = __mmask16((1u << real) - 1u);
    const int8_t* base = tile + size_t(g) * kLanes * size_t(dimension);
    uint8_t* out = packed + size_t(g) * size_t(columns) * 64;
    for (int32_t c = 0; c < columns; ++c) {
      // Masked-off lanes are not read, so the rows past the end of the range are never touched.
      const __m512i v = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), present, offsets, base + 4 * c, 1);
      _mm512_store_si512(out + size_t(c) * 64, _mm512_xor_si512(v, bias));
    }
  }
}

// Scores of R queries against G lane groups, offered to the heaps of those queries.
template <int R, int G>
VISTRA_TOPK_AVX512 inline void block_512(const uint8_t* packed, int32_t columns, const int8_t* queries,
                                         int32_t dimension, int32_t q0, const int32_t* bias_of_query,
                                         int32_t group0, int32_t count, int32_t first_index, Heaps& heaps) {
  __m512i acc[R][G];
  for (int r = 0; r < R; ++r)
    for (int g = 0; g < G; ++g) acc[r][g] = _mm512_setzero_si512();
  const size_t group_bytes = size_t(columns) * 64;
  const uint8_t* f0 = packed + size_t(group0) * group_bytes;
  const int8_t* q = queries + size_t(q0) * size_t(dimension);
  for (int32_t c = 0; c < columns; ++c) {
    __m512i f[G];
    for (int g = 0; g < G; ++g) f[g] = _mm512_load_si512(f0 + size_t(g) * group_bytes + size_t(c) * 64);
    for (int r = 0; r < R; ++r) {
      int32_t four;
      memcpy(&four, q + size_t(r) * size_t(dimension) + 4 * size_t(c), 4);
      const __m512i b = _mm512_set1_epi32(four);
      for (int g = 0; g < G; ++g) acc[r][g] = _mm512_dpbusd_epi32(acc[r][g], f[g], b);
    }
  }
  for (int g = 0; g < G; ++g) {
    const int32_t lane0 = (group0 + g) * kLanes;
    const int32_t real = std::max(0, std::min(kLanes, count - lane0));
    const __mmask16 present = __mmask16((1u << real) - 1u);
    for (int r = 0; r < R; ++r) {
      const __m512i score = _mm512_sub_epi32(acc[r][g], _mm512_set1_epi32(bias_of_query[q0 + r]));
      __mmask16 pass = _mm512_mask_cmpge_epi32_mask(present, score, _mm512_set1_epi32(heaps.bar(q0 + r)));
      if (!pass) continue;
      alignas(64) int32_t s[kLanes];
      _mm512_store_si512(s, score);
      for (; pass; pass = __mmask16(pass & (pass - 1))) {
        const int lane = __builtin_ctz(pass);
        heaps.offer_score(q0 + r, s[lane], first_index + lane0 + lane);
      }
    }
  }
}

template <int R, int G>
VISTRA_TOPK_AVX512 void queries_512(const uint8_t* packed, int32_t columns, int32_t groups, const int8_t* queries,
                                    int32_t dimension, int32_t q0, const int32_t* bias_of_query, int32_t count,
                                    int32_t first_index, Heaps& heaps) {
  static_assert(kGroupQuantum % G == 0, "the tile's groups split into whole blocks");
  for (int32_t g = 0; g < groups; g += G)
    block_512<R, G>(packed, columns, queries, dimension, q0, bias_of_query, g, count, first_index, heaps);
}

VISTRA_TOPK_AVX512 void topk_512(const int8_t* queries, int32_t query_count, int32_t dimension,
                                 const std::vector<Int8Range>& ranges, Heaps& heaps) {
  const int32_t columns = dimension / 4;
  // 128 * sum(query): what the +128 on the features adds to each score of that query.
  std::vector<int32_t> bias_of_query(static_cast<size_t>(query_count));
  for (int32_t q = 0; q < query_count; ++q) {
    int32_t sum = 0;
    for (int32_t i = 0; i < dimension; ++i) sum += queries[size_t(q) * size_t(dimension) + size_t(i)];
    bias_of_query[size_t(q)] = 128 * sum;
  }
  const int32_t tile = packed_tile_features(dimension);
  uint8_t* packed = static_cast<uint8_t*>(aligned_alloc(64, size_t(tile) * size_t(dimension)));
  if (!packed) throw std::bad_alloc();
  for (const Int8Range& r : ranges) {
    for (int32_t start = 0; start < r.count; start += tile) {
      const int32_t n = std::min(tile, r.count - start);
      const int32_t groups = (n + kLanes * kGroupQuantum - 1) / (kLanes * kGroupQuantum) * kGroupQuantum;
      pack_tile_512(r.data + size_t(start) * size_t(dimension), n, dimension, groups, packed);
      const int32_t first = r.first + start;
      const int32_t* bq = bias_of_query.data();
      for (int32_t q0 = 0; q0 < query_count; q0 += kMaxQueries) {
        // Fewer queries left: more lane groups per block keep enough independent sums in flight.
        switch (std::min(kMaxQueries, query_count - q0)) {
          case 1: queries_512<1, 8>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          case 2: queries_512<2, 8>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          case 3: queries_512<3, 4>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          case 4: queries_512<4, 4>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          case 5: queries_512<5, 2>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          case 6: queries_512<6, 2>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          case 7: queries_512<7, 2>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
          default: queries_512<8, 2>(packed, columns, groups, queries, dimension, q0, bq, n, first, heaps); break;
        }
      }
    }
  }
  free(packed);
}

#endif  // VISTRA_TOPK_X86

}  // namespace

bool int8_kernel_available(Int8Kernel kernel) {
  switch (kernel) {
    case Int8Kernel::automatic:
    case Int8Kernel::portable:
      return true;
    case Int8Kernel::avx512_vnni:
#ifdef VISTRA_TOPK_X86
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni");
#else
      return false;
#endif
  }
  return false;
}

int32_t int8_dot(const int8_t* a, const int8_t* b, int32_t dimension) { return dot_kernel(a, b, dimension); }

void int8_topk(const int8_t* queries, int32_t query_count, int32_t dimension, const std::vector<Int8Range>& ranges,
               int32_t k, int32_t* indexes, int32_t* raw_scores, Int8Kernel kernel) {
  if (kernel == Int8Kernel::automatic || !int8_kernel_available(kernel)) {
    static const Int8Kernel best =
        int8_kernel_available(Int8Kernel::avx512_vnni) ? Int8Kernel::avx512_vnni : Int8Kernel::portable;
    kernel = best;
  }
  Heaps heaps(query_count, k);
  switch (kernel) {
#ifdef VISTRA_TOPK_X86
    case Int8Kernel::avx512_vnni:
      topk_512(queries, query_count, dimension, ranges, heaps);
      break;
#endif
    default:
      topk_portable(queries, query_count, dimension, ranges, heaps);
      break;
  }
  heaps.write(indexes, raw_scores);
}

}  // namespace vistra
