// CTC decoding: the shape check of its probability input and best-path outputs.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// step: 2-D (C, N); sequence: 3-D (T, C, N); out: top 0. 7 unless step and out have the same two dims, the
// sequence's second and third dims equal them, and all three share a 32 or 64-bit float type.
int32_t nk_ctc_check(const TensorDesc& step, const TensorDesc& sequence, const TensorDesc& out);

}  // namespace hpc::nxrwrapper
