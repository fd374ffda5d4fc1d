/*
 * Turns score, box-delta and image-info tensors into rows of proposed boxes. The layers check
 * types and hand their executor only a pointer to themselves; propose then runs the kernel into
 * result, and each run method copies that result into the tops. The number of rows is known only
 * after the kernel has run, so the tops are reshaped on every pass.
 */
#include "nxrwrapper/x86_arm/layers/rpnproposal_x86_arm.h"

#include <cstdio>

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/rpnproposal_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

template <typename E>
E* bind(Executor* current, RpnProposalBase* layer) {
  auto* e = reuseOrMake<E>(current);
  // No tensor addresses are cached here: they are fetched from the layer at each run, so the layer
  // must outlive the executor.
  e->layer = layer;
  return e;
}

}  // namespace

void RpnProposalBase::reshape() {
  requireTensors(3, 1);
  parameterAs<RpnProposalParameterBase>()->shapeTops();
}

void RpnProposalBase::prepare() {
  requireTensors(3, 1);
  parameterAs<RpnProposalParameterBase>();
  for (const Tensor* t : {bottoms[0], bottoms[1], bottoms[2]})
    if (t->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  // Every top is checked, optional ones included, because the runs write them all as float.
  for (const Tensor* t : tops)
    if (t->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

bool RpnProposalExecutorX86_ARM::propose() {
  parameter = dynamic_cast<const RpnProposalParameterBase*>(layer->parameter);
  if (!parameter) NXR_CHECK(kInvalidArguments);
  const Tensor &s = *layer->bottoms[0], &d = *layer->bottoms[1], &info = *layer->bottoms[2];
  const int32_t status = nk_proposal_run(parameter->settings(), parameter->anchors, s.desc(), s.dataAs<float>(),
                                         d.desc(), d.dataAs<float>(), info.desc(), info.dataAs<float>(), &result);
  // This one status is logged and ends the pass quietly; other failures go through NXR_CHECK.
  if (status == kNotSupported) {
    logText(stderr, "RPN without softmax NOT SUPPORTED score equal 0 or 1.\n");
    return false;
  }
  NXR_CHECK(status);
  // The rows were planned at prepare; a count beyond them would overrun the output's memory.
  if (result.boxes.size() > parameter->plannedRows()) NXR_CHECK(kIndexOutOfBound);
  return true;
}

void RpnProposalExecutorX86_ARM::run() {
  if (!propose()) return;
  Tensor* top = layer->tops[0];
  const uint64_t n = result.boxes.size();
  // n may be below the planned rows: 300 planned and 120 found leaves a top of 120 x 6 floats.
  NXR_CHECK(top->setShape(1, 1, 6, n));
  float* y = top->dataAs<float>();
  for (uint64_t i = 0; i < n; ++i, y += 6) {
    y[0] = 0.f;
    for (int k = 0; k < 4; ++k) y[1 + k] = result.boxes[i][k];
    y[5] = result.scores[i];
  }
}

void RpnProposalVyraNet2ExecutorX86_ARM::run() {
  if (!propose()) return;
  const uint64_t n = result.boxes.size();
  Tensor* top = layer->tops[0];
  NXR_CHECK(top->setShape(1, 1, 5, n));
  float* y = top->dataAs<float>();
  for (uint64_t i = 0; i < n; ++i, y += 5) {
    y[0] = 0.f;
    for (int k = 0; k < 4; ++k) y[1 + k] = result.boxes[i][k];
  }
  // Scores and anchor numbers are written only when three tops exist.
  if (layer->tops.size() < 3) return;
  Tensor *scores = layer->tops[1], *ids = layer->tops[2];
  NXR_CHECK(scores->setShape(1, 1, 1, n));
  NXR_CHECK(ids->setShape(1, 1, 1, n));
  for (uint64_t i = 0; i < n; ++i) {
    scores->dataAs<float>()[i] = result.scores[i];
    // The tops are float by prepare's check; anchor numbers up to 16777216 convert exactly.
    ids->dataAs<float>()[i] = float(result.anchors[i]);
  }
}

Executor* RpnProposalX86_ARM::createExecutor(Executor* current) {
  requireTensors(3, 1);
  return bind<RpnProposalExecutorX86_ARM>(current, this);
}

Executor* RpnProposalVyraNet2X86_ARM::createExecutor(Executor* current) {
  requireTensors(3, 1);
  return bind<RpnProposalVyraNet2ExecutorX86_ARM>(current, this);
}

}  // namespace hpc::nxrwrapper
