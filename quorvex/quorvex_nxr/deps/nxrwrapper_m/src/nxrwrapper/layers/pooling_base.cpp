/*
 * Sizes the pooling outputs by the parameter object's own rule, then checks the kernel settings
 * against input and output.
 */
#include "nxrwrapper/layers/pooling_base.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/pooling_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void PoolingBase::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<PoolingParameterBase>();
  uint64_t out[4];
  p->outputShape(*bottoms[0], out);
  tops[0]->setShape(out);
  // An optional second top shares the first one's shape.
  if (tops.size() == 2) tops[1]->setShape(out);
  NXR_CHECK(nk_pooling_check(&p->kernelDesc, bottoms[0]->desc(), tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
