// X86ARMModel: the CPU backend (device kind 1): host memory, CPU layers, algorithm settings.
#pragma once

#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

class X86ARMModel : public NetModelImpl {
 public:
  explicit X86ARMModel(const ModelOptions& options);
  ~X86ARMModel() override;

  Memory* createMemory(int kind) override;
  Layer* createLayer(const std::string& type, uint64_t key) override;
  LayerParameter* createLayerParameter(const std::string& type, uint64_t key) override;
  std::string getAlgorithmString() const override;
  void applyQuantizeParams(LayerParameter* parameter, const caffe::LayerParameter& layer) override;
  void prepareAll() override;

  // Policy, starting algorithm and weight-release flag of every convolution, then the algorithm string.
  void applyAlgorithmSettings();

  void* kernelContext = nullptr;
};

NetModelImpl* createX86ARMModel(const ModelOptions& options);

// The layer's "quantize_param" entries onto its bottoms and tops in order (shared by the backends).
void applyQuantizeList(LayerParameter* parameter, const caffe::LayerParameter& layer);

}  // namespace hpc::nxrwrapper
