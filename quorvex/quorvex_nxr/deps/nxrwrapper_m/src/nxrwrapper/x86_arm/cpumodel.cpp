/*
 * Drives the CPU backend of a network. The constructor fixes the data type and layout and creates
 * the kernel context, which createLayerParameter() hands to each parameter. prepareAll() pushes
 * the algorithm settings into the convolutions before the base class prepares the network, and
 * getAlgorithmString() writes the format those settings are read from. Two parallel walks put
 * quantisation entries, from protobuf or from a field view, onto a layer's tensors.
 */
#include "nxrwrapper/x86_arm/cpumodel.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/x86_arm/cpumemory.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"

namespace hpc::nxrwrapper {

// Float32 and layout 0 replace whatever the caller's options ask for, and a thread count of 0 or
// less becomes 1 before the kernel context is created with it.
X86ARMModel::X86ARMModel(const ModelOptions& opts) : NetModelImpl(opts) {
  freeOriginalWeights = 0;
  options.dataType = kFloat32;
  options.blobLayout = 0;
  if (options.threadCount < 1) options.threadCount = 1;
  NXR_CHECK(nk_context_create(&kernelContext, options.threadCount));
}

X86ARMModel::~X86ARMModel() {
  // Parameters hold the raw context pointer, so clear() has to come before the context is
  // released.
  clear();
  int32_t status = nk_desc_release(kernelContext);
  // Only logged, because an exception leaving a destructor would end the program.
  if (status != 0) NXR_LOG_ERR("nxr check failed, %d\n", status);
}

Memory* X86ARMModel::createMemory(int) { return new CPUMemory(); }

Layer* X86ARMModel::createLayer(const std::string& type, uint64_t key) {
  Layer* layer = nullptr;
  if (!cpuLayerRegistry().create(type, &layer, nullptr, key)) return nullptr;
  return layer;
}

LayerParameter* X86ARMModel::createLayerParameter(const std::string& type, uint64_t key) {
  LayerParameter* p = nullptr;
  if (!cpuLayerRegistry().create(type, nullptr, &p, key)) return nullptr;
  // Executors take the context from their parameter, so it must be set before a createExecutor()
  // call.
  if (p) p->kernelContext = kernelContext;
  return p;
}

void X86ARMModel::prepareAll() {
  applyAlgorithmSettings();
  NetModelImpl::prepareAll();
}

// Every convolution first gets the model-wide values; a string with a valid header and length then
// overrides the algorithms alone. A rejected string is logged and leaves the model-wide values in
// force.
void X86ARMModel::applyAlgorithmSettings() {
  std::vector<ConvolutionParameterX86*> convs;
  for (LayerParameter* p : layerParams)
    if (p->type == "Convolution")
      if (auto* c = dynamic_cast<ConvolutionParameterX86*>(p)) convs.push_back(c);
  for (ConvolutionParameterX86* c : convs) {
    c->algorithm = defaultAlgorithm;
    c->policy = algoPolicy;
    c->freeOriginalWeights = freeOriginalWeights;
  }
  // Anything shorter than the four header bytes counts as no string and gives no message.
  if (algoString.size() < 4) return;
  auto b0 = static_cast<int8_t>(algoString[0]);
  auto b1 = static_cast<int8_t>(algoString[1]);
  auto b3 = static_cast<int8_t>(algoString[3]);
  if (b0 != 7 || b1 != 9) {
    NXR_LOG_ERR("Invalid version: %d, %d <> %d, %d\n", b0, b1, 7, 9);
    return;
  }
  if (b3 != 0x10) {
    NXR_LOG_ERR("Invalid magic number of algorithm string: 0x%x vs 0x10\n",
                static_cast<unsigned>(static_cast<int32_t>(b3)));
    return;
  }
  // One byte per convolution follows the header, in layerParams order: three convolutions need a
  // string of 7 bytes, and byte 4 belongs to the first.
  if (convs.size() != algoString.size() - 4) {
    NXR_LOG_ERR("Invalid length of algorithm string: %zu, the number of convolutions: %zu\n", algoString.size(),
                convs.size());
    return;
  }
  // The cast through int8_t restores negative values: -1 is written as 0xff by
  // getAlgorithmString() and reads back as -1.
  for (std::size_t i = 0; i < convs.size(); ++i) convs[i]->algorithm = static_cast<int8_t>(algoString[4 + i]);
}

// Two convolutions with algorithms 1 and 3 give the bytes 7, 9, 0, 16, 1, 3.
std::string X86ARMModel::getAlgorithmString() const {
  std::string out = {7, 9, 0, 0x10};
  for (LayerParameter* p : layerParams)
    if (auto* c = dynamic_cast<ConvolutionParameterX86*>(p)) out.push_back(static_cast<char>(c->algorithm & 0xff));
  return out;
}

void X86ARMModel::applyQuantizeParams(LayerParameter* p, const caffe::LayerParameter& layer) {
  applyQuantizeList(p, layer);
}

// Entries are matched by position among their own kind: with bottom, top, bottom, the third entry
// sets bottom 1. An entry of another type, or one beyond the available tensors, is skipped.
void applyQuantizeList(LayerParameter* p, const caffe::LayerParameter& layer) {
  std::size_t bottomsUsed = 0, topsUsed = 0;
  for (const caffe::QuantizeParameter& q : layer.quantize_param()) {
    Tensor* target = nullptr;
    if (q.type() == "bottom") {
      if (bottomsUsed < p->bottoms.size()) target = p->bottoms[bottomsUsed++];
    } else if (q.type() == "top") {
      if (topsUsed < p->tops.size()) target = p->tops[topsUsed++];
    }
    if (!target) continue;
    // The most complete form wins. An entry with step, zero point and range_min but no range_max
    // takes the second branch, and its range_min is ignored.
    if (q.has_step() && q.has_range_min() && q.has_range_max() && q.has_zero_point()) {
      target->setQuantization(q.step(), q.range_min(), q.range_max(), static_cast<uint8_t>(q.zero_point()));
    } else if (q.has_step() && q.has_zero_point()) {
      target->setQuantizationFromStep(q.step(), static_cast<uint8_t>(q.zero_point()));
    } else if (q.has_range_min() && q.has_range_max()) {
      target->setQuantizationFromRange(q.range_min(), q.range_max(), q.adjust_range());
    } else {
      // An incomplete entry resets the tensor to fixed values: a lone step of 0.5 is dropped and
      // the scale becomes 1.
      target->setQuantization(1.f, 0.f, 255.f, 0);
    }
  }
}

void X86ARMModel::applyQuantizeParamsFromView(LayerParameter* p, const FieldView& layer) {
  applyQuantizeListFromView(p, layer);
}

// Matches entries to tensors as applyQuantizeList() does, but treats incomplete ones differently:
// a lone step of 0.5 is kept here, with range 0 to 255 and zero point 0.
void applyQuantizeListFromView(LayerParameter* p, const FieldView& layer) {
  std::size_t bottomsUsed = 0, topsUsed = 0;
  const std::size_t n = layer.count("quantize_param");
  for (std::size_t i = 0; i < n; ++i) {
    const std::shared_ptr<const FieldView> q = layer.view("quantize_param", i);
    // Tensors set by earlier entries keep their new values when the walk ends here.
    if (!q) {
      NXR_LOG_ERR("layer is not a map type\n");
      return;
    }
    std::string type;
    q->get("type", &type);
    Tensor* target = nullptr;
    if (type == "bottom") {
      if (bottomsUsed < p->bottoms.size()) target = p->bottoms[bottomsUsed++];
    } else if (type == "top") {
      if (topsUsed < p->tops.size()) target = p->tops[topsUsed++];
    }
    if (!target) continue;
    float step = 1.f, rangeMin = 0.f, rangeMax = 255.f;
    uint32_t zeroPoint = 0;
    bool adjust = false;
    const bool hasStep = q->get("step", &step);
    const bool hasZero = q->get("zero_point", &zeroPoint);
    const bool hasMin = q->get("range_min", &rangeMin);
    const bool hasMax = q->get("range_max", &rangeMax);
    const bool all = hasStep && hasZero && hasMin && hasMax;
    if (!all && hasStep && hasZero) {
      target->setQuantizationFromStep(step, static_cast<uint8_t>(zeroPoint));
    } else if (!all && hasMin && hasMax) {
      q->get("adjust_range", &adjust);
      target->setQuantizationFromRange(rangeMin, rangeMax, adjust);
    } else {
      // All four, or what the entry has over the defaults.
      target->setQuantization(step, rangeMin, rangeMax, static_cast<uint8_t>(zeroPoint));
    }
  }
}

NetModelImpl* createX86ARMModel(const ModelOptions& options) { return new X86ARMModel(options); }

}  // namespace hpc::nxrwrapper
