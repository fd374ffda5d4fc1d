/*
 * Reads the settings of the scale, affine, batch normalisation and log layers, and shapes the
 * weight tensors of the two that store weights. In inferShapes those tensors are sized from bottom
 * 0, after which the base class handles the tops. Scale depends on parse having set axis, numAxes
 * and biasTerm, since slices derives the factor count from them.
 */
#include "nxrwrapper/parameters/scaling_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void ScaleParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ScaleParameter& p = layer.scale_param();
  axis = p.axis();
  numAxes = p.num_axes();
  biasTerm = p.bias_term();
}

// Splits the four dims into those before the scaled axes, the scaled axes and those after. For N,
// C, H, W = 2, 3, 4, 5 with axis 1 and one axis, this gives outer 2, dim 3 and inner 20. With
// numAxes 0, dim stays 1, so one factor covers everything.
void ScaleParameterBase::slices(const Tensor& bottom, uint64_t* outer, uint64_t* dim, uint64_t* inner) const {
  if (axis < -4 || axis > 3) {
    NXR_LOG_ERR("axis out of bound(-4, 3), it is %d\n", axis);
    NXR_CHECK(kInvalidArguments);
  }
  const int a = axis < 0 ? axis + 4 : axis;
  // A negative count takes every axis from `axis` on; more axes than remain would read past the shape.
  const int n = numAxes < 0 ? 4 - a : numAxes;
  // Axis 2 with three axes would end at 5 and is refused.
  if (a + n > 4) {
    NXR_LOG_ERR("Scale: %d axes from axis %d pass the last axis.\n", n, a);
    NXR_CHECK(kInvalidArguments);
  }
  *outer = *dim = *inner = 1;
  for (int i = 0; i < 4; ++i) {
    const uint64_t d = bottom.dim(3 - i);  // description order N, C, H, W
    if (i < a)
      *outer *= d;
    else if (i < a + n)
      *dim *= d;
    else
      *inner *= d;
  }
}

void ScaleParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty() || bottoms.size() > 2) {
    NXR_LOG_ERR("The number of inputs of Scale must be 1 or 2, but it is: %zu\n", bottoms.size());
    NXR_CHECK(kInvalidArguments);
  }
  uint64_t outer, dim, inner;
  slices(*bottoms[0], &outer, &dim, &inner);
  // With two bottoms the factors arrive at run time, so the stored scale stays unshaped; the bias
  // is sized in either case.
  if (bottoms.size() == 1) {
    NXR_CHECK(scale.setShape(1, 1, 1, dim));
    scale.reserve();
  }
  if (biasTerm) {
    NXR_CHECK(bias.setShape(1, 1, 1, dim));
    bias.reserve();
  }
  LayerParameter::inferShapes();
}

void ScalesParameterBase::parse(const caffe::LayerParameter& layer) {
  alpha = layer.scales_param().alpha();
  beta = layer.scales_param().beta();
}

void ZXYBNParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ZXYBNParameter& p = layer.zxybn_param();
  frozen = p.frozen();
  momentum = p.momentum();
  eps = p.eps();
}

void ZXYBNParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  // Dims are given innermost first, so each of the four rows holds one value per channel.
  NXR_CHECK(statistics.setShape(1, bottoms[0]->channels(), 1, 4));
  statistics.reserve();
  LayerParameter::inferShapes();
}

void LogParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::LogParameter& p = layer.log_param();
  kernelDesc.base = p.base();
  kernelDesc.scale = p.scale();
  kernelDesc.shift = p.shift();
}

}  // namespace hpc::nxrwrapper
