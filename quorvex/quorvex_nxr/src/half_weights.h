// VYMF half-precision weight files: one record per description layer, matched by order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace caffe {
class NetParameter;
}

namespace quorvex_nxr {

// IEEE 754 binary16 to binary32, exact; every NaN gives the same positive NaN.
float halfToSingle(uint16_t half);

// Replaces each layer's blobs by the records of the body. False when a field does not lie wholly inside the
// body (what was read stays in the description).
bool readHalfPrecisionWeights(caffe::NetParameter* description, const uint8_t* body, std::size_t count);

}  // namespace quorvex_nxr
