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
  void applyQuantizeParamsFromView(LayerParameter* parameter, const FieldView& layer) override;
  void prepareAll() override;

  // Policy, starting algorithm and weight-release flag of every convolution, then the algorithm string.
  void applyAlgorithmSettings();

  void* kernelContext = nullptr;
};

NetModelImpl* createX86ARMModel(const ModelOptions& options);

// The layer's "quantize_param" entries onto its bottoms and tops in order (shared by the backends).
void applyQuantizeList(LayerParameter* parameter, const caffe::LayerParameter& layer);
// The same walk over the view's "quantize_param" values. An entry without a complete pair sets the values it
// has over scale 1, minimum 0, maximum 255 and zero point 0; a value that is not a nested view ends the walk
// with "layer is not a map type".
void applyQuantizeListFromView(LayerParameter* parameter, const FieldView& layer);

}  // namespace hpc::nxrwrapper
