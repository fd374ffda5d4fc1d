#include "int8_topk.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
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

// Inlined into each body below, so that each is vectorised for its own instruction set.
__attribute__((always_inline)) inline void scores_loop(const int8_t* query, const int8_t* tile, int32_t count,
                                                       int32_t dimension, int32_t* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = dot_kernel(query, tile + size_t(i) * size_t(dimension), dimension);
}

void scores_of_tile_plain(const int8_t* query, const int8_t* tile, int32_t count, int32_t dimension, int32_t* out) {
  scores_loop(query, tile, count, dimension, out);
}

#ifdef VISTRA_TOPK_X86
// Chosen by a plain check at run time, not by an ifunc: an ifunc's resolver runs while the loader relocates the
// library, before an instrumented build's hooks can be called through the PLT.
__attribute__((target("avx2"))) void scores_of_tile_avx2(const int8_t* query, const int8_t* tile, int32_t count,
                                                         int32_t dimension, int32_t* out) {
  scores_loop(query, tile, count, dimension, out);
}
#endif

using ScoresOfTile = void (*)(const int8_t*, const int8_t*, int32_t, int32_t, int32_t*);

ScoresOfTile scores_of_tile() {
#ifdef VISTRA_TOPK_X86
  static const ScoresOfTile chosen = __builtin_cpu_supports("avx2") ? scores_of_tile_avx2 : scores_of_tile_plain;
  return chosen;
#else
  return scores_of_tile_plain;
#endif
}

// Features per tile: a tile is scanned by every query while it sits in the cache.
constexpr int32_t kTile = 256;

void topk_portable(const int8_t* queries, int32_t query_count, int32_t dimension,
                   const std::vector<Int8Range>& ranges, Heaps& heaps) {
  std::vector<int32_t> scores(kTile);
  const ScoresOfTile scores_of = scores_of_tile();
  for (const Int8Range& r : ranges) {
    for (int32_t start = 0; start < r.count; start += kTile) {
      const int32_t n = std::min(kTile, r.count - start);
      const int8_t* tile = r.data + size_t(start) * size_t(dimension);
      for (int32_t q = 0; q < query_count; ++q) {
        scores_of(queries + size_t(q) * size_t(dimension), tile, n, dimension, scores.data());
        for (int32_t i = 0; i < n; ++i) heaps.offer_score(q, scores[size_t(i)], r.first + start + i);
      }
    }
  }
}

#ifdef VISTRA_TOPK_X86

// The vector forms repack a tile of features so that one vector holds the same four bytes of the dimension of
// several features, one feature per 32-bit lane. The query's four bytes are broadcast against it, so each lane
// ends the dimension holding its feature's score, with no horizontal sums. A tile is packed once and scanned
// by every query while it sits in the cache; the scores are compared with the heaps' bars in the registers.

constexpr int32_t kTileBytes = 32 * 1024;  // packed tile size aimed at the first-level cache

// The lanes set in `pass`, scores of the features from index0 on, to the heap of query q.
inline void offer_lanes(Heaps& heaps, int32_t q, const int32_t* score, uint32_t pass, int32_t index0) {
  for (; pass; pass &= pass - 1) {
    const int lane = __builtin_ctz(pass);
    heaps.offer_score(q, score[lane], index0 + lane);
  }
}

// Lanes holding real features of lane group g when the tile holds `count` features.
inline uint32_t present_lanes(int32_t g, int32_t lanes, int32_t count) {
  const int32_t real = std::max(0, std::min(lanes, count - g * lanes));
  return (1u << real) - 1u;
}

struct PackedTile {
  const uint8_t* data;
  int32_t groups;  // lane groups packed, a multiple of the quantum
  int32_t count;   // real features
  int32_t first;   // global index of the first
};

// Blocks of `rows` queries, at most R, scanned with the lane groups per block Isa gives for that many: fewer
// queries take more groups, to keep enough independent sums in flight.
template <class Isa, int R>
void scan_rows(int32_t rows, const PackedTile& tile, const int8_t* queries, int32_t dimension, int32_t q0,
               const int32_t* per_query, Heaps& heaps) {
  if constexpr (R > 1) {
    if (rows < R) return scan_rows<Isa, R - 1>(rows, tile, queries, dimension, q0, per_query, heaps);
  }
  Isa::template scan<R, Isa::groups_for(R)>(tile, queries, dimension, q0, per_query, heaps);
}

// The tile loop of the vector forms. Isa gives kLanes, kGroupQuantum (a tile holds a multiple of this many lane
// groups), kPackedBytes (per feature byte), kMaxQueries, groups_for, and prepare (per-query data), pack and
// scan.
template <class Isa>
void topk_packed(const int8_t* queries, int32_t query_count, int32_t dimension,
                 const std::vector<Int8Range>& ranges, Heaps& heaps) {
  std::vector<int32_t> per_query = Isa::prepare(queries, query_count, dimension);
  const int32_t quantum = Isa::kLanes * Isa::kGroupQuantum;
  const int64_t fit = kTileBytes / (int64_t(dimension) * Isa::kPackedBytes) / quantum * quantum;
  const int32_t tile = std::max(quantum, int32_t(fit));
  const size_t bytes = size_t(tile) * size_t(dimension) * size_t(Isa::kPackedBytes);
  std::unique_ptr<uint8_t, decltype(&free)> packed(static_cast<uint8_t*>(aligned_alloc(64, bytes)), &free);
  if (!packed) throw std::bad_alloc();
  for (const Int8Range& r : ranges)
    for (int32_t start = 0; start < r.count; start += tile) {
      const int32_t n = std::min(tile, r.count - start);
      const int32_t groups = (n + quantum - 1) / quantum * Isa::kGroupQuantum;
      Isa::pack(r.data + size_t(start) * size_t(dimension), n, dimension, groups, packed.get());
      for (int32_t q0 = 0; q0 < query_count; q0 += Isa::kMaxQueries)
        scan_rows<Isa, Isa::kMaxQueries>(std::min(Isa::kMaxQueries, query_count - q0),
                                         {packed.get(), groups, n, r.first + start}, queries, dimension, q0,
                                         per_query.data(), heaps);
    }
}

// 512-bit form with vpdpbusd, which multiplies unsigned by signed bytes: the features are packed with +128
// (the sign bit flipped), which adds 128 * sum(query) to every score of a query; that is subtracted
// afterwards. The non-saturating form keeps every partial sum exact in 32 bits.
#define VISTRA_TOPK_AVX512 __attribute__((target("avx512f,avx512vnni")))

// Group g, column c (bytes 4c..4c+3 of 16 features) sits at packed + (g * columns + c) * 64. Each block of 16
// features by 16 columns is loaded as rows and transposed in the registers: 32-bit then 64-bit interleaves
// give 4 x 4 blocks in each 128-bit lane, two rounds of lane shuffles put the lanes in place.
// GCC 12's shuffle intrinsics start from a deliberately undefined vector, which it then reports as maybe
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTRA_TOPK_AVX512 void pack_512(const int8_t* tile, int32_t count, int32_t dimension, int32_t groups,
                                 uint8_t* packed) {
  const int32_t columns = dimension / 4;
  const __m512i bias = _mm512_set1_epi8(char(0x80));
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t real = std::max(0, std::min(16, count - g * 16));
    const int8_t* base = tile + size_t(g) * 16 * size_t(dimension);
    uint8_t* out = packed + size_t(g) * size_t(columns) * 64;
    for (int32_t m = 0; m < columns; m += 16) {
      // Rows past the end of the range are never read.
      __m512i v[16], t[16];
      for (int r = 0; r < 16; ++r)
        v[r] = r < real ? _mm512_loadu_si512(base + size_t(r) * size_t(dimension) + 4 * size_t(m))
                        : _mm512_setzero_si512();
      for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
      }
      // v[4i + j]: in lane L, column 4L + j of rows 4i..4i+3.
      for (int i = 0; i < 4; ++i) {
        v[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        v[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        v[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        v[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
      }
      for (int j = 0; j < 4; ++j) {
        const __m512i even_lo = _mm512_shuffle_i32x4(v[j], v[4 + j], 0x88);
        const __m512i odd_lo = _mm512_shuffle_i32x4(v[j], v[4 + j], 0xDD);
        const __m512i even_hi = _mm512_shuffle_i32x4(v[8 + j], v[12 + j], 0x88);
        const __m512i odd_hi = _mm512_shuffle_i32x4(v[8 + j], v[12 + j], 0xDD);
        t[j] = _mm512_shuffle_i32x4(even_lo, even_hi, 0x88);
        t[8 + j] = _mm512_shuffle_i32x4(even_lo, even_hi, 0xDD);
        t[4 + j] = _mm512_shuffle_i32x4(odd_lo, odd_hi, 0x88);
        t[12 + j] = _mm512_shuffle_i32x4(odd_lo, odd_hi, 0xDD);
      }
      for (int c = 0; c < 16; ++c) _mm512_store_si512(out + size_t(m + c) * 64, _mm512_xor_si512(t[c], bias));
    }
  }
}
#pragma GCC diagnostic pop

// acc += the four-byte dot products of unsigned u and signed s in each lane. Written in place: with the
// intrinsic GCC copies every accumulator through another register on each step and spills some.
VISTRA_TOPK_AVX512 inline __m512i dpbusd(__m512i acc, __m512i u, __m512i s) {
  asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(u), "v"(s));
  return acc;
}

// R queries against G lane groups at a time.
template <int R, int G>
VISTRA_TOPK_AVX512 void scan_512(const PackedTile& tile, const int8_t* queries, int32_t dimension, int32_t q0,
                                 const int32_t* bias_of_query, Heaps& heaps) {
  const int32_t columns = dimension / 4;
  const size_t group_bytes = size_t(columns) * 64;
  const int8_t* q = queries + size_t(q0) * size_t(dimension);
  for (int32_t g0 = 0; g0 < tile.groups; g0 += G) {
    __m512i acc[R * G];
    for (int i = 0; i < R * G; ++i) acc[i] = _mm512_setzero_si512();
    const uint8_t* f0 = tile.data + size_t(g0) * group_bytes;
    for (int32_t c = 0; c < columns; ++c) {
      __m512i f[G];
      for (int g = 0; g < G; ++g) f[g] = _mm512_load_si512(f0 + size_t(g) * group_bytes + size_t(c) * 64);
      for (int r = 0; r < R; ++r) {
        int32_t four;
        memcpy(&four, q + size_t(r) * size_t(dimension) + 4 * size_t(c), 4);
        const __m512i b = _mm512_set1_epi32(four);
        for (int g = 0; g < G; ++g) acc[r * G + g] = dpbusd(acc[r * G + g], f[g], b);
      }
    }
    for (int g = 0; g < G; ++g) {
      const __mmask16 present = __mmask16(present_lanes(g0 + g, 16, tile.count));
      for (int r = 0; r < R; ++r) {
        const __m512i score = _mm512_sub_epi32(acc[r * G + g], _mm512_set1_epi32(bias_of_query[q0 + r]));
        const __mmask16 pass = _mm512_mask_cmpge_epi32_mask(present, score, _mm512_set1_epi32(heaps.bar(q0 + r)));
        if (!pass) continue;
        alignas(64) int32_t s[16];
        _mm512_store_si512(s, score);
        offer_lanes(heaps, q0 + r, s, pass, tile.first + (g0 + g) * 16);
      }
    }
  }
}

struct Avx512Vnni {
  static constexpr int32_t kLanes = 16, kGroupQuantum = 8, kPackedBytes = 1, kMaxQueries = 8;
  // 128 * sum(query): what the +128 on the features adds to each score of that query.
  static std::vector<int32_t> prepare(const int8_t* queries, int32_t query_count, int32_t dimension) {
    std::vector<int32_t> bias(static_cast<size_t>(query_count));
    for (size_t q = 0; q < bias.size(); ++q) {
      int32_t sum = 0;
      for (int32_t i = 0; i < dimension; ++i) sum += queries[q * size_t(dimension) + size_t(i)];
      bias[q] = 128 * sum;
    }
    return bias;
  }
  static void pack(const int8_t* tile, int32_t count, int32_t dimension, int32_t groups, uint8_t* packed) {
    pack_512(tile, count, dimension, groups, packed);
  }
  static constexpr int groups_for(int rows) { return rows <= 2 ? 8 : rows <= 4 ? 4 : 2; }
  template <int R, int G>
  static void scan(const PackedTile& t, const int8_t* qs, int32_t d, int32_t q0, const int32_t* pq, Heaps& h) {
    scan_512<R, G>(t, qs, d, q0, pq, h);
  }
};

// 256-bit form with 16-bit multiply-add (vpmaddwd: exact, no saturation at these magnitudes). Each column of
// four bytes b0..b3 is packed as two vectors of 16-bit pairs, (b0, b2) and (b1, b3); the query's column is
// broadcast as the matching pairs (q0, q2) and (q1, q3).
#define VISTRA_TOPK_AVX2 __attribute__((target("avx2")))

// Group g (8 features), column c: the (b0, b2) vector at packed + (g * columns + c) * 64, (b1, b3) 32 after.
// Blocks of 8 features by 8 columns are transposed in the registers: three levels swap the 4 x 4, 2 x 2 and
// 1 x 1 blocks off the diagonal.
VISTRA_TOPK_AVX2 void pack_256(const int8_t* tile, int32_t count, int32_t dimension, int32_t groups,
                               uint8_t* packed) {
  const int32_t columns = dimension / 4;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t real = std::max(0, std::min(8, count - g * 8));
    const int8_t* base = tile + size_t(g) * 8 * size_t(dimension);
    uint8_t* out = packed + size_t(g) * size_t(columns) * 64;
    for (int32_t m = 0; m < columns; m += 8) {
      // Rows past the end of the range are never read.
      __m256i v[8];
      for (int r = 0; r < 8; ++r)
        v[r] = r < real ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + size_t(r) * size_t(dimension) +
                                                                              4 * size_t(m)))
                        : _mm256_setzero_si256();
      for (int i = 0; i < 4; ++i) {
        const __m256i x = v[i], y = v[i + 4];
        v[i] = _mm256_permute2x128_si256(x, y, 0x20);
        v[i + 4] = _mm256_permute2x128_si256(x, y, 0x31);
      }
      for (int i : {0, 1, 4, 5}) {
        const __m256i x = v[i], y = v[i + 2];
        v[i] = _mm256_unpacklo_epi64(x, y);
        v[i + 2] = _mm256_unpackhi_epi64(x, y);
      }
      for (int i : {0, 2, 4, 6}) {
        const __m256i x = v[i], y = v[i + 1];
        v[i] = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
        v[i + 1] = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
      }
      for (int j = 0; j < 8; ++j) {
        __m256i* o = reinterpret_cast<__m256i*>(out + size_t(m + j) * 64);
        _mm256_store_si256(o, _mm256_srai_epi16(_mm256_slli_epi16(v[j], 8), 8));
        _mm256_store_si256(o + 1, _mm256_srai_epi16(v[j], 8));
      }
    }
  }
}

template <int R, int G>
VISTRA_TOPK_AVX2 void scan_256(const PackedTile& tile, const int8_t*, int32_t dimension, int32_t q0,
                               const int32_t* pairs, Heaps& heaps) {
  const int32_t columns = dimension / 4;
  const size_t group_bytes = size_t(columns) * 64;
  const int32_t* qp = pairs + size_t(q0) * size_t(columns) * 2;
  for (int32_t g0 = 0; g0 < tile.groups; g0 += G) {
    __m256i acc[R][G];
    for (int r = 0; r < R; ++r)
      for (int g = 0; g < G; ++g) acc[r][g] = _mm256_setzero_si256();
    const uint8_t* f0 = tile.data + size_t(g0) * group_bytes;
    for (int32_t c = 0; c < columns; ++c) {
      __m256i even[G], odd[G];
      for (int g = 0; g < G; ++g) {
        const uint8_t* p = f0 + size_t(g) * group_bytes + size_t(c) * 64;
        even[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
        odd[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
      }
      for (int r = 0; r < R; ++r) {
        const int32_t* pr = qp + (size_t(r) * size_t(columns) + size_t(c)) * 2;
        const __m256i be = _mm256_set1_epi32(pr[0]), bo = _mm256_set1_epi32(pr[1]);
        for (int g = 0; g < G; ++g)
          acc[r][g] = _mm256_add_epi32(
              acc[r][g], _mm256_add_epi32(_mm256_madd_epi16(even[g], be), _mm256_madd_epi16(odd[g], bo)));
      }
    }
    for (int g = 0; g < G; ++g) {
      const uint32_t present = present_lanes(g0 + g, 8, tile.count);
      for (int r = 0; r < R; ++r) {
        const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(heaps.bar(q0 + r)), acc[r][g]);
        const uint32_t pass = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(below))) & present;
        if (!pass) continue;
        alignas(32) int32_t s[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(s), acc[r][g]);
        offer_lanes(heaps, q0 + r, s, pass, tile.first + (g0 + g) * 8);
      }
    }
  }
}

struct Avx2 {
  static constexpr int32_t kLanes = 8, kGroupQuantum = 4, kPackedBytes = 2, kMaxQueries = 4;
  // Per query and column: the 16-bit pairs (q0, q2) and (q1, q3).
  static std::vector<int32_t> prepare(const int8_t* queries, int32_t query_count, int32_t dimension) {
    std::vector<int32_t> pairs(size_t(query_count) * size_t(dimension) / 2);
    auto pair = [](int8_t lo, int8_t hi) { return int32_t(uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16); };
    for (size_t i = 0; i < pairs.size() / 2; ++i) {
      const int8_t* b = queries + 4 * i;
      pairs[2 * i] = pair(b[0], b[2]);
      pairs[2 * i + 1] = pair(b[1], b[3]);
    }
    return pairs;
  }
  static void pack(const int8_t* tile, int32_t count, int32_t dimension, int32_t groups, uint8_t* packed) {
    pack_256(tile, count, dimension, groups, packed);
  }
  static constexpr int groups_for(int rows) { return rows == 1 ? 4 : 2; }
  template <int R, int G>
  static void scan(const PackedTile& t, const int8_t* qs, int32_t d, int32_t q0, const int32_t* pq, Heaps& h) {
    scan_256<R, G>(t, qs, d, q0, pq, h);
  }
};

#endif  // VISTRA_TOPK_X86

}  // namespace

bool int8_kernel_available(Int8Kernel kernel) {
  switch (kernel) {
    case Int8Kernel::automatic:
    case Int8Kernel::portable:
      return true;
#ifdef VISTRA_TOPK_X86
    case Int8Kernel::avx512_vnni:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni");
    case Int8Kernel::avx2:
      return __builtin_cpu_supports("avx2");
#else
    case Int8Kernel::avx512_vnni:
    case Int8Kernel::avx2:
      return false;
#endif
  }
  return false;
}

int32_t int8_dot(const int8_t* a, const int8_t* b, int32_t dimension) { return dot_kernel(a, b, dimension); }

void int8_topk(const int8_t* queries, int32_t query_count, int32_t dimension, const std::vector<Int8Range>& ranges,
               int32_t k, int32_t* indexes, int32_t* raw_scores, Int8Kernel kernel) {
  if (kernel == Int8Kernel::automatic || !int8_kernel_available(kernel)) {
    static const Int8Kernel best = int8_kernel_available(Int8Kernel::avx512_vnni) ? Int8Kernel::avx512_vnni
                                   : int8_kernel_available(Int8Kernel::avx2)        ? Int8Kernel::avx2
                                                                                    : Int8Kernel::portable;
    // One query does not repay the 16-bit form's packing, which doubles the bytes of every tile.
    kernel = best == Int8Kernel::avx2 && query_count == 1 ? Int8Kernel::portable : best;
  }
  // The packed forms read each feature in whole blocks of 64 bytes; the facade's dimensions are multiples of 128.
  if (dimension % 128 != 0) kernel = Int8Kernel::portable;
  Heaps heaps(query_count, k);
  switch (kernel) {
#ifdef VISTRA_TOPK_X86
    case Int8Kernel::avx512_vnni:
      topk_packed<Avx512Vnni>(queries, query_count, dimension, ranges, heaps);
      break;
    case Int8Kernel::avx2:
      topk_packed<Avx2>(queries, query_count, dimension, ranges, heaps);
      break;
#endif
    default:
      topk_portable(queries, query_count, dimension, ranges, heaps);
      break;
  }
  heaps.write(indexes, raw_scores);
}

}  // namespace vistra
