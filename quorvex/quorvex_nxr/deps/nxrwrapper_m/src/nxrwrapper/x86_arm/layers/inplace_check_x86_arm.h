// The shared refusal of layers whose kernels read their inputs while writing their outputs.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

// check_error 7 (with a log line) when any top is one of the bottoms.
void refuseInPlace(const Layer& layer);

}  // namespace hpc::nxrwrapper
