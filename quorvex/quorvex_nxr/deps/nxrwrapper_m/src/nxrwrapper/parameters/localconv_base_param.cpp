/*
 * Fills the local-convolution kernel record from the layer description and later gives top 0 the
 * shape of bottom 0.
 */
#include "nxrwrapper/parameters/localconv_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void LocalConvolutionParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ConvolutionParameter& p = layer.convolution_param();
  // The description has one stride, so it is passed twice and both stride arguments of the record
  // are equal.
  NXR_CHECK(nk_localconv_desc_set(&kernelDesc, p.bias_term(), p.kernel_size(), p.stride(), p.stride(), p.pad()));
}

void LocalConvolutionParameterBase::inferShapes() {
  // The run writes the top while it still reads both inputs.
  if (bottoms.size() < 2 || tops.empty() || tops[0] == bottoms[0] || tops[0] == bottoms[1])
    NXR_CHECK(kInvalidArguments);
  tops[0]->copyShape(*bottoms[0]);
}

}  // namespace hpc::nxrwrapper
