/*
 * Maps a policy name to the engine's integer code; the codes are single bits, from 1 up to 8.
 */
#include "algo_policy.h"

#include "backend_log.h"

namespace quorvex_nxr {

int32_t parseAlgoPolicy(const std::string& text) {
  if (text == "NoAlgorithm") return 1;
  if (text == "InferFastest") return 2;
  if (text == "ForwardFastest") return 4;
  if (text == "LowestMemoryCost") return 8;
  backendLog(3, "unsupport policy [%s], using default [NoAlgorithm].\n", text.c_str());
  return 1;
}

}  // namespace quorvex_nxr
