/*
 * Joins the bottoms into one top through the concat kernel. reshape() rejects in-place use and
 * takes the output shape from the parameter; createExecutor() records the inputs in bottom order
 * for run().
 */
#include "nxrwrapper/x86_arm/layers/concat_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_concat.h"
#include "nxrwrapper/parameters/concat_base_param.h"

namespace hpc::nxrwrapper {

void ConcatExecutorX86_ARM::run() {
  std::vector<const TensorDesc*> descs;
  for (const TensorDesc& d : ins) descs.push_back(&d);
  NXR_CHECK(nk_concat_forward(context, axis, descs.size(), descs.data(), inputs.data(), out, y));
}

void ConcatX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<ConcatParameterBase>();
  // Checked for every bottom, since writing the joined result over an input could destroy values
  // not yet copied.
  for (const Tensor* b : bottoms)
    if (b == tops[0]) {
      NXR_LOG_ERR("Concat does not support in-place operation. %s\n", b->name().c_str());
      NXR_CHECK(kInvalidArguments);
    }
  uint64_t out[4];
  p->outputShape(bottoms, out);
  tops[0]->setShapeTyped(bottoms[0]->dataType(), 4, out);
}

Executor* ConcatX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ConcatParameterBase>();
  auto* e = reuseOrMake<ConcatExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->axis = p->axis;
  // A reused executor still lists its former inputs; without clearing, two bottoms would become
  // four entries.
  e->ins.clear();
  e->inputs.clear();
  for (const Tensor* b : bottoms) {
    e->ins.push_back(b->desc());
    e->inputs.push_back(b->data());
  }
  e->out = tops[0]->desc();
  e->y = tops[0]->data();
  return e;
}

}  // namespace hpc::nxrwrapper
