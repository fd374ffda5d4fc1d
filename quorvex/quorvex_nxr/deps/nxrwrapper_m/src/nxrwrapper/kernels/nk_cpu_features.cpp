#include "nxrwrapper/kernels/nk_cpu_features.h"

#include <cstdlib>

namespace hpc::nxrwrapper {

CpuFeatures settleCpuFeatures(const char* sse, const char* avx, const char* fma, const CpuFeatures& probed) {
  if (!sse && !avx && !fma) return probed;
  CpuFeatures f;
  f.sse = sse != nullptr;
  f.avx = avx != nullptr;
  f.fma = fma != nullptr;
  return f;
}

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = [] {
    CpuFeatures probed;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    probed.sse = __builtin_cpu_supports("sse4.1");
    probed.avx = __builtin_cpu_supports("avx2");
    probed.fma = __builtin_cpu_supports("fma");
#endif
    return settleCpuFeatures(std::getenv("NXR_SSE"), std::getenv("NXR_AVX"), std::getenv("NXR_FMA"), probed);
  }();
  return features;
}

}  // namespace hpc::nxrwrapper
