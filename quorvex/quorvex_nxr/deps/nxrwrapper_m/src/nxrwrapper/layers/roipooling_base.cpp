/*
 * Shapes the pooled output from a feature map and a list of regions, then checks the result.
 */
#include "nxrwrapper/layers/roipooling_base.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/roipooling_base_param.h"

namespace hpc::nxrwrapper {

void ROIPoolingBase::reshape() {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIPoolingParameterBase>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  if (rois.channels() < 5)
    NXR_LOG_ERR("The channels of roi must equal to or be greater than 5, but actually it is %zu.\n",
                static_cast<size_t>(rois.channels()));
  // Rebuilt on every reshape because the region count can change; both kernel calls below read it.
  roiDesc = roiView(rois);
  uint64_t out[4];
  NXR_CHECK(nk_roipooling_shape(&p->kernelDesc, features.desc(), roiDesc, out));
  // Sets type and shape together, before the check reads the top's descriptor.
  tops[0]->setShapeTyped(features.dataType(), 4, out);
  NXR_CHECK(nk_roipooling_check(&p->kernelDesc, features.desc(), roiDesc, tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
