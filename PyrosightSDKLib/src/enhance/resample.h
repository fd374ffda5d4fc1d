// Scaling of the 8-bit picture (FPA size) to the output size by the ratio of the sizes: copy (1), integer
// bilinear forms for 2, 4, 8, 3/2 and 5/3, a float bilinear form for any other enlargement; any other size pair
// leaves the output unchanged.
#pragma once
#include <cstdint>
#include <vector>

namespace brx {

enum class ResampleMethod { Copy, Twice, Four, Eight, ThreeHalves, FiveThirds, General, None };

ResampleMethod resampleMethod(uint32_t w, uint32_t h, uint32_t outW, uint32_t outH);

// `src` w x h, `dst` outW x outH; `scratch` is the caller's reusable working room. Returns the method used.
ResampleMethod resample(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, uint32_t outW, uint32_t outH,
                        std::vector<uint8_t>& scratch);

}  // namespace brx
