// Settings and shape rules of "ArgMax" (argmax_param) and "GetSum" (no settings).
#pragma once

#include <array>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class ArgMaxParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // top_k 0 is logged and kept; an axis outside 0..3 (after adding 4 to a negative one) is logged and
  // refused with check_error(7), since it names no dimension.
  void inferShapes() override;
  // Dims innermost first: with an axis, the bottom's dims with that axis set to top_k; without,
  // (N, 2 with out_max_val else 1, top_k, 1) in description order.
  std::array<uint64_t, 4> outputShape(const Tensor& bottom) const;
  bool axisValid() const { return !axisGiven || (axis >= 0 && axis < 4); }

  bool out_max_val = false;
  bool axisGiven = false;
  int32_t axis = 0;  // description axis
  uint64_t top_k = 1;
};

class GetSumParameterBase : public LayerParameter {
 public:
  // Top 0 = (N, 1, 1, 1) with bottom 0's N and top 0's own data type.
  void inferShapes() override;
};

}  // namespace hpc::nxrwrapper
