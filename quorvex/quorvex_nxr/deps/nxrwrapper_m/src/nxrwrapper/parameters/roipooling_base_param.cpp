#include "nxrwrapper/parameters/roipooling_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

TensorDesc roiView(const Tensor& rois) {
  TensorDesc view;
  const uint64_t dims[2] = {rois.channels() * rois.height() * rois.width(), rois.batch()};
  // The regions' own type: a region list of another type than the features is refused by the check
  // instead of being read as the features' type.
  setDescShape(&view, 2, dims, rois.dataType());
  return view;
}

void ROIPoolingParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ROIPoolingParameter& p = layer.roi_pooling_param();
  NXR_CHECK(nk_roipooling_desc_set(&kernelDesc, p.pooled_w(), p.pooled_h(), p.spatial_scale()));
}

void ROIPoolingParameterBase::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) NXR_CHECK(kInvalidArguments);
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  if (rois.channels() < 5)
    NXR_LOG_ERR("The channels of roi must equal to or be greater than 5, but actually it is %zu.\n",
                static_cast<size_t>(rois.channels()));
  const TensorDesc view = roiView(rois);
  uint64_t out[4];
  NXR_CHECK(nk_roipooling_shape(&kernelDesc, features.desc(), view, out));
  tops[0]->setShapeTyped(features.dataType(), 4, out);
  NXR_CHECK(nk_roipooling_check(&kernelDesc, features.desc(), view, tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
