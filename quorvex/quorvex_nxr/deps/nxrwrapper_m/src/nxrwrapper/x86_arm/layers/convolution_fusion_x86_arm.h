// Graph-level fusion: a convolution followed by ReLU, PReLU or ReLU6 applies the activation as it stores its
// output, and the activation's own pass is skipped.
#pragma once

#include <set>
#include <vector>

namespace hpc::nxrwrapper {

class SubNet;
class Tensor;

// Run after the executors are (re)made. A pair is fused when the activation directly follows the convolution
// and reads its output, and that output is either the activation's own top (in place) or is read by no other
// layer and not in `observed` (network outputs and blobs the caller keeps); the activation's top may share memory
// with the convolution's input only when the convolution has read all of it before it writes.
void fuseConvolutionActivations(const std::vector<SubNet*>& subnets, const std::set<const Tensor*>& observed);

}  // namespace hpc::nxrwrapper
