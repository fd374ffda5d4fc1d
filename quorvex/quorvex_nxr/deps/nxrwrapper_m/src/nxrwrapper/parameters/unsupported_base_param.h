// Parameter objects of the types without CPU arithmetic that still shape and check their tops, so that a
// network holding one loads with the right shapes and is refused only at prepare: "BilateralSliceApply"
// (bilateral_slice_apply_param: coefficient_len, has_offset) and "Clip" (clip_param, no fields).
#pragma once

#include <cstdint>
#include <vector>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

// Coefficients per grid cell: coefficient_len with an offset, else coefficient_len minus the channels of
// the guide (bottom 2).
struct BilateralSliceDesc {
  uint32_t coefficientLen = 12;
  bool hasOffset = true;
  uint64_t coefficients = 0;
};

// Top 0 becomes (N of bottom 0, C of bottom 2, H and W of bottom 0); check_error 7 unless there are three
// 4-D bottoms, the grid (bottom 1) holds a whole number of cells of n coefficients, n is C2 x C2 (C2 + 1
// times C2 with an offset), the image is float16, float32 or float64 and the grid and the guide have its type,
// and the sizes agree.
void bilateral_slice_shape_and_check(BilateralSliceDesc* desc, const std::vector<Tensor*>& bottoms, Tensor* top);
// Top 0 takes bottom 0's dims; check_error 7 unless both are float16, float32 or float64 of one type.
void clip_shape_and_check(const std::vector<Tensor*>& bottoms, Tensor* top);

class BilateralSliceApplyParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;

  BilateralSliceDesc kernelDesc;
};

class ClipParameterBase : public LayerParameter {
 public:
  void inferShapes() override;
};

}  // namespace hpc::nxrwrapper
