// The k best stored int8 features of each int8 query by their integer dot product. Shared by the comparator
// functions and the comparator annotator of the tests, so both rank the same way.
// Ranking is a strict order: the higher raw score first, and of equal raw scores the lower index first, so
// the answer on ties does not depend on heap internals.
#ifndef VISTRA_INT8_TOPK_H
#define VISTRA_INT8_TOPK_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vistra {

// Consecutive features starting at global index `first`.
struct Int8Range {
  const int8_t* data;
  int32_t count;
  int32_t first;
};

int32_t int8_dot(const int8_t* a, const int8_t* b, int32_t dimension);

// The scoring loops. Every one gives the same exact answer; `automatic` is the fastest this processor runs.
enum class Int8Kernel { automatic, portable, avx2, avx512_vnni };

// Whether this processor runs the kernel; `automatic` and `portable` always.
bool int8_kernel_available(Int8Kernel kernel);

// For each of query_count queries: k (index, raw score) pairs, best first, at entries q * k + j. The caller
// makes sure that k is at least 1 and at most the total count of the ranges. A kernel this processor does not
// run is replaced by `automatic`; a dimension that is not a multiple of 128 always takes the portable loop.
void int8_topk(const int8_t* queries, int32_t query_count, int32_t dimension, const std::vector<Int8Range>& ranges,
               int32_t k, int32_t* indexes, int32_t* raw_scores, Int8Kernel kernel = Int8Kernel::automatic);

}  // namespace vistra

#endif
