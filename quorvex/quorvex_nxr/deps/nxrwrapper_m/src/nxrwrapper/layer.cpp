/*
 * Fallback behaviour for layers that override nothing, plus the two checks derived layers use
 * before touching their tensors or parameter; a failed check logs the reason, then throws
 * check_error.
 */
#include "nxrwrapper/layer.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void Layer::reshape() {
  // An in-place layer has the same tensor at both ends, so there is nothing to copy.
  if (tops.empty() || bottoms.empty() || tops[0] == bottoms[0]) return;
  tops[0]->copyShape(*bottoms[0]);
}

void Layer::requireTensors(std::size_t nBottoms, std::size_t nTops) const {
  if (bottoms.size() < nBottoms || tops.size() < nTops) {
    NXR_LOG_ERR("Layer needs %zu bottoms and %zu tops, has %zu and %zu.\n", nBottoms, nTops, bottoms.size(),
                tops.size());
    throw check_error(kInvalidArguments);
  }
}

void Layer::throwUnboundParameter() {
  NXR_LOG_ERR("Layer is bound to a parameter of another type.\n");
  throw check_error(kInvalidArguments);
}

Executor* Layer::createExecutor(Executor* current) { return current ? current : new Executor(); }

}  // namespace hpc::nxrwrapper
