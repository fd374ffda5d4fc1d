// CPU layers of the matching family. Correlation1D and Correlation2d compute on 32-bit float; Correlation
// and BTCostVolume shape their tops but have no CPU arithmetic, so they refuse to prepare (after their
// NOT-IMPLEMENTED line) instead of running with the top unwritten.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_correlation.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/unsupported_x86_arm.h"

namespace hpc::nxrwrapper {

class Correlation1DExecutorX86_ARM : public Executor {
 public:
  void run() override;

  NkCorrelation1DDesc desc;
  TensorDesc in, out;
  const float* a = nullptr;
  const float* b = nullptr;
  void* workspace = nullptr;
  float* y = nullptr;
};

class Correlation1DX86_ARM : public Layer {
 public:
  void reshape() override;
  // 32-bit float only (check_error 2); the workspace of the two padded copies.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class Correlation2dExecutorX86_ARM : public Executor {
 public:
  void run() override;

  uint32_t groups = 1;
  TensorDesc templ, search, out;
  const float* t = nullptr;
  const float* s = nullptr;
  float* y = nullptr;
};

class Correlation2dX86_ARM : public Layer {
 public:
  void reshape() override;
  // 32-bit float only (check_error 1).
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class CorrelationX86_ARM : public UnsupportedLayerX86_ARM {
 public:
  void reshape() override;
  void prepare() override;
};

class BTCostVolumeX86_ARM : public UnsupportedLayerX86_ARM {
 public:
  void reshape() override;
  void prepare() override;
};

}  // namespace hpc::nxrwrapper
