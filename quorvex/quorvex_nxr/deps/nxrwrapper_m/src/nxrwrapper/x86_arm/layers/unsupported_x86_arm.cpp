/*
 * Stands in for layers that have no CPU computation, logging the type and throwing when they are
 * prepared or asked for an executor. Two of them still shape and check their top in reshape, so
 * shape errors surface before the refusal.
 */
#include "nxrwrapper/x86_arm/layers/unsupported_x86_arm.h"

#include <cstdio>
#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/parameters/unsupported_base_param.h"

namespace hpc::nxrwrapper {

namespace {

[[noreturn]] void refuse(const LayerParameter* parameter) {
  // A layer without a parameter object is still refused, with "?" as its type.
  const char* type = parameter ? parameter->type.c_str() : "?";
  // Two types have their own long-standing lines, which log readers look for.
  if (std::strcmp(type, "BilateralSliceApply") == 0)
    logText(stderr, "not support BilateralSliceApply layer in x86\n");
  else if (std::strcmp(type, "Clip") == 0)
    logText(stderr, "not support clip layer in x86\n");
  else
    NXR_LOG_ERR("Layer type %s is not supported on the CPU.\n", type);
  throw check_error(kNotSupported);
}

}  // namespace

void UnsupportedLayerX86_ARM::prepare() { refuse(parameter); }

// No return is needed, as refuse never comes back.
Executor* UnsupportedLayerX86_ARM::createExecutor(Executor*) { refuse(parameter); }

void BilateralSliceApplyX86_ARM::reshape() {
  requireTensors(3, 1);
  bilateral_slice_shape_and_check(&parameterAs<BilateralSliceApplyParameterBase>()->kernelDesc, bottoms, tops[0]);
}

void ClipX86_ARM::reshape() {
  requireTensors(1, 1);
  clip_shape_and_check(bottoms, tops[0]);
}

}  // namespace hpc::nxrwrapper
