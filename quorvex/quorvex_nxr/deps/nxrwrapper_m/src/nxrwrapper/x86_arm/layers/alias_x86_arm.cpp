/*
 * Spares reshape, dropout and flatten any computation by letting top 0 use bottom 0's memory. The
 * reshape() methods rewrite only the top's shape, while hook() makes the memory binding.
 */
#include "nxrwrapper/x86_arm/layers/alias_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/movement_base_param.h"
#include "nxrwrapper/parameters/reshape_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void shareMemory(const Tensor& source, Tensor* view) {
  // Rebinding a tensor to itself would make setMemory() delete an owned block and then store the
  // dead pointer.
  if (view == &source) return;
  // The view never owns the shared block: the source (or the plan) releases it.
  if (source.memoryFlags() & MT_RawPtr)
    view->setRawPointer(source.data(), source.memoryFlags() & ~MT_Owned);
  else
    view->setMemory(source.memory(), source.memoryFlags() & ~MT_Owned);
}

void AliasLayerX86_ARM::hook() {
  requireTensors(1, 1);
  shareMemory(*bottoms[0], tops[0]);
}

void ReshapeX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<ReshapeParameterBase>();
  uint64_t out[4];
  int32_t status = p->outputShape(*bottoms[0], out);
  if (status != kSuccess) NXR_LOG_ERR("Reshape: the shape rule does not fit the input.\n");
  NXR_CHECK(status);
  // The top keeps its own data type; only its four dimensions change.
  tops[0]->setShapeTyped(tops[0]->dataType(), 4, out);
}

void FlattenX86_ARM::reshape() {
  requireTensors(1, 1);
  const Dims4 d = parameterAs<FlattenParameterBase>()->outputShape(*bottoms[0]);
  tops[0]->setShapeTyped(tops[0]->dataType(), 4, d.data());
}

}  // namespace hpc::nxrwrapper
