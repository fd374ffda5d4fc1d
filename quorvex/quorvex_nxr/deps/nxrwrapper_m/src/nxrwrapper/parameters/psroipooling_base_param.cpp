#include "nxrwrapper/parameters/psroipooling_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

PSROIPoolingParameterBase::PSROIPoolingParameterBase() { NXR_CHECK(nk_psroi_desc_create(&kernelDesc)); }

PSROIPoolingParameterBase::~PSROIPoolingParameterBase() { nk_psroi_desc_destroy(kernelDesc); }

void PSROIPoolingParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::PSROIPoolingParameter& p = layer.psroi_pooling_param();
  output_dim = p.output_dim();
  group_size = p.group_size();
  spatial_scale = p.spatial_scale();
  roi_scale = p.roi_scale();
  // A negative value would pass the kernels' zero test as a huge unsigned size.
  if (output_dim < 0 || group_size < 0) {
    NXR_LOG_ERR("PSROIPooling: output_dim %lld and group_size %lld must not be negative.\n", (long long)output_dim,
                (long long)group_size);
    NXR_CHECK(kInvalidArguments);
  }
  NXR_CHECK(nk_psroi_desc_set(kernelDesc, uint64_t(output_dim), uint64_t(group_size), uint64_t(group_size),
                              spatial_scale, roi_scale));
}

void PSROIPoolingParameterBase::shapeTop(const Tensor& features, const Tensor& regions, Tensor* top,
                                         TensorDesc* roiView) const {
  const uint64_t view[2] = {regions.channels(), regions.batch()};
  NXR_CHECK(setDescShape(roiView, 2, view, features.dataType()));
  uint64_t count = 4, dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_psroi_shape(kernelDesc, features.desc(), *roiView, &count, dims));
  NXR_CHECK(top->setShapeTyped(top->dataType(), int(count), dims));
  NXR_CHECK(nk_psroi_check(kernelDesc, features.desc(), *roiView, top->desc()));
}

void PSROIPoolingParameterBase::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) {
    NXR_LOG_ERR("PSROIPooling needs two bottoms and one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  const long long channels = (long long)bottoms[0]->channels();
  long long product = 0;
  if (__builtin_mul_overflow((long long)output_dim, (long long)group_size, &product) ||
      __builtin_mul_overflow(product, (long long)group_size, &product))
    product = -1;
  if (channels != product)
    NXR_LOG_ERR("The psroi_pooling's input channel is %lld, but outptu_dim * pooled_height * pooled_width is %lld.\n",
                channels, product);
  TensorDesc view;
  shapeTop(*bottoms[0], *bottoms[1], tops[0], &view);
}

}  // namespace hpc::nxrwrapper
