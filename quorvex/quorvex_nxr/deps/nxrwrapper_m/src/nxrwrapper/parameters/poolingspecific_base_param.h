// PoolingSpecificParameterBase: settings of "PoolingSpecific" (pooling_specific_param), pooling to a fixed
// output size, and its output-shape rule (the window is derived from the input size at shaping time).
#pragma once

#include "nxrwrapper/kernels/nk_poolingspecific.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

// The window record from the input size, then the output's shape and the checks (any input and output: the
// model's blobs or a graph's tensors).
void shapePoolingSpecific(NkPoolingSpecificDesc* record, int32_t mode, int32_t speW, int32_t speH, const Tensor& in,
                          Tensor* out);

class PoolingSpecificParameterBase : public LayerParameter {
 public:
  PoolingSpecificParameterBase();
  ~PoolingSpecificParameterBase() override;

  void parse(const caffe::LayerParameter& layer) override;
  // The method by the texts "MAX" and "AVE"; any other text is refused with the message and keeps MAX.
  void parseFields(const FieldView& layer) override;
  // Refuses an output size of 0 and a window whose pad is not smaller than its kernel.
  void inferShapes() override;

  NkPoolingSpecificDesc* kernelDesc = nullptr;
  int32_t mode = 0;  // 0 max, 1 average
  int32_t spe_w = 0;
  int32_t spe_h = 0;
};

}  // namespace hpc::nxrwrapper
