// I420 to the 24-bit bottom-up bitmap of the frame holder, in 8-bit fixed point (coefficients over 256).
#pragma once
#include <cstdint>

#include "video/h264_sps.h"

namespace brx {

// `i420` is Y (width x height), then U and V ((width / 2) x (height / 2) each). `bgr` receives height rows of
// width x 3 bytes, blue, green, red, with the picture's top row last. Width and height must be even.
// Samples of the limited range (a stream that says so) are stretched to 0..255; the others are taken as
// full-range samples.
void ConvertI420ToBgr24BottomUp(const uint8_t* i420, int width, int height, uint8_t* bgr,
                                SampleRange range = SampleRange::Unstated);

}  // namespace brx
