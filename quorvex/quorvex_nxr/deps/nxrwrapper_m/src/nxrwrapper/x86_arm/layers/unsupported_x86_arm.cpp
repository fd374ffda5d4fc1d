#include "nxrwrapper/x86_arm/layers/unsupported_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

Executor* UnsupportedLayerX86_ARM::createExecutor(Executor*) {
  NXR_LOG_ERR("Layer type %s is not supported on the CPU.\n", parameter ? parameter->type.c_str() : "?");
  throw check_error(kNotSupported);
}

}  // namespace hpc::nxrwrapper
