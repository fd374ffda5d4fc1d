// Names of the convolution-algorithm policies.
#pragma once

#include <cstdint>
#include <string>

namespace quorvex_nxr {

// Exact, case-sensitive; any other text gives NoAlgorithm (1) after a warning.
int32_t parseAlgoPolicy(const std::string& text);

}  // namespace quorvex_nxr
