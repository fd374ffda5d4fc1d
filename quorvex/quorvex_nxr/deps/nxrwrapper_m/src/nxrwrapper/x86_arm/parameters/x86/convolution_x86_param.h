// ConvolutionParameterX86: chooses the forward algorithm by the model's policy and packs the weights for it.
#pragma once

#include "nxrwrapper/parameters/convolution_base_param.h"

namespace hpc::nxrwrapper {

// Allocates the buffers of weight packing (uniX86Malloc); a test puts a failing one in its place.
extern int32_t (*convolutionPackingAllocator)(void** out, uint64_t bytes);

class ConvolutionParameterX86 : public ConvolutionParameterBase {
 public:
  ~ConvolutionParameterX86() override;
  void inferShapes() override;
  // Returns the kernel status of the chosen algorithm's test (0 when it is usable). When the packing buffers
  // cannot be allocated the layer falls back to GEMM, which needs no packed weights, and the result is 0.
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
