/*
 * Backend with 8-bit tensors and heap memory on top of NetModelImpl. The constructor makes one
 * kernel context, createLayerParameter lends it to each parameter, and the destructor releases it.
 */
#include "nxrwrapper/hexagon/simulator/simmodel.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/hexagon/simulator/simmemory.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/x86_arm/cpumodel.h"

namespace hpc::nxrwrapper {

SimulatorModel::SimulatorModel(const ModelOptions& opts) : NetModelImpl(opts) {
  // Set after the base constructor has run, so these values win over the ones the caller passed.
  options.dataType = kUInt8;
  options.blobLayout = 0;
  NXR_CHECK(nk_context_create(&kernelContext, 1));
}

SimulatorModel::~SimulatorModel() {
  // Comes before the release because layer parameters hold the raw context pointer.
  clear();
  // A destructor must not throw: the failed release is only reported.
  const int32_t status = nk_desc_release(kernelContext);
  if (status != 0) NXR_LOG_ERR("nxr check failed, %d\n", status);
}

Memory* SimulatorModel::createMemory(int) { return new SimulatorMemory(); }

Layer* SimulatorModel::createLayer(const std::string& type, uint64_t key) {
  Layer* layer = nullptr;
  // The same registry call makes layers and parameters; the null argument marks the one not
  // wanted. An unregistered type gives null.
  if (!simulatorLayerRegistry().create(type, &layer, nullptr, key)) return nullptr;
  return layer;
}

LayerParameter* SimulatorModel::createLayerParameter(const std::string& type, uint64_t key) {
  LayerParameter* p = nullptr;
  if (!simulatorLayerRegistry().create(type, nullptr, &p, key)) return nullptr;
  // A registered type may come without a parameter object, hence the test.
  if (p) p->kernelContext = kernelContext;
  return p;
}

void SimulatorModel::applyQuantizeParams(LayerParameter* parameter, const caffe::LayerParameter& layer) {
  applyQuantizeList(parameter, layer);
}

void SimulatorModel::applyQuantizeParamsFromView(LayerParameter* parameter, const FieldView& layer) {
  applyQuantizeListFromView(parameter, layer);
}

NetModelImpl* createSimulatorModel(const ModelOptions& options) { return new SimulatorModel(options); }

}  // namespace hpc::nxrwrapper
