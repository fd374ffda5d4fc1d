// Row sums: the sum of every row of a rows x cols matrix (the images of a batch, each flattened).
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

// y[r] = sum of x[r * cols ... r * cols + cols - 1], written over y (alpha 1, beta 0). 32- and 64-bit float
// (dataType 101, 111); status 2 for another type, 3 for missing data.
int32_t nk_row_sums(const void* ctx, int32_t dataType, uint64_t rows, uint64_t cols, const void* x, void* y);

}  // namespace hpc::nxrwrapper
