// SimulatorModel: the quantised-simulator backend (device kind 16). Tensors are 8-bit quantised, memory is
// plain heap memory, and layers come from the simulator's own registry, which holds no type: a description
// with any layer besides its inputs fails to build with "layer type is not registered".
#pragma once

#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

class SimulatorModel : public NetModelImpl {
 public:
  // Forces dataType 51 and blobLayout 0; check_error when the kernel context cannot be made.
  explicit SimulatorModel(const ModelOptions& options);
  ~SimulatorModel() override;

  Memory* createMemory(int kind) override;
  Layer* createLayer(const std::string& type, uint64_t key) override;
  LayerParameter* createLayerParameter(const std::string& type, uint64_t key) override;
  void applyQuantizeParams(LayerParameter* parameter, const caffe::LayerParameter& layer) override;
  void applyQuantizeParamsFromView(LayerParameter* parameter, const FieldView& layer) override;

  void* kernelContext = nullptr;
};

NetModelImpl* createSimulatorModel(const ModelOptions& options);

}  // namespace hpc::nxrwrapper
