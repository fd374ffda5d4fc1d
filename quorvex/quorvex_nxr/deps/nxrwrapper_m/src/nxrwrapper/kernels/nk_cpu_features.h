// Instruction-set features of the kernels, settled once per process: without NXR_SSE, NXR_AVX, NXR_FMA or
// NXR_AVX512 in the environment each feature is probed; with any of them set exactly the named features are on.
#pragma once

namespace hpc::nxrwrapper {

struct CpuFeatures {
  bool sse = false;
  bool avx = false;
  bool fma = false;
  bool avx512 = false;  // the 512-bit foundation set
};

const CpuFeatures& cpuFeatures();
// The rule above for given environment values (null = unset) and probe results; used by cpuFeatures().
CpuFeatures settleCpuFeatures(const char* sse, const char* avx, const char* fma, const char* avx512,
                              const CpuFeatures& probed);
inline CpuFeatures settleCpuFeatures(const char* sse, const char* avx, const char* fma, const CpuFeatures& probed) {
  return settleCpuFeatures(sse, avx, fma, nullptr, probed);
}

// The widest convolution body the settled features allow: 512-bit with FMA, 256-bit with FMA, else the baseline.
enum class KernelIsa { kBaseline, kAvx2Fma, kAvx512 };
KernelIsa kernelIsa();

}  // namespace hpc::nxrwrapper
