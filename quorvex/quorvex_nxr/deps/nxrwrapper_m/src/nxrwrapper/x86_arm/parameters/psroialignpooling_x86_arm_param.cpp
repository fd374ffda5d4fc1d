/*
 * Reads the settings of an ROI alignment that spreads its feature channels over a square grid, and
 * derives the output shape. parse fills the fields, then inferShapes hands the first two bottoms
 * and the first top to shapeTop. That shapes the top and leaves the last word to the kernel's own
 * check.
 */
#include "nxrwrapper/x86_arm/parameters/psroialignpooling_x86_arm_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void PSROIAlignPoolingParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::PSROIAlignPoolingParameter& p = layer.psroi_align_pooling_param();
  spatial_scale = p.spatial_scale();
  output_dim = p.output_dim();
  group_size = p.group_size();
  sample_num = p.sample_num();
}

void PSROIAlignPoolingParameterX86_ARM::shapeTop(const Tensor& features, const Tensor& rois, Tensor* top) const {
  if (top == &features || top == &rois) NXR_CHECK(kInvalidArguments);  // the output has another size
  if (output_dim <= 0 || group_size <= 0) NXR_CHECK(kInvalidArguments);
  const uint64_t g = uint64_t(group_size);
  // Dimensions run width, height, channels, batch: output_dim 10, group_size 7 and 300 ROIs give
  // {7, 7, 10, 300}, from 10 * 7 * 7 = 490 feature channels.
  const uint64_t out[4] = {g, g, uint64_t(output_dim), rois.batch()};
  if (!saneShape(out, 3)) NXR_CHECK(kInvalidArguments);  // also keeps the channel product below from wrapping
  const uint64_t channels = uint64_t(output_dim) * g * g;
  // A mismatch is only logged here; whether it is refused is up to nk_psroialign_check below.
  if (features.channels() != channels)
    NXR_LOG_ERR("The psroi_align_poolng's input channel is %zu, but output_dim * pooled_height * pooled_width is %zu.\n",
                std::size_t(features.channels()), std::size_t(channels));
  // Repeats the test with the ROI count included, before the top is touched.
  if (!saneShape(out, 4)) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(top->setShape(out));
  NXR_CHECK(nk_psroialign_check(desc(), features.desc(), rois.desc(), top->desc()));
}

void PSROIAlignPoolingParameterX86_ARM::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) NXR_CHECK(kInvalidArguments);
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

}  // namespace hpc::nxrwrapper
