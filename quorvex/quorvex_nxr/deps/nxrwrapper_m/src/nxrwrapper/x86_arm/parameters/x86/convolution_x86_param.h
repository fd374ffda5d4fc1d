// ConvolutionParameterX86: chooses the forward algorithm by the model's policy and packs the weights for it.
#pragma once

#include "nxrwrapper/parameters/convolution_base_param.h"

namespace hpc::nxrwrapper {

class ConvolutionParameterX86 : public ConvolutionParameterBase {
 public:
  ~ConvolutionParameterX86() override;
  void inferShapes() override;
  // Returns the kernel status of the chosen algorithm's test (0 when it is usable).
  int32_t finalize() override;

  const char* algorithmText() const { return convAlgoText(algorithm); }
  uint64_t packedWeightSize() const { return packedBytes; }

  int32_t algorithm = -1;
  int32_t policy = 2;
  void* packedWeights = nullptr;
  uint64_t packedBytes = 0;
  int32_t freeOriginalWeights = 0;

 private:
  int32_t timedChoice(int repetitions);
  double timeOne(int32_t algo, void* in, void* out, int repetitions);
  int32_t smallestMemoryChoice();
};

}  // namespace hpc::nxrwrapper
