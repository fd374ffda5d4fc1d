// The backend's compressed weight blobs: a blob's values as a bit stream (optional gaps between non-zero
// values, codebook indices, an exact single-precision codebook: 8-bit exponent, 23-bit fraction, offset 1),
// deflated with zlib and packed into the blob's float list as {raw bytes, compressed bytes, stream words}.
// The blob keeps its shape, so its value count no longer matches it, which is what marks it compressed.
#ifndef MKMODEL_COMPRESSED_WIRE_H
#define MKMODEL_COMPRESSED_WIRE_H

#include <cstdint>
#include <vector>

#include "wire.h"

namespace mkmodel {

// The bit stream (32-bit words, lowest bit first) of the values, before deflating.
std::vector<uint32_t> compressed_stream(const std::vector<float>& values);
// The packed float list of a compressed blob; empty when the values cannot be packed (or the packed list
// would be as long as the values, which would read as plain).
std::vector<float> packed_blob_values(const std::vector<float>& values);
// Every blob of eight or more values packed; the others left plain.
std::vector<LayerWeights> compress_weights(std::vector<LayerWeights> layers);

}  // namespace mkmodel

#endif
