/*
 * Feeds sequence indicators and class probabilities to the nk_ctc decoder. reshape() obtains both
 * descriptors, prepare() checks the type and builds indicators when none are supplied, and
 * createExecutor() points the executor at either source. The steps must run in that order, since
 * each reads what an earlier one stored.
 */
#include "nxrwrapper/x86_arm/layers/ctc_x86_arm.h"

#include <algorithm>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_ctc.h"
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/ctc_x86_arm_param.h"

namespace hpc::nxrwrapper {

namespace {

// With 3 steps and 2 columns the values become -3 -3 1 1 1 1: the first row holds minus the step
// count, all later rows ones.
template <typename T>
void fillIndicators(T* v, uint64_t steps, uint64_t columns) {
  std::fill(v, v + steps * columns, T(1));
  std::fill(v, v + columns, T(-double(steps)));
}

}  // namespace

void CTCExecutorX86_ARM::run() {
  NXR_CHECK(nk_ctc_run(decoder, threshold, step, indicators, sequence, probabilities, labels, frames, probs));
}

void CTCX86_ARM::reshape() {
  requireTensors(1, 3);
  shapeCtc(bottoms, tops, parameterAs<CTCParameterX86_ARM>()->name, &step_, &sequence_);
  refuseInPlace(*this);
}

void CTCX86_ARM::prepare() {
  requireTensors(1, 3);
  const int32_t type = step_.dataType;
  if (type != kFloat32 && type != kFloat64) {
    NXR_LOG_ERR("CTC decodes 32-bit and 64-bit floats only, not type %d.\n", type);
    NXR_CHECK(kNotSupported);
  }
  if (bottoms.size() == 1) {
    const uint64_t columns = step_.dims[0], steps = step_.dims[1];
    // Sized in doubles, so 32-bit values fit too and fill just the first half of the bytes. The
    // executor borrows this storage and must be refilled after it is reassigned.
    ownIndicators_.assign(steps * columns, 0.0);
    if (type == kFloat32)
      fillIndicators(reinterpret_cast<float*>(ownIndicators_.data()), steps, columns);
    else
      fillIndicators(ownIndicators_.data(), steps, columns);
  }
}

Executor* CTCX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 3);
  auto* p = parameterAs<CTCParameterX86_ARM>();
  auto* e = reuseOrMake<CTCExecutorX86_ARM>(current);
  e->decoder = p->decode;
  e->threshold = p->threshold;
  e->step = step_;
  e->sequence = sequence_;
  e->indicators = bottoms.size() == 1 ? static_cast<const void*>(ownIndicators_.data()) : bottoms[0]->data();
  e->probabilities = bottoms[bottoms.size() == 1 ? 0 : 1]->data();
  e->labels = tops[0]->data();
  e->frames = tops[1]->data();
  e->probs = tops[2]->data();
  return e;
}

}  // namespace hpc::nxrwrapper
