// Parameter object of "Localconvolution" (convolution_param: bias_term, kernel_size, stride, pad).
#pragma once

#include "nxrwrapper/kernels/nk_localconv.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class LocalConvolutionParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Top 0 takes the image's shape; check_error 7 without the kernel input or with a top that is one of them.
  void inferShapes() override;
  NkLocalConvDesc kernelDesc;
};

class LocalConvolutionParameterX86_ARM : public LocalConvolutionParameterBase {};

}  // namespace hpc::nxrwrapper
