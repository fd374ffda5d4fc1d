/*
 * Decides how wide the kernels may go: cpuFeatures() probes the processor, lays the NXR_* limits
 * over the result and keeps it, and kernelIsa() turns the settled flags into one of three widths.
 * The results sit in function-local statics, so the environment is read on the first call and
 * later changes to it have no effect.
 */
#include "nxrwrapper/kernels/nk_cpu_features.h"

#include <cstdlib>

namespace hpc::nxrwrapper {

CpuFeatures settleCpuFeatures(const char* sse, const char* avx, const char* fma, const char* avx512,
                              const CpuFeatures& probed) {
  // Presence counts, not the text: NXR_AVX=0 alone turns avx on and the other three off.
  if (!sse && !avx && !fma && !avx512) return probed;
  CpuFeatures f;
  f.sse = sse != nullptr;
  f.avx = avx != nullptr;
  f.fma = fma != nullptr;
  f.avx512 = avx512 != nullptr;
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
    probed.avx512 = __builtin_cpu_supports("avx512f");
#endif
    return settleCpuFeatures(std::getenv("NXR_SSE"), std::getenv("NXR_AVX"), std::getenv("NXR_FMA"),
                             std::getenv("NXR_AVX512"), probed);
  }();
  return features;
}

KernelIsa kernelIsa() {
  const CpuFeatures& f = cpuFeatures();
#if defined(__x86_64__)
  // A named 512-bit limit still needs the processor to have it: the limits narrow, they never widen.
  static const bool has512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  static const bool has256 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  // Both wide choices need fma, so NXR_AVX alone ends at kBaseline.
  if (f.avx512 && f.fma && has512) return KernelIsa::kAvx512;
  if (f.avx && f.fma && has256) return KernelIsa::kAvx2Fma;
#else
  (void)f;
#endif
  return KernelIsa::kBaseline;
}

}  // namespace hpc::nxrwrapper
