#include "nxrwrapper/kernels/nk_ctc.h"

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_ctc_check(const TensorDesc& step, const TensorDesc& sequence, const TensorDesc& out) {
  if (step.ndims != 2 || out.ndims != 2 || sequence.ndims != 3) return kInvalidArguments;
  if (step.dims[0] != out.dims[0] || step.dims[1] != out.dims[1]) return kInvalidArguments;
  if (sequence.dims[1] != step.dims[0] || sequence.dims[2] != step.dims[1]) return kInvalidArguments;
  if (step.dataType != kFloat32 && step.dataType != kFloat64) return kInvalidArguments;
  if (sequence.dataType != step.dataType || out.dataType != step.dataType) return kInvalidArguments;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
