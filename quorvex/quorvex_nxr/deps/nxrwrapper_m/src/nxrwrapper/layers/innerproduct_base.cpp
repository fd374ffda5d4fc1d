#include "nxrwrapper/layers/innerproduct_base.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/innerproduct_base_param.h"

namespace hpc::nxrwrapper {

void FCBase::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<FCParameterBase>();
  const Tensor& b = *bottoms[0];
  // The weights were loaded for one input size; another one cannot be multiplied with them.
  if (b.channels() * b.height() * b.width() != p->weight.width()) NXR_CHECK(kMismatchedDimensions);
  uint64_t out[4] = {1, 1, 1, b.batch()};
  switch (p->axis) {
    case 1: out[2] = uint64_t(p->num_output); break;
    case 2: out[1] = uint64_t(p->num_output); break;
    case 3: out[0] = uint64_t(p->num_output); break;
    default: NXR_LOG_ERR("Invalid axis number: %d\n", p->axis); return;
  }
  tops[0]->setShape(out);
}

}  // namespace hpc::nxrwrapper
