// Sizes shared by the stream fuzz targets: a small 32 x 24 thermal stream and a 32 x 24 I420 video frame.
#pragma once
#include <cstddef>

namespace fuzzstream {
constexpr int kWidth = 32, kHeight = 24;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2 + 76;
constexpr size_t kVideoFrameBytes = size_t(kWidth) * kHeight * 3 / 2 + 76;
}  // namespace fuzzstream
