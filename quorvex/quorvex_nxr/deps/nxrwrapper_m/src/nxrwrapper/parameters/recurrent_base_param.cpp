#include "nxrwrapper/parameters/recurrent_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_recurrent.h"
#include "nxrwrapper/limits.h"

namespace hpc::nxrwrapper {

void RecurrentParameterBase::parse(const caffe::LayerParameter& layer) {
  numOutput = layer.recurrent_param().num_output();
  if (numOutput == 0 || numOutput > uint64_t(kMaxDimension) / uint64_t(gates)) {
    NXR_LOG_ERR("%s: invalid num_output %u. Layer info: %s\n", layer.type().c_str(), numOutput,
                layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
}

std::vector<Tensor*> RecurrentParameterBase::weightTensors() {
  if (bottoms.size() >= 3) return {&wh, &bias, &wx, &ws};
  return {&wh, &bias, &wx};
}

void RecurrentParameterBase::inferShapes() {
  if (bottoms.empty() || bottoms.size() > 3 || tops.empty()) {
    NXR_LOG_ERR("%s takes one to three bottoms and one top, has %zu and %zu.\n", type.c_str(), bottoms.size(),
                tops.size());
    NXR_CHECK(kInvalidArguments);
  }
  const uint64_t GH = uint64_t(gates) * numOutput, D = bottoms[0]->height();
  const uint64_t whDims[2] = {numOutput, GH}, wxDims[2] = {D, GH};
  if (!saneShape(whDims, 2) || !saneShape(wxDims, 2)) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(wh.setShape(numOutput, GH));
  NXR_CHECK(bias.setShape(GH));
  NXR_CHECK(wx.setShape(D, GH));
  wh.reserve();
  bias.reserve();
  wx.reserve();
  if (bottoms.size() >= 3) {
    NXR_CHECK(ws.setShape(D, GH));
    ws.reserve();
  }
  uint64_t dims[4];
  NXR_CHECK(nk_sllstm_shape(numOutput, bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NkRecurrentArgs a;
  a.x = bottoms[0];
  a.cont = bottoms.size() >= 2 ? bottoms[1] : nullptr;
  a.stat = bottoms.size() >= 3 ? bottoms[2] : nullptr;
  a.top = tops[0];
  a.wh = &wh;
  a.bias = &bias;
  a.wx = &wx;
  a.ws = a.stat ? &ws : nullptr;
  NXR_CHECK(nk_recurrent_check(gates, numOutput, a));
}

}  // namespace hpc::nxrwrapper
