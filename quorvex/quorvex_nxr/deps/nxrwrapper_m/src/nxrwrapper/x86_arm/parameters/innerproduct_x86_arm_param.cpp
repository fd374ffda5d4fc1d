/*
 * Settles how the CPU fully connected layer's weights are quantised and binds float values to
 * match. parse picks the weight's quantisation, initWeights then sets the bias type from the
 * weight's type, and bindWeights fills both. That order matters, as the bias is divided by the
 * weight's scale and the first bottom's scale.
 */
#include "nxrwrapper/x86_arm/parameters/innerproduct_x86_arm_param.h"

#include <cmath>
#include <vector>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/memory.h"

namespace hpc::nxrwrapper {

void FCParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  FCParameterBase::parse(layer);
  const caffe::QuantizeParameter& q = layer.inner_product_param().quantize_param();
  // The fullest description wins: step with zero point comes second, a range third. A lone step
  // counts for nothing and takes the default of step 1 over 0 to 255.
  if (q.has_step() && q.has_range_min() && q.has_range_max() && q.has_zero_point())
    weight.setQuantization(q.step(), q.range_min(), q.range_max(), static_cast<uint8_t>(q.zero_point()));
  else if (q.has_step() && q.has_zero_point())
    weight.setQuantizationFromStep(q.step(), static_cast<uint8_t>(q.zero_point()));
  else if (q.has_range_min() && q.has_range_max())
    weight.setQuantizationFromRange(q.range_min(), q.range_max(), q.adjust_range());
  else
    weight.setQuantization(1.f, 0.f, 255.f, 0);
}

void FCParameterX86_ARM::parseFields(const FieldView& layer) {
  caffe::LayerParameter m;
  readLayerFields(layer, &m);
  FCParameterBase::parse(m);
}

void FCParameterX86_ARM::initWeights() {
  FCParameterBase::initWeights();
  if (weight.dataType() == kUInt8) bias.desc().dataType = kInt32;
}

void FCParameterX86_ARM::bindWeights(const float* values) {
  if (weight.dataType() != kUInt8) {
    FCParameterBase::bindWeights(values);
    return;
  }
  weight.setFloatMemoryData(values, weight.count());
  if (!bias_term) {
    bias.zeroMemory();
    return;
  }
  // The bias values follow the weights directly in the same array.
  const float* b = values + weight.count();
  float inputScale = bottoms.empty() ? 1.f : bottoms[0]->desc().scale;
  std::vector<int32_t> q(bias.count());
  // The bias is stored in units of weight scale times input scale: 1.0 with scales 0.02 and 0.5
  // becomes 1.0 / 0.02 / 0.5 = 100.
  for (uint64_t i = 0; i < q.size(); ++i) q[i] = static_cast<int32_t>(std::round(b[i] / weight.desc().scale / inputScale));
  bias.setMemoryData(q.data());
}

}  // namespace hpc::nxrwrapper
