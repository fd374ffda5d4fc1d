/*
 * Fills the settings of three sampling layers from their proto messages and sizes top 0 of each.
 * Unpooling and bilinear sampling ask a kernel function for the output dims, while the slice layer
 * copies those of bottom 4. For Unpooling, parse has to run before inferShapes, because the dims
 * are computed from kernelDesc. The other two finish with a kernel check that takes the top, so it
 * runs after the top is shaped.
 */
#include "nxrwrapper/parameters/sampling_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void UnpoolingParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.unpooling_param();
  NkUnpoolDesc& d = kernelDesc;
  d.method = int32_t(p.unpool());
  // A per-axis pair counts only when both of its fields are set. With kernel_h alone, both axes
  // fall back to kernel_size.
  const bool kernels = p.has_kernel_h() && p.has_kernel_w(), strides = p.has_stride_h() && p.has_stride_w(),
             pads = p.has_pad_h() && p.has_pad_w();
  d.kernelH = kernels ? p.kernel_h() : p.kernel_size();
  d.kernelW = kernels ? p.kernel_w() : p.kernel_size();
  d.strideH = strides ? p.stride_h() : p.stride();
  d.strideW = strides ? p.stride_w() : p.stride();
  d.padH = pads ? p.pad_h() : p.pad();
  d.padW = pads ? p.pad_w() : p.pad();
  if (p.has_unpool_h() && p.has_unpool_w()) {
    d.unpoolH = p.unpool_h();
    d.unpoolW = p.unpool_w();
  } else if (p.has_unpool_size()) {
    d.unpoolH = d.unpoolW = p.unpool_size();
  } else {
    // -1 tells nk_unpool_shape that no output size was given. A lone unpool_h without unpool_size
    // ends up here too.
    d.unpoolH = d.unpoolW = -1;
  }
  // Window sizes beyond any blob only feed overflowing products.
  for (int64_t v : {d.kernelH, d.kernelW, d.strideH, d.strideW, d.padH, d.padW})
    if (v > kMaxDimension) {
      NXR_LOG_ERR("Unpooling: window setting %lld too large. Layer info: %s\n", static_cast<long long>(v),
                  layer.name().c_str());
      NXR_CHECK(kInvalidArguments);
    }
}

void UnpoolingParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  // Bottom 2 is handed over only when it exists; the shape function gets null otherwise.
  NXR_CHECK(nk_unpool_shape(kernelDesc, *bottoms[0], bottoms.size() >= 3 ? bottoms[2] : nullptr, dims));
  NXR_CHECK(tops[0]->setShape(dims));
}

void BilinearSampleParameterBase::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  NXR_CHECK(nk_bilinear_sample_shape(bottoms[0], bottoms[1], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_bilinear_sample_check(bottoms[0], bottoms[1], tops[0]));
}

void ABSAParameterBase::parse(const caffe::LayerParameter& layer) {
  const auto& p = layer.adaptive_bilateral_slice_apply_param();
  depthD = p.has_depth_d() ? p.depth_d() : 1;
}

void ABSAParameterBase::inferShapes() {
  if (bottoms.size() < 5 || tops.empty()) {
    NXR_LOG_ERR("AdaptiveBilateralSliceApply takes five bottoms, has %zu.\n", bottoms.size());
    NXR_CHECK(kInvalidArguments);
  }
  uint64_t dims[4];
  for (int i = 0; i < 4; ++i) dims[i] = bottoms[4]->dim(i);
  // Only the dims come from bottom 4. setShape keeps the data type the top already has.
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_absa_check(bottoms[0], bottoms[4], tops[0]));
}

}  // namespace hpc::nxrwrapper
