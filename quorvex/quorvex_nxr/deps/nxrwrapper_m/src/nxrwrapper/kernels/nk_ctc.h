// CTC decoding: the shape check of its probability input and best-path outputs.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// step: 2-D (C, N); sequence: 3-D (T, C, N); out: top 0. 7 unless step and out have the same two dims, the
// sequence's second and third dims equal them, and all three share a 32 or 64-bit float type.
int32_t nk_ctc_check(const TensorDesc& step, const TensorDesc& sequence, const TensorDesc& out);

}  // namespace hpc::nxrwrapper

namespace hpc::nxrwrapper {

// Decodes every sequence of every column. indicators: T x S (a sequence of L frames starts with -L and goes
// on with 1; 0 ends a column); probabilities (T, S, K). Top 0 (labels) is filled with -1 first; the k-th
// symbol of column s goes to row k of tops 0 (label), 1 (frame index) and 2 (probability). decoder 0 best
// path, 1 best path with the blank threshold, 2 prefix search within the stretches between blank frames.
// 1 unless 32 or 64-bit float; a malformed column writes its line and ends the run with 0 (what was decoded
// stays).
int32_t nk_ctc_run(int32_t decoder, float threshold, const TensorDesc& step, const void* indicators,
                   const TensorDesc& sequence, const void* probabilities, void* labels, void* frames, void* probs);

}  // namespace hpc::nxrwrapper
