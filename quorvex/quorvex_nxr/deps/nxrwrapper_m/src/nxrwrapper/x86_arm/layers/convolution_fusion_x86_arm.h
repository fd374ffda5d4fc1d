// Graph-level fusion: a convolution followed by ReLU, PReLU or ReLU6 applies the activation as it stores its
// output, and the activation's own pass is skipped.
#pragma once

#include <set>
#include <vector>

namespace hpc::nxrwrapper {

class Layer;
class SubNet;
class Tensor;

// Whether `act` is an activation the convolution `conv` can apply as it stores its output: a "Convolution"
// with one top followed by "ReLU", "PReLU" or "ReLU6" reading just that top. The memory planner keeps such a
// pair's input apart from the activation's output, and the fusion pass below fuses only such pairs.
bool convolutionAbsorbs(const Layer* conv, const Layer* act);

// Run after the executors are (re)made. A pair is fused when the activation directly follows the convolution
// and reads its output, and that output is either the activation's own top (in place) or is read by no other
// layer and not in `observed` (network outputs and blobs the caller keeps); the activation's top may share memory
// with the convolution's input only when the convolution has read all of it before it writes.
void fuseConvolutionActivations(const std::vector<SubNet*>& subnets, const std::set<const Tensor*>& observed);

}  // namespace hpc::nxrwrapper
