/*
 * Prepares an optional slope tensor for ReLU6 and shapes the Axpy top. initWeights attaches the
 * memory that parse then sizes and fills.
 */
#include "nxrwrapper/parameters/pointwise_base_param.h"

#include <cmath>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

void ReLU6ParameterBase::initWeights() {
  slopeTensor.desc().dataType = kFloat32;
  slopeTensor.desc().format = 0;
  slopeTensor.setMemory(createMemory(0), MT_Owned);
}

void ReLU6ParameterBase::parse(const caffe::LayerParameter& layer) {
  slope = layer.relu6_param().negative_slope();
  // The negated comparison also returns early for a NaN slope.
  if (!(std::fabs(slope) > 1e-30f)) return;
  slopeTensor.setShape(1, 1, 1, 1);
  slopeTensor.allocate();
  // With the slope as its own step and zero point 0, the value lies exactly one step from zero.
  slopeTensor.setQuantizationFromStep(slope, 0);
  slopeTensor.setFloatMemoryData(&slope, 1);
}

void AxpyParameterBase::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) {
    NXR_LOG_ERR("Axpy needs 3 bottoms and 1 top, has %zu and %zu.\n", bottoms.size(), tops.size());
    NXR_CHECK(kInvalidArguments);
  }
  if (tops[0] != bottoms[1]) tops[0]->copyShape(*bottoms[1]);
}

}  // namespace hpc::nxrwrapper
