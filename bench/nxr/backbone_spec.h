// The synthetic detection backbone both benchmarks time: a 7x7/2 stem, then stages at 1/4, 1/8 and 1/16 of the
// input, every convolution followed by ReLU.
#pragma once

namespace nxr_bench {

struct ConvSpec {
  int outputs, kernel, stride, pad;
};

inline constexpr ConvSpec kBackbone[] = {{16, 7, 2, 3},  {32, 3, 2, 1},   {32, 3, 1, 1},   {64, 3, 2, 1},
                                         {64, 3, 1, 1},  {128, 1, 1, 0},  {128, 3, 2, 1},  {128, 3, 1, 1},
                                         {256, 3, 1, 1}, {256, 1, 1, 0}};

}  // namespace nxr_bench
