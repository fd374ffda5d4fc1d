// AlignmentToRoiParameterBase: settings of "AlignmentToRoi" (alignment_to_roi_param) and its output
// shapes: three tops of (N, 5, 1, 1), one ROI per landmark item each.
#pragma once

#include <cstdint>
#include <vector>

#include "nxrwrapper/kernels/nk_alignmenttoroi.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class AlignmentToRoiParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Logs a bottom count other than 1 or a top count other than 3; refuses (check failure) a layer without
  // a bottom or with fewer than three tops, and the shape's cases.
  void inferShapes() override;
  // Shapes the first three tops for the landmarks, keeping their data types; throws check_error for items
  // under 212 values or an output that is the input.
  void shapeTops(const Tensor& landmarks, const std::vector<Tensor*>& outs) const;
  NkAlignmentToRoiDesc desc() const { return {mouth_scale, eye_scale, max_width, max_height}; }

  float mouth_scale = 1.f;
  float eye_scale = 1.f;
  int32_t max_width = 256;
  int32_t max_height = 256;
};

}  // namespace hpc::nxrwrapper
