// Instruction-set features of the kernels, settled once per process: without NXR_SSE, NXR_AVX or NXR_FMA in
// the environment each feature is probed; with any of them set exactly the named features are on.
#pragma once

namespace hpc::nxrwrapper {

struct CpuFeatures {
  bool sse = false;
  bool avx = false;
  bool fma = false;
};

const CpuFeatures& cpuFeatures();
// The rule above for given environment values (null = unset) and probe results; used by cpuFeatures().
CpuFeatures settleCpuFeatures(const char* sse, const char* avx, const char* fma, const CpuFeatures& probed);

}  // namespace hpc::nxrwrapper
